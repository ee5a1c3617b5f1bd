#include "TemperatureSensors/SmcKeyStore.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/Error.h"
#include "TemperatureSensors/CorvaneFans.h"
#include "TemperatureSensors/SmcKeyData.h"

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

Error storeError(const std::string& why) { return Error("Corvane.SmcKeyStore", 1, why); }

// Opens the store without following any link: inside a root, reached beneath it, the root
// itself walked from "/" one folder at a time with no link on the way (so neither a swapped
// parent nor a Mac root swapped for a link can point root at another user's store); on the
// host, along its path as given. Non-blocking, so a FIFO planted at the store's place cannot
// hang the fan queue. `owner` receives who may have the store written: the owner of the root
// folder, or on the host this process's own user.
int openStoreFile(const std::string& root, const std::string& path, int flags, mode_t mode, uid_t* owner) {
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    if (root.empty()) {
        *owner = ::geteuid();
        return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    }
    fsx::FD rootFD;
    try {
        rootFD = fsx::openPath(root, fsx::Access::search);
    } catch (const fsx::SystemError& error) {
        errno = error.errnoValue();
        return -1;
    }
    struct stat rootInfo {};
    if (::fstat(rootFD.get(), &rootInfo) != 0) return -1;
    *owner = rootInfo.st_uid;
    how.resolve |= RESOLVE_BENEATH;
    const std::string relative = std::string(SmcKeyStore::macPath).substr(1);
    const long fd = ::syscall(SYS_openat2, rootFD.get(), relative.c_str(), &how, sizeof how);
    if (fd >= 0 && (flags & O_CREAT) != 0 && ::geteuid() == 0) {
        // A store root makes inside a Mac root is its owner's, as the rest of the root is.
        [[maybe_unused]] const int changed = ::fchown(static_cast<int>(fd), rootInfo.st_uid, rootInfo.st_gid);
    }
    return static_cast<int>(fd);
}

