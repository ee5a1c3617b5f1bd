// The sd-bus client: values as signature-carrying trees, read from and written to messages by
// walking their signatures, and one blocking call per request with its own time limit.

#include "Corvane/Platform/DBus/SdBus.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <systemd/sd-bus.h>

namespace corvane::dbus {

namespace {

constexpr int kMaximumDepth = 32;  // D-Bus allows 64 nested containers; real replies use a few

// A shared empty vector, so items() can return a reference even when the value is no array or
// structure.
const std::vector<Value>& noItems() {
    static const std::vector<Value> empty;
    return empty;
}

// A shared empty entry list, so entries() can return a reference for values that are no
// dictionary.
const std::vector<std::pair<Value, Value>>& noEntries() {
    static const std::vector<std::pair<Value, Value>> empty;
    return empty;
}

// strchr also matches the string's terminating '\0', so the explicit check stops an invalid
// value's type '\0' from counting as basic.
bool isBasicType(char type) { return std::strchr("ybnqiuxtdsogh", type) != nullptr && type != '\0'; }

// sd-bus reports failures as negative errno values, so the sign is flipped before strerror; for
// example -2 becomes 2, "No such file or directory".
std::string errnoText(int negativeErrno) { return std::strerror(-negativeErrno); }

// Frees an sd-bus message reference at scope end.
struct MessageReference {
    sd_bus_message* message = nullptr;
    ~MessageReference() { sd_bus_message_unref(message); }
};

// Declared ahead because readArray and readValue call each other for nested containers.
std::optional<Value> readValue(sd_bus_message* message, int depth);

// Each case reads into a variable of exactly the width sd-bus writes for that type; a 'b' is an
// int there, not a bool. A result of 0 or less means failure or the end of the container, and both
// give nullopt. A unix fd ('h') is stored as int32, so the returned value has type 'i', not 'h'.
std::optional<Value> readBasic(sd_bus_message* message, char type) {
    switch (type) {
        case 'y': {
            std::uint8_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::byte(value);
        }
        case 'b': {
            int value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::boolean(value != 0);
        }
        case 'n': {
            std::int16_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::int16(value);
        }
        case 'q': {
            std::uint16_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::uint16(value);
        }
        case 'i':
        case 'h': {
            std::int32_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::int32(value);
        }
        case 'u': {
            std::uint32_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::uint32(value);
        }
        case 'x': {
            std::int64_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::int64(value);
        }
        case 't': {
            std::uint64_t value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::uint64(value);
        }
        case 'd': {
            double value = 0;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            return Value::real(value);
        }
        case 's':
        case 'o':
        case 'g': {
            const char* value = nullptr;
            if (sd_bus_message_read_basic(message, type, &value) <= 0) return std::nullopt;
            // A null text pointer is kept as an empty string rather than dereferenced.
            std::string text = value != nullptr ? value : "";
            if (type == 's') return Value::string(std::move(text));
            if (type == 'o') return Value::objectPath(std::move(text));
            return Value::signatureValue(std::move(text));
        }
        default:
            return std::nullopt;
    }
}

// `contents` is the element signature from the peek, such as "s" or "{sv}"; a leading brace marks
// a dictionary, which is read into entries instead of items.
std::optional<Value> readArray(sd_bus_message* message, const char* contents, int depth) {
    if (contents == nullptr || sd_bus_message_enter_container(message, 'a', contents) <= 0) return std::nullopt;
    const std::string element = contents;
    if (element.size() >= 2 && element.front() == '{') {
        // a{kv}: the key is one basic type character, the value the rest up to the closing brace.
        const std::string keySignature = element.substr(1, 1);
        // For "{sa{sv}}" (size 8) the key signature is "s" and this yields substr(2, 5) = "a{sv}";
        // for "{sv}" it yields "v".
        const std::string valueSignature = element.substr(2, element.size() - 3);
        std::vector<std::pair<Value, Value>> entries;
        // The entry container is opened with the signature inside the braces, "sa{sv}" in that
        // example.
        const std::string entryContents = element.substr(1, element.size() - 2);
        for (;;) {
            // Entering an entry returns 0 once the array holds no more entries, which ends the
            // loop; a negative result aborts the whole read.
            const int entered = sd_bus_message_enter_container(message, 'e', entryContents.c_str());
            if (entered < 0) return std::nullopt;
            if (entered == 0) break;
            auto key = readValue(message, depth + 1);
            auto value = readValue(message, depth + 1);
            // The entry container must be closed before the next one is entered, or the message
            // cursor stays inside it.
            if (!key || !value || sd_bus_message_exit_container(message) < 0) return std::nullopt;
            entries.emplace_back(std::move(*key), std::move(*value));
        }
        if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
        return Value::dictionary(keySignature, valueSignature, std::move(entries));
    }
    std::vector<Value> items;
    for (;;) {
        // Plain arrays are read until sd-bus reports the end of the array container, since each
        // item's signature is taken from the peek in readValue.
        const int atEnd = sd_bus_message_at_end(message, 0);
        if (atEnd < 0) return std::nullopt;
        if (atEnd > 0) break;
        auto item = readValue(message, depth + 1);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
    return Value::array(element, std::move(items));
}

std::optional<Value> readValue(sd_bus_message* message, int depth) {
    // Nesting deeper than 32 is refused as unreadable, which bounds the recursion on a hostile or
    // broken reply.
    if (depth > kMaximumDepth) return std::nullopt;
    char type = 0;
    const char* contents = nullptr;
    // A peek result of 0 means the current container is exhausted; it becomes nullopt, which is
    // how readFrom reports "no more values".
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return std::nullopt;
    if (isBasicType(type)) return readBasic(message, type);
    if (type == 'a') return readArray(message, contents, depth);
    // Variants and structures are read with the same loop; a variant must then hold exactly one
    // value, and anything else is rejected.
    if (type == 'v' || type == 'r') {
        if (contents == nullptr || sd_bus_message_enter_container(message, type, contents) <= 0) return std::nullopt;
        std::vector<Value> fields;
        for (;;) {
            const int atEnd = sd_bus_message_at_end(message, 0);
            if (atEnd < 0) return std::nullopt;
            if (atEnd > 0) break;
            auto field = readValue(message, depth + 1);
            if (!field) return std::nullopt;
            fields.push_back(std::move(*field));
        }
        if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
        if (type == 'v') {
            if (fields.size() != 1) return std::nullopt;
            return Value::variant(std::move(fields.front()));
        }
        return Value::structure(std::move(fields));
    }
    return std::nullopt;
}

// The temporary copy is built before the assignment, because unwrapped() refers into `value`
// itself and would be destroyed by assigning it in place.
void unwrapAll(Properties& properties) {
    for (auto& [name, value] : properties) value = Value(value.unwrapped());
}

// A dictionary of string keys (a{sv} and the like) as a map, values unwrapped.
std::optional<Properties> propertyMap(const Value& value) {
    // Every key must read as a string (or object path); a single non-string key rejects the whole
    // map, so callers get nullopt rather than a partial property set.
    if (!value.isDictionary()) return std::nullopt;
    Properties properties;
    for (const auto& [key, item] : value.entries()) {
        const auto name = key.asString();
        if (!name) return std::nullopt;
        properties[*name] = item;
    }
    unwrapAll(properties);
    return properties;
}

// Writes the message only when the caller passed somewhere to put it, and returns a null bus
// either way.
std::unique_ptr<Bus> failed(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return nullptr;
}

}  // namespace

// ---- Value ----

Value Value::boolean(bool value) {
    Value result;
    result.signature_ = "b";
    result.boolean_ = value;
    return result;
}

// Signed types fill signed_ and unsigned types fill unsigned_, the fields asInteger and asUnsigned
// read depending on the signature character.
#define CORVANE_DBUS_SIGNED(name, code, ctype)   \
    Value Value::name(ctype value) {             \
        Value result;                            \
        result.signature_ = code;                \
        result.signed_ = value;                  \
        return result;                           \
    }
#define CORVANE_DBUS_UNSIGNED(name, code, ctype) \
    Value Value::name(ctype value) {             \
        Value result;                            \
        result.signature_ = code;                \
        result.unsigned_ = value;                \
        return result;                           \
    }
CORVANE_DBUS_UNSIGNED(byte, "y", std::uint8_t)
CORVANE_DBUS_SIGNED(int16, "n", std::int16_t)
CORVANE_DBUS_UNSIGNED(uint16, "q", std::uint16_t)
CORVANE_DBUS_SIGNED(int32, "i", std::int32_t)
CORVANE_DBUS_UNSIGNED(uint32, "u", std::uint32_t)
CORVANE_DBUS_SIGNED(int64, "x", std::int64_t)
CORVANE_DBUS_UNSIGNED(uint64, "t", std::uint64_t)
#undef CORVANE_DBUS_SIGNED
#undef CORVANE_DBUS_UNSIGNED

Value Value::real(double value) {
    Value result;
    result.signature_ = "d";
    result.real_ = value;
    return result;
}

Value Value::string(std::string value) {
    Value result;
    result.signature_ = "s";
    result.text_ = std::move(value);
    return result;
}

Value Value::objectPath(std::string value) {
    Value result;
    result.signature_ = "o";
    result.text_ = std::move(value);
    return result;
}

Value Value::signatureValue(std::string value) {
    Value result;
    result.signature_ = "g";
    result.text_ = std::move(value);
    return result;
}

// Each char goes through uint8_t so bytes above 0x7F stay 128–255 instead of sign-extending.
Value Value::bytes(std::string_view value) {
    std::vector<Value> items;
    items.reserve(value.size());
    for (const char c : value) items.push_back(byte(static_cast<std::uint8_t>(c)));
    return array("y", std::move(items));
}

Value Value::array(std::string elementSignature, std::vector<Value> items) {
    Value result;
    // The stored signature is the full array signature, so "y" becomes "ay"; callers pass the
    // element signature only.
    result.signature_ = "a" + elementSignature;
    result.children_ = std::move(items);
    return result;
}

Value Value::dictionary(std::string keySignature, std::string valueSignature,
                        std::vector<std::pair<Value, Value>> entries) {
    Value result;
    // Keys "s" and values "v" give "a{sv}"; isDictionary and appendTo rely on this "a{" prefix and
    // the closing brace.
    result.signature_ = "a{" + keySignature + valueSignature + "}";
    result.entries_ = std::move(entries);
    return result;
}

Value Value::propertyMap(const std::map<std::string, Value>& entries) {
    std::vector<std::pair<Value, Value>> pairs;
    for (const auto& [key, value] : entries) {
        // Values that are already variants are kept as they are, and others are wrapped, so every
        // entry matches the "v" value signature; keys come out in the map's sorted order.
        pairs.emplace_back(string(key), value.type() == 'v' ? value : variant(value));
    }
    return dictionary("s", "v", std::move(pairs));
}

Value Value::structure(std::vector<Value> fields) {
    Value result;
    // The signature is built from the fields, so an object path and a uint32 give "(ou)", and no
    // fields give "()".
    result.signature_ = "(";
    for (const Value& field : fields) result.signature_ += field.signature();
    result.signature_ += ")";
    result.children_ = std::move(fields);
    return result;
}

Value Value::variant(Value inner) {
    Value result;
    result.signature_ = "v";
    result.children_.push_back(std::move(inner));
    return result;
}

const Value& Value::unwrapped() const noexcept {
    const Value* value = this;
    while (value->type() == 'v' && value->children_.size() == 1) value = &value->children_.front();
    return *value;
}

std::optional<bool> Value::asBool() const {
    const Value& value = unwrapped();
    if (value.type() != 'b') return std::nullopt;
    return value.boolean_;
}

std::optional<std::int64_t> Value::asInteger() const {
    const Value& value = unwrapped();
    switch (value.type()) {
        case 'n':
        case 'i':
        case 'x':
        case 'h':
            return value.signed_;
        case 'y':
        case 'q':
        case 'u':
        case 't':
            // A uint64 of 2^63 or more does not fit, so for example 9223372036854775808 yields
            // nullopt rather than a negative number.
            if (value.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(value.unsigned_);
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> Value::asUnsigned() const {
    const Value& value = unwrapped();
    switch (value.type()) {
        case 'y':
        case 'q':
        case 'u':
        case 't':
            return value.unsigned_;
        case 'n':
        case 'i':
        case 'x':
            // Negative signed values yield nullopt, so -1 is never read as a huge unsigned number.
            if (value.signed_ < 0) return std::nullopt;
            return static_cast<std::uint64_t>(value.signed_);
        default:
            return std::nullopt;
    }
}

std::optional<double> Value::asDouble() const {
    const Value& value = unwrapped();
    if (value.type() == 'd') return value.real_;
    // The unsigned path catches the case asInteger refuses, so a uint64 above the int64 range
    // still converts, with rounding.
    if (const auto integer = value.asInteger()) return static_cast<double>(*integer);
    if (const auto large = value.asUnsigned()) return static_cast<double>(*large);
    return std::nullopt;
}

std::optional<std::string> Value::asString() const {
    const Value& value = unwrapped();
    if (value.type() != 's' && value.type() != 'o' && value.type() != 'g') return std::nullopt;
    return value.text_;
}

std::optional<std::string> Value::asBytes() const {
    const Value& value = unwrapped();
    if (value.signature_ != "ay") return std::nullopt;
    std::string bytes;
    bytes.reserve(value.children_.size());
    // Each item of an "ay" array was built by byte() or readBasic('y'), so its value is in
    // unsigned_.
    for (const Value& item : value.children_) bytes += static_cast<char>(item.unsigned_);
    return bytes;
}

std::optional<std::vector<std::string>> Value::asStrings() const {
    const Value& value = unwrapped();
    if (value.signature_ != "as" && value.signature_ != "ao") return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(value.children_.size());
    for (const Value& item : value.children_) strings.push_back(item.text_);
    return strings;
}

const std::vector<Value>& Value::items() const noexcept {
    const Value& value = unwrapped();
    // Dictionaries share type 'a' but keep their data in entries_, so they are excluded here and
    // yield the empty list.
    if (value.type() == 'a' && !value.isDictionary()) return value.children_;
    if (value.type() == '(') return value.children_;
    return noItems();
}

const std::vector<std::pair<Value, Value>>& Value::entries() const noexcept {
    const Value& value = unwrapped();
    return value.isDictionary() ? value.entries_ : noEntries();
}

const Value* Value::member(std::string_view key) const noexcept {
    for (const auto& [name, item] : entries()) {
        const Value& text = name.unwrapped();
        // Only string or object-path keys can match; keys of other types are skipped, and the
        // first matching entry wins.
        if ((text.type() == 's' || text.type() == 'o') && text.text_ == key) return &item;
    }
    return nullptr;
}

int Value::appendTo(sd_bus_message* message) const {
    const char type = this->type();
    if (type == '\0') return -EINVAL;
    // sd_bus_message_append_basic reads a value of the type's own width, so narrower integers are
    // first copied into a local of that exact type; 'x', 't' and 'd' already match their fields
    // and are passed directly. The default case covers 's', 'o' and 'g', which take the text
    // pointer.
    if (isBasicType(type)) {
        switch (type) {
            case 'b': {
                const int value = boolean_ ? 1 : 0;
                return sd_bus_message_append_basic(message, type, &value);
            }
            case 'y': {
                const auto value = static_cast<std::uint8_t>(unsigned_);
                return sd_bus_message_append_basic(message, type, &value);
            }
            case 'n': {
                const auto value = static_cast<std::int16_t>(signed_);
                return sd_bus_message_append_basic(message, type, &value);
            }
            case 'q': {
                const auto value = static_cast<std::uint16_t>(unsigned_);
                return sd_bus_message_append_basic(message, type, &value);
            }
            case 'i':
            case 'h': {
                const auto value = static_cast<std::int32_t>(signed_);
                return sd_bus_message_append_basic(message, type, &value);
            }
            case 'u': {
                const auto value = static_cast<std::uint32_t>(unsigned_);
                return sd_bus_message_append_basic(message, type, &value);
            }
            case 'x':
                return sd_bus_message_append_basic(message, type, &signed_);
            case 't':
                return sd_bus_message_append_basic(message, type, &unsigned_);
            case 'd':
                return sd_bus_message_append_basic(message, type, &real_);
            default:
                return sd_bus_message_append_basic(message, type, text_.c_str());
        }
    }
    if (isDictionary()) {
        // For "a{sv}" the array container gets "{sv}" and each entry gets "sv".
        const std::string element = signature_.substr(1);
        const std::string entryContents = element.substr(1, element.size() - 2);
        int r = sd_bus_message_open_container(message, 'a', element.c_str());
        for (const auto& [key, value] : entries_) {
            // r is checked at the top of each pass, so after a failed entry no further entry is
            // opened and the error is returned.
            if (r < 0) return r;
            r = sd_bus_message_open_container(message, 'e', entryContents.c_str());
            if (r >= 0) r = key.appendTo(message);
            if (r >= 0) r = value.appendTo(message);
            if (r >= 0) r = sd_bus_message_close_container(message);
        }
        return r < 0 ? r : sd_bus_message_close_container(message);
    }
    char container = type;
    std::string contents;
    // Structures are opened as container 'r' with the signature inside the parentheses ("(ou)"
    // becomes "ou"), arrays with their element signature, and variants with the inner value's
    // signature.
    if (type == 'a') {
        contents = signature_.substr(1);
    } else if (type == '(') {
        container = 'r';
        contents = signature_.substr(1, signature_.size() - 2);
    } else if (type == 'v') {
        if (children_.size() != 1) return -EINVAL;
        contents = children_.front().signature();
    } else {
        return -EINVAL;
    }
    int r = sd_bus_message_open_container(message, container, contents.c_str());
    for (const Value& child : children_) {
        if (r < 0) return r;
        r = child.appendTo(message);
    }
    return r < 0 ? r : sd_bus_message_close_container(message);
}

// Starts at depth 0; a nested call inside a container reads only that container's next value.
std::optional<Value> Value::readFrom(sd_bus_message* message) { return readValue(message, 0); }

// Reads the top-level values of a message in order; one unreadable value discards all of them.
std::optional<std::vector<Value>> Value::readAll(sd_bus_message* message) {
    std::vector<Value> values;
    for (;;) {
        const int atEnd = sd_bus_message_at_end(message, 0);
        if (atEnd < 0) return std::nullopt;
        if (atEnd > 0) return values;
        auto value = readValue(message, 0);
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
    }
}

// ---- Bus ----

std::unique_ptr<Bus> Bus::system(std::string* error) {
    sd_bus* bus = nullptr;
    // On failure the negative errno becomes readable text in `error` and no Bus is made.
    const int r = sd_bus_open_system(&bus);
    if (r < 0) return failed(error, errnoText(r));
    return std::unique_ptr<Bus>(new Bus(bus));
}

std::unique_ptr<Bus> Bus::at(const std::string& address, std::string* error) {
    sd_bus* bus = nullptr;
    // A new bus is given the address and marked as a bus client before it is started; if any step
    // fails, the half-built connection is released before returning.
    int r = sd_bus_new(&bus);
    if (r < 0) return failed(error, errnoText(r));
    r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        sd_bus_unref(bus);
        return failed(error, errnoText(r));
    }
    return std::unique_ptr<Bus>(new Bus(bus));
}

// Flushes queued outgoing messages before closing and releasing the connection.
Bus::~Bus() { sd_bus_flush_close_unref(bus_); }

Reply Bus::call(const Address& address, std::string_view method, const std::vector<Value>& arguments,
                std::chrono::milliseconds timeout) {
    Reply reply;
    MessageReference request;
    const std::string member(method);
    // An empty interface is passed as null, so the call is sent without an interface field.
    int r = sd_bus_message_new_method_call(bus_, &request.message, address.service.c_str(), address.path.c_str(),
                                           address.interface.empty() ? nullptr : address.interface.c_str(),
                                           member.c_str());
    for (const Value& argument : arguments) {
        if (r < 0) break;
        r = argument.appendTo(request.message);
    }
    // When the request cannot be built or an argument cannot be appended, nothing is sent, and the
    // failure is reported as InvalidArgs with the errno text.
    if (r < 0) {
        reply.errorName = "org.freedesktop.DBus.Error.InvalidArgs";
        reply.errorMessage = errnoText(r);
        return reply;
    }
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    MessageReference answer;
    // The limit is converted to microseconds, with at least 1 ms so a zero or negative limit never
    // reaches sd-bus as 0, which would select its own default; 2000 ms becomes 2,000,000.
    const auto microseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(1, timeout.count()) * 1000);
    r = sd_bus_call(bus_, request.message, microseconds, &error, &answer.message);
    if (r < 0) {
        // The bus error's name and message are used when sd-bus filled them in; otherwise a
        // generic Failed name and the errno text stand in.
        reply.errorName = error.name != nullptr ? error.name : "org.freedesktop.DBus.Error.Failed";
        reply.errorMessage = error.message != nullptr ? error.message : errnoText(r);
        sd_bus_error_free(&error);
        return reply;
    }
    sd_bus_error_free(&error);
    // A reply that cannot be walked is reported as an InvalidSignature error rather than as
    // partial values.
    auto values = Value::readAll(answer.message);
    if (!values) {
        reply.errorName = "org.freedesktop.DBus.Error.InvalidSignature";
        reply.errorMessage = "unreadable reply";
        return reply;
    }
    reply.values = std::move(*values);
    return reply;
}

std::optional<Value> Bus::property(const Address& address, std::string_view name, std::chrono::milliseconds timeout) {
    // Properties.Get takes the interface name and the property name and answers with one variant,
    // which is copied out unwrapped.
    const Reply reply = call({address.service, address.path, "org.freedesktop.DBus.Properties"}, "Get",
                             {Value::string(address.interface), Value::string(std::string(name))}, timeout);
    if (!reply.ok() || reply.values.size() != 1) return std::nullopt;
    return Value(reply.values.front().unwrapped());
}

std::optional<Properties> Bus::properties(const Address& address, std::chrono::milliseconds timeout) {
    // Properties.GetAll answers with one a{sv}; propertyMap turns it into a map and unwraps the
    // values.
    const Reply reply = call({address.service, address.path, "org.freedesktop.DBus.Properties"}, "GetAll",
                             {Value::string(address.interface)}, timeout);
    if (!reply.ok() || reply.values.size() != 1) return std::nullopt;
    return propertyMap(reply.values.front());
}

std::optional<ManagedObjects> Bus::managedObjects(const std::string& service, const std::string& path,
                                                  std::chrono::milliseconds timeout) {
    // The reply is expected as one a{oa{sa{sv}}}: object path, then interface name, then
    // properties.
    const Reply reply = call({service, path, "org.freedesktop.DBus.ObjectManager"}, "GetManagedObjects", {}, timeout);
    if (!reply.ok() || reply.values.size() != 1 || !reply.values.front().isDictionary()) return std::nullopt;
    ManagedObjects objects;
    for (const auto& [objectPath, interfaces] : reply.values.front().entries()) {
        // asString also accepts object paths ('o'), which is what the keys of this reply are.
        const auto name = objectPath.asString();
        if (!name || !interfaces.isDictionary()) return std::nullopt;
        InterfaceProperties& object = objects[*name];
        for (const auto& [interface, properties] : interfaces.entries()) {
            const auto interfaceName = interface.asString();
            auto map = propertyMap(properties);
            // Any malformed object or interface rejects the whole result, not just that entry.
            if (!interfaceName || !map) return std::nullopt;
            object[*interfaceName] = std::move(*map);
        }
    }
    return objects;
}

// The connection error text is not passed on; callers only see a null bus.
std::unique_ptr<Bus> openSystemBus() { return Bus::system(); }

}  // namespace corvane::dbus
