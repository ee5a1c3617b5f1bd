#include "TemperatureSensors/SmcKeyStore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <optional>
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

// The folder that holds the store, opened without following any link: inside a root, reached
// beneath it, the root itself walked from "/" one folder at a time with no link on the way (so
// neither a swapped parent nor a Mac root swapped for a link can point root at another user's
// store); on the host, along its path as given. `owner` is who may have the store written: the
// owner of the root folder, or on the host this process's own user.
struct StoreFolder {
    fsx::FD fd;  // O_PATH
    std::string name;
    uid_t owner = 0;
    gid_t group = 0;
    bool chownNew = false;  // files made here are given to owner and group
};

int openFolderBelow(int dirfd, const std::string& path, bool beneath) {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (beneath ? RESOLVE_BENEATH : 0);
    return static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
}

StoreFolder openStoreFolder(const std::string& root, const std::string& path) {
    StoreFolder folder;
    if (root.empty()) {
        const auto slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        folder.name = slash == std::string::npos ? path : path.substr(slash + 1);
        folder.owner = ::geteuid();
        folder.group = ::getegid();
        folder.fd = fsx::FD(openFolderBelow(AT_FDCWD, parent, false));
    } else {
        fsx::FD rootFD;
        try {
            rootFD = fsx::openPath(root, fsx::Access::search);
        } catch (const fsx::SystemError& error) {
            throw Error::posix(error.errnoValue());
        }
        struct stat rootInfo {};
        if (::fstat(rootFD.get(), &rootInfo) != 0) throw Error::posix(errno);
        const std::string relative = std::string(SmcKeyStore::macPath).substr(1);
        const auto slash = relative.rfind('/');
        folder.name = relative.substr(slash + 1);
        folder.owner = rootInfo.st_uid;
        folder.group = rootInfo.st_gid;
        // A file root makes inside a Mac root is its owner's, as the rest of the root is.
        folder.chownNew = ::geteuid() == 0;
        folder.fd = fsx::FD(openFolderBelow(rootFD.get(), relative.substr(0, slash), true));
    }
    if (folder.fd.get() < 0) throw Error::posix(errno);
    if (folder.name.empty() || folder.name == "." || folder.name == "..") throw Error::posix(EINVAL);
    return folder;
}

// A file of the store's folder by its plain name, never through a link. Non-blocking while
// opening, so a FIFO planted at its place cannot hang the fan queue; refused (EPERM) unless it
// is a regular file with one link.
fsx::FD openInFolder(const StoreFolder& folder, const std::string& name, int flags, mode_t mode, struct stat* info) {
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    fsx::FD fd(::openat(folder.fd.get(), name.c_str(), flags, mode));
    if (fd.get() < 0) throw Error::posix(errno);
    if (::fstat(fd.get(), info) != 0) throw Error::posix(errno);
    if (!S_ISREG(info->st_mode) || info->st_nlink != 1) throw Error::posix(EPERM);
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) throw Error::posix(errno);
    return fd;
}

// Takes the lock without ever blocking for long: tries again every few milliseconds until
// SmcKeyStore::lockWaitLimit has passed, then fails with EWOULDBLOCK. Whoever holds the lock
// (the Mac root's owner may) can then delay one write by that limit, never the fan queue.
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

// The writers' lock, held while it lives: an flock on the lock file beside the store, which
// only the store's owner and root can open (mode 0600, theirs), so no other user can hold it.
class WriterLock {
public:
    explicit WriterLock(const StoreFolder& folder) {
        const std::string name = folder.name + SmcKeyStore::lockSuffix;
        struct stat info {};
        try {
            fd_ = openInFolder(folder, name, O_RDWR | O_CREAT | O_EXCL, 0600, &info);
            if (folder.chownNew && ::fchown(fd_.get(), folder.owner, folder.group) != 0) throw Error::posix(errno);
            if (::fstat(fd_.get(), &info) != 0) throw Error::posix(errno);
        } catch (const Error& error) {
            if (error.domain() != kPOSIXErrorDomain || error.code() != EEXIST) throw;
            fd_ = openInFolder(folder, name, O_RDWR, 0, &info);
        }
        // A lock file anyone else could have opened is no lock of theirs alone (root's own, made
        // by a writer that reached the store by its host path, is one nobody else can open).
        if ((info.st_uid != folder.owner && info.st_uid != 0) || (info.st_mode & 077) != 0) throw Error::posix(EPERM);
        if (!lockWithin(fd_.get(), LOCK_EX)) throw Error::posix(errno);
    }

private:
    fsx::FD fd_;
};

std::string readAll(int fd) {
    std::string text;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error::posix(errno);
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        if (text.size() > SmcKeyStore::maximumFileBytes) throw storeError("key store too large");
    }
}

// The store's text, read without a lock: writers replace the file whole (replaceStore), so
// whatever is read is one writer's complete text.
std::string readStore(const StoreFolder& folder, struct stat* info) {
    const fsx::FD fd = openInFolder(folder, folder.name, O_RDONLY, 0, info);
    return readAll(fd.get());
}

// Under the writers' lock: replaces the store with `text` through a new file renamed over it,
// the file given the store's owner and `mode`. Root never replaces a store that the Mac root's
// owner could not have written (such as root's own file moved into the root): `existing`, the
// store as found, must be the owner's.
void replaceStore(const StoreFolder& folder, const std::optional<struct stat>& existing, const std::string& text) {
    if (existing && (existing->st_uid != folder.owner || !S_ISREG(existing->st_mode) || existing->st_nlink != 1)) {
        throw Error::posix(EPERM);
    }
    const mode_t mode = existing ? (existing->st_mode & 0777) : 0644;
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        "." + folder.name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".new";
    struct stat info {};
    const fsx::FD fd = openInFolder(folder, temporary, O_WRONLY | O_CREAT | O_EXCL, 0600, &info);
    try {
        if (folder.chownNew && ::fchown(fd.get(), folder.owner, folder.group) != 0) throw Error::posix(errno);
        if (::fchmod(fd.get(), mode) != 0) throw Error::posix(errno);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::pwrite(fd.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Error::posix(n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
        if (::renameat(folder.fd.get(), temporary.c_str(), folder.fd.get(), folder.name.c_str()) != 0) {
            throw Error::posix(errno);
        }
    } catch (...) {
        ::unlinkat(folder.fd.get(), temporary.c_str(), 0);
        throw;
    }
}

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
    const StoreFolder folder = openStoreFolder(root_, path_);
    struct stat info {};
    return decode(readStore(folder, &info));
}

void SmcKeyStore::write(const Contents& contents) const {
    const StoreFolder folder = openStoreFolder(root_, path_);
    const WriterLock lock(folder);
    std::optional<struct stat> existing;
    struct stat info {};
    if (::fstatat(folder.fd.get(), folder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        existing = info;
    } else if (errno != ENOENT) {
        throw Error::posix(errno);
    }
    replaceStore(folder, existing, encode(contents));
}

void SmcKeyStore::update(const std::function<void(Contents&)>& change) const {
    const StoreFolder folder = openStoreFolder(root_, path_);
    const WriterLock lock(folder);
    struct stat info {};
    Contents contents = decode(readStore(folder, &info));
    if (info.st_uid != folder.owner) throw Error::posix(EPERM);
    const Contents before = contents;
    change(contents);
    if (contents != before) replaceStore(folder, info, encode(contents));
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