// Takes the lock without ever blocking for long: tries again every few milliseconds until
// SmcKeyStore::lockWaitLimit has passed, then fails with EWOULDBLOCK. Whoever holds the lock
// (the Mac root's owner may) can then delay one access by that limit, never the fan queue.
bool lockWithin(int fd, int operation) {
    const auto deadline = std::chrono::steady_clock::now() + SmcKeyStore::lockWaitLimit;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An open, locked store file; unlocked and closed on the way out. Written only when it belongs
// to whoever may have it written (see openStoreFile): root never rewrites a store that the Mac
// root's owner could not have written, such as root's own file moved into the root.
class LockedFile {
public:
    LockedFile(const std::string& root, const std::string& path, bool exclusive, bool create) {
        const int flags = exclusive ? O_RDWR : O_RDONLY;
        uid_t owner = 0;
        fd_ = openStoreFile(root, path, flags, 0, &owner);
        if (fd_ < 0 && errno == ENOENT && create) fd_ = openStoreFile(root, path, flags | O_CREAT | O_EXCL, 0644, &owner);
        if (fd_ < 0) throw Error::posix(errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0) fail(errno);
        if (!S_ISREG(info.st_mode) || info.st_nlink != 1) fail(EPERM);
        if (exclusive && info.st_uid != owner) fail(EPERM);
        if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) fail(errno);
        if (!lockWithin(fd_, exclusive ? LOCK_EX : LOCK_SH)) fail(errno);
    }
    ~LockedFile() { ::close(fd_); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    std::string readAll() const {
        std::string text;
        char buffer[16384];
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Error::posix(errno);
            if (n == 0) return text;
            text.append(buffer, static_cast<std::size_t>(n));
            offset += n;
            if (text.size() > SmcKeyStore::maximumFileBytes) throw storeError("key store too large");
        }
    }

    void replace(const std::string& text) const {
        if (::ftruncate(fd_, 0) != 0) throw Error::posix(errno);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Error::posix(n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
    }

private:
    [[noreturn]] void fail(int error) {
        ::close(fd_);
        throw Error::posix(error);
    }
    int fd_ = -1;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

std::string unhex(const std::string& text) {
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) throw storeError("odd number of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) throw storeError("not a hexadecimal digit");
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

SMCKeyData dataOf(const SmcKeyStore::Key& key) {
    SMCKeyData data;
    data.dataType = smcFourCharacterCode(key.type);
    data.dataSize = static_cast<std::uint32_t>(key.bytes.size());
    data.dataAttributes = key.attributes;
    std::memcpy(data.bytes, key.bytes.data(), key.bytes.size());
    return data;
}

SmcKeyStore::Key keyForValue(const std::string& type, double value) {
    if (!std::isfinite(value)) throw storeError("key value is not a number");
    if (type == "flt ") return SmcKeyStore::floatKey(value);
    if (type == "fpe2") return SmcKeyStore::fpe2Key(value);
    if (type == "sp78") return SmcKeyStore::sp78Key(value);
    if (type == "ui8 ") return SmcKeyStore::ui8Key(static_cast<std::uint8_t>(value));
    throw storeError("a value needs the type flt, fpe2, sp78 or ui8");
}

// Answers the controller's structure calls from the file.
class KeyStoreBackend final : public SmcBackend {
public:
    explicit KeyStoreBackend(SmcKeyStore store) : store_(std::move(store)) {}

    bool callStructMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                          std::size_t* outputSize) override {
        // A store that stayed locked fails every later call of this connection at once, so one
        // fan function waits for the lock once, not once per key.
        if (locked_) return false;
        try {
            return answerSmcStructCall(selector, input, inputSize, output, outputSize,
                                       [this](const SMCKeyData& request, SMCKeyData& answer) {
                                           return handle(request, answer);
                                       });
        } catch (const Error& error) {
            if (error.domain() == kPOSIXErrorDomain && error.code() == EWOULDBLOCK) locked_ = true;
            return false;  // the store itself failed: the call fails, as a broken service would
        }
    }

private:
    std::uint8_t handle(const SMCKeyData& request, SMCKeyData& answer) {
        const std::string name = smcFourCharacterText(request.key);
        switch (request.command) {
            case kSMCReadKeyInfo:
            case kSMCReadBytes: {
                const auto key = store_.key(name);
                if (!key) return kSMCResultKeyNotFound;
                const SMCKeyData data = dataOf(*key);
                answer.dataSize = data.dataSize;
                answer.dataType = data.dataType;
                answer.dataAttributes = data.dataAttributes;
                if (request.command == kSMCReadBytes) std::memcpy(answer.bytes, data.bytes, sizeof data.bytes);
                return 0;
            }
            case kSMCWriteBytes: {
                std::uint8_t result = 0;
                store_.update([&](SmcKeyStore::Contents& contents) {
                    const auto found = contents.keys.find(name);
                    if (found == contents.keys.end()) {
                        result = kSMCResultKeyNotFound;
                    } else if (request.dataSize != found->second.bytes.size()) {
                        result = kSMCResultBadArgument;
                    } else {
                        found->second.bytes.assign(reinterpret_cast<const char*>(request.bytes), request.dataSize);
                    }
                });
                return result;
            }
            default:
                return kSMCResultBadArgument;
        }
    }

    SmcKeyStore store_;
    bool locked_ = false;
};

}  // namespace

std::string SmcKeyStore::encode(const Contents& contents) {
    Json json = Json::object();
    if (contents.thermalState) json["thermalState"] = std::string(toString(*contents.thermalState));
    Json keys = Json::object();
    for (const auto& [name, key] : contents.keys) {
        Json entry = {{"type", key.type}, {"bytes", hex(key.bytes)}};
        if (key.attributes != 0) entry["attributes"] = key.attributes;
        const double value = smc::decodeValue(dataOf(key));
        if (std::isfinite(value)) entry["value"] = value;
        keys[name] = std::move(entry);
    }
    json["keys"] = std::move(keys);
    return json.dump(2) + "\n";
}

SmcKeyStore::Contents SmcKeyStore::decode(const std::string& text) {
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& error) {
        throw storeError(std::string("key store is no JSON: ") + error.what());
    }
    if (!json.is_object()) throw storeError("key store is no JSON object");
    Contents contents;
    if (const auto state = json.find("thermalState"); state != json.end() && !state->is_null()) {
        if (!state->is_string()) throw storeError("thermalState is no text");
        contents.thermalState = thermalStateFromString(state->get<std::string>());
        if (!contents.thermalState) throw storeError("unknown thermalState");
    }
    const auto keys = json.find("keys");
    if (keys == json.end() || !keys->is_object()) throw storeError("key store has no keys object");
    for (const auto& [name, entry] : keys->items()) {
        if (name.size() != 4) throw storeError("key name of other than four characters: " + name);
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) {
            throw storeError("key without type: " + name);
        }
        Key key;
        key.type = entry["type"].get<std::string>();
        if (key.type.size() != 4) throw storeError("type of other than four characters: " + name);
        if (const auto bytes = entry.find("bytes"); bytes != entry.end() && bytes->is_string()) {
            key.bytes = unhex(bytes->get<std::string>());
        } else if (const auto value = entry.find("value"); value != entry.end() && value->is_number()) {
            key.bytes = keyForValue(key.type, value->get<double>()).bytes;
        } else {
            throw storeError("key without bytes or value: " + name);
        }
        if (key.bytes.empty() || key.bytes.size() > kSMCMaximumDataBytes) throw storeError("key size: " + name);
        if (const auto attributes = entry.find("attributes"); attributes != entry.end()) {
            if (!attributes->is_number_unsigned() || attributes->get<unsigned>() > 0xFF) {
                throw storeError("attributes: " + name);
            }
            key.attributes = static_cast<std::uint8_t>(attributes->get<unsigned>());
        }
        contents.keys[name] = std::move(key);
    }
    return contents;
}

