/*
 * Builds and inspects the program's single error type: errors are constructed directly or through
 * the Cocoa, POSIX and URL helpers, which fill in a default description when none is given.
 * capture turns any thrown exception into a shared Error without losing a subclass's dynamic type.
 * isCancellation walks the chain of underlying errors.
 */
#include "Corvane/Shared/Error.h"

#include <cerrno>
#include <cstring>
#include <typeinfo>

namespace corvane {

Error::Error(std::string domain, std::int64_t code, std::string description,
             std::shared_ptr<const Error> underlying)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)),
      underlying_(std::move(underlying)) {}

Error::~Error() = default;

std::shared_ptr<const Error> Error::clone() const { return std::make_shared<Error>(*this); }

void Error::raise() const { throw *this; }

Error Error::cocoa(int code, std::string description, std::shared_ptr<const Error> underlying) {
    // An empty description gets a generic default, so what() never returns an empty text for these
    // errors.
    if (description.empty()) description = "The operation couldn’t be completed.";
    return Error(kCocoaErrorDomain, code, std::move(description), std::move(underlying));
}

// For example, 0 or -3 become EIO, while values from 1 to 133 are kept as they are.
Error Error::posix(int errnoValue, std::string description) {
    // Codes outside the range the platform knows are reported as EIO.
    if (errnoValue <= 0 || errnoValue > 133) errnoValue = EIO;
    if (description.empty()) description = std::strerror(errnoValue);
    return Error(kPOSIXErrorDomain, errnoValue, std::move(description));
}

Error Error::url(int code, std::string description) {
    if (description.empty()) description = "URL error";
    return Error(kURLErrorDomain, code, std::move(description));
}

// The order of the catch clauses matters: Error and bad_alloc both derive from std::exception, so
// each must be caught before the generic clause.
std::shared_ptr<const Error> Error::capture(std::exception_ptr exception) {
    if (!exception) return nullptr;
    try {
        std::rethrow_exception(exception);
    } catch (const Error& error) {
        // clone is virtual, so a CancellationError comes back as a CancellationError and
        // isCancellation still recognises it.
        return error.clone();
    } catch (const std::bad_alloc&) {
        return std::make_shared<Error>(kPOSIXErrorDomain, ENOMEM, std::strerror(ENOMEM));
    } catch (const std::exception& other) {
        return std::make_shared<Error>("Corvane.Internal", 1, other.what());
    } catch (...) {
        return std::make_shared<Error>("Corvane.Internal", 1, "Errore sconosciuto.");
    }
}

std::shared_ptr<const Error> Error::captureCurrent() { return capture(std::current_exception()); }

CancellationError::CancellationError() : Error(kCancellationErrorDomain, 1, "Operazione annullata.") {}

std::shared_ptr<const Error> CancellationError::clone() const {
    return std::make_shared<CancellationError>(*this);
}

void CancellationError::raise() const { throw *this; }

// Checks every link of the underlying chain, so a cancellation wrapped inside a Cocoa or POSIX
// error still counts.
bool isCancellation(const Error& error) noexcept {
    for (const Error* e = &error; e != nullptr; e = e->underlying()) {
        if (dynamic_cast<const CancellationError*>(e) != nullptr) return true;
        if (e->is(kCocoaErrorDomain, CocoaCode::userCancelled)) return true;
        if (e->is(kURLErrorDomain, -999)) return true;
    }
    return false;
}

}  // namespace corvane
