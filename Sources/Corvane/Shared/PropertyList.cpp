#include "Corvane/Shared/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const noexcept {
        if (node) plist_free(node);
    }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// libplist 2.2 keeps dates as seconds + microseconds since 2001-01-01.
PlistValue convert(plist_t node, int depth) {
    if (node == nullptr || depth > 512) return {};
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PlistValue(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return PlistValue(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PlistValue(value);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string value = text ? text : "";
            std::free(text);
            return PlistValue(std::move(value));
        }
        case PLIST_KEY: {
            char* text = nullptr;
            plist_get_key_val(node, &text);
            std::string value = text ? text : "";
            std::free(text);
            return PlistValue(std::move(value));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            PlistValue::Data data{std::string(bytes ? bytes : "", bytes ? length : 0)};
            std::free(bytes);
            return PlistValue(std::move(data));
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return PlistValue(dateFromReferenceSeconds(seconds + microseconds / 1e6));
        }
        case PLIST_ARRAY: {
            PlistValue::Array array;
            const std::uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) array.push_back(convert(plist_array_get_item(node, i), depth + 1));
            return PlistValue(std::move(array));
        }
        case PLIST_DICT: {
            PlistValue::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            while (iterator != nullptr) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                if (key == nullptr) break;
                dictionary.emplace(key, convert(item, depth + 1));
                std::free(key);
            }
            std::free(iterator);
            return PlistValue(std::move(dictionary));
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return PlistValue(static_cast<std::int64_t>(value));
        }
        default:
            return {};
    }
}

plist_t build(const PlistValue& value) {
    if (const auto* b = value.boolean()) return plist_new_bool(*b ? 1 : 0);
    if (const auto* i = value.integer()) return plist_new_uint(static_cast<std::uint64_t>(*i));
    if (const auto* r = value.real()) return plist_new_real(*r);
    if (const auto* s = value.string()) return plist_new_string(s->c_str());
    if (const auto* d = value.data()) return plist_new_data(d->bytes.data(), d->bytes.size());
    if (const auto* date = value.date()) {
        const double seconds = secondsSinceReferenceDate(*date);
        const auto whole = static_cast<std::int32_t>(seconds);
        return plist_new_date(whole, static_cast<std::int32_t>((seconds - whole) * 1e6));
    }
    if (const auto* a = value.array()) {
        plist_t node = plist_new_array();
        for (const auto& item : *a) plist_array_append_item(node, build(item));
        return node;
    }
    if (const auto* dict = value.dictionary()) {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : *dict) plist_dict_set_item(node, key.c_str(), build(item));
        return node;
    }
    return plist_new_string("");
}

}  // namespace

const PlistValue* PlistValue::find(const std::string& key) const {
    const auto* dict = dictionary();
    if (dict == nullptr) return nullptr;
    auto found = dict->find(key);
    return found == dict->end() ? nullptr : &found->second;
}

std::optional<std::string> PlistValue::stringForKey(const std::string& key) const {
    const PlistValue* member = find(key);
    if (member == nullptr || member->string() == nullptr) return std::nullopt;
    return *member->string();
}

std::optional<PlistValue> PropertyList::parse(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    plist_t root = nullptr;
    if (bytes.substr(0, 6) == "bplist") {
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        // The XML reader wants text without embedded NULs.
        if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
        std::string text(bytes);
        if (text.find("<plist") == std::string::npos) return std::nullopt;
        plist_from_xml(text.c_str(), static_cast<std::uint32_t>(text.size()), &root);
    }
    if (root == nullptr) return std::nullopt;
    PlistHandle handle(root);
    return convert(root, 0);
}

std::optional<PlistValue> PropertyList::readFile(const std::string& path, std::size_t maximumBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maximumBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return parse(bytes);
}

std::string PropertyList::toXML(const PlistValue& value) {
    PlistHandle root(build(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    std::free(xml);
    return out;
}

std::string PropertyList::toBinary(const PlistValue& value) {
    PlistHandle root(build(value));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    std::string out(bin ? bin : "", bin ? length : 0);
    std::free(bin);
    return out;
}

bool PropertyList::writeFile(const std::string& path, const PlistValue& value, bool binary) {
    const std::string bytes = binary ? toBinary(value) : toXML(value);
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace corvane