SmcKeyStore::Contents SmcKeyStore::read() const {
    const LockedFile file(root_, path_, false, false);
    return decode(file.readAll());
}

void SmcKeyStore::write(const Contents& contents) const {
    const LockedFile file(root_, path_, true, true);
    file.replace(encode(contents));
}

void SmcKeyStore::update(const std::function<void(Contents&)>& change) const {
    const LockedFile file(root_, path_, true, false);
    Contents contents = decode(file.readAll());
    const Contents before = contents;
    change(contents);
    if (contents != before) file.replace(encode(contents));
}

std::optional<SmcKeyStore::Key> SmcKeyStore::key(const std::string& name) const {
    const Contents contents = read();
    const auto found = contents.keys.find(name);
    if (found == contents.keys.end()) return std::nullopt;
    return found->second;
}

void SmcKeyStore::setKey(const std::string& name, Key key) const {
    update([&](Contents& contents) { contents.keys[name] = std::move(key); });
}

double SmcKeyStore::number(const std::string& name) const {
    try {
        const auto found = key(name);
        if (found) return smc::decodeValue(dataOf(*found));
    } catch (const Error&) {
    }
    return std::nan("");
}

std::unique_ptr<SmcBackend> SmcKeyStore::connect() const { return std::make_unique<KeyStoreBackend>(*this); }

SmcService SmcKeyStore::service() const {
    return [store = *this]() -> std::unique_ptr<SmcBackend> { return store.connect(); };
}

ThermalStateProvider SmcKeyStore::thermalStateProvider() const {
    return [store = *this] {
        try {
            return store.read().thermalState.value_or(ThermalState::nominal);
        } catch (const Error&) {
            return ThermalState::nominal;
        }
    };
}

SmcKeyStore::Key SmcKeyStore::floatKey(double value) {
    const float f = static_cast<float>(value);
    std::string bytes(sizeof f, '\0');
    std::memcpy(bytes.data(), &f, sizeof f);
    return {"flt ", bytes, 0};
}

SmcKeyStore::Key SmcKeyStore::fpe2Key(double value) {
    const long quarters = std::lround(value * 4);
    const auto raw = static_cast<std::uint16_t>(quarters < 0 ? 0 : quarters > 0xFFFF ? 0xFFFF : quarters);
    return {"fpe2", std::string{static_cast<char>(raw >> 8), static_cast<char>(raw & 0xFF)}, 0};
}

SmcKeyStore::Key SmcKeyStore::sp78Key(double value) {
    const long scaled = std::lround(value * 256);
    const auto raw = static_cast<std::int16_t>(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
    const auto bits = static_cast<std::uint16_t>(raw);
    return {"sp78", std::string{static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)}, 0};
}

SmcKeyStore::Key SmcKeyStore::ui8Key(std::uint8_t value) { return {"ui8 ", std::string(1, static_cast<char>(value)), 0}; }

}  // namespace corvane
