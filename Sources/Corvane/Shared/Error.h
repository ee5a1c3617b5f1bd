#pragma once
// The one error vocabulary of every engine and program.
//
// Every failure is thrown as `corvane::Error` (or a subclass). An error carries a domain, an
// integer code, a description (Italian for our own "Corvane." domains) and optionally the error
// that caused it. Typed errors of an area derive from `Error`, so `AppErrorText` can recognise
// them with `dynamic_cast`, and they still read as a plain domain/code/description triple.
// Errors are immutable once thrown; `clone()` lets a caller keep one polymorphically.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace corvane {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kCancellationErrorDomain = "Swift.CancellationError";

// Codes of the Cocoa domain that engines raise.
namespace CocoaCode {
inline constexpr int fileNoSuchFile = 4;
inline constexpr int fileReadUnknown = 256;
inline constexpr int fileReadNoPermission = 257;
inline constexpr int fileReadNoSuchFile = 260;
inline constexpr int fileReadCorruptFile = 259;
inline constexpr int fileWriteUnknown = 512;
inline constexpr int fileWriteNoPermission = 513;
inline constexpr int fileWriteFileExists = 516;
inline constexpr int fileWriteOutOfSpace = 640;
inline constexpr int userCancelled = 3072;
}  // namespace CocoaCode

class Error : public std::exception {
public:
    Error(std::string domain, std::int64_t code, std::string description,
          std::shared_ptr<const Error> underlying = {});
    ~Error() override;
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;

    const std::string& domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }
    // The localized description (Italian for our own domains).
    const std::string& description() const noexcept { return description_; }
    // The error that caused this one, or nullptr.
    const Error* underlying() const noexcept { return underlying_.get(); }
    std::shared_ptr<const Error> underlyingShared() const noexcept { return underlying_; }

    const char* what() const noexcept override { return description_.c_str(); }

    // A heap copy that keeps the dynamic type. Subclasses override.
    virtual std::shared_ptr<const Error> clone() const;
    // Rethrows with the dynamic type preserved. Subclasses override.
    [[noreturn]] virtual void raise() const;

    bool is(const std::string& domain, std::int64_t code) const noexcept {
        return domain_ == domain && code_ == code;
    }

    // Platform-domain constructors.
    static Error cocoa(int code, std::string description = {}, std::shared_ptr<const Error> underlying = {});
    // A POSIX error with its errno; an unknown errno becomes EIO.
    static Error posix(int errnoValue, std::string description = {});
    static Error url(int code, std::string description = {});

    // Turns whatever was thrown into an Error: Errors keep their type, std::exceptions become
    // a generic "Corvane.Internal" error, anything else too.
    static std::shared_ptr<const Error> capture(std::exception_ptr exception);
    // The current exception (inside a catch block) captured as above.
    static std::shared_ptr<const Error> captureCurrent();

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
    std::shared_ptr<const Error> underlying_;
};

// Cancellation of a task: its own type, never shown to the user as a failure.
class CancellationError : public Error {
public:
    CancellationError();
    std::shared_ptr<const Error> clone() const override;
    [[noreturn]] void raise() const override;
};

// True when the error (or the error it wraps, any depth) is a cancellation: our own
// CancellationError, Cocoa userCancelled or URL cancelled.
bool isCancellation(const Error& error) noexcept;

// Subclasses implement clone() and raise() with this.
#define CORVANE_ERROR_BOILERPLATE(Type)                                                   \
    std::shared_ptr<const ::corvane::Error> clone() const override {                      \
        return std::make_shared<Type>(*this);                                             \
    }                                                                                     \
    [[noreturn]] void raise() const override { throw *this; }

}  // namespace corvane
