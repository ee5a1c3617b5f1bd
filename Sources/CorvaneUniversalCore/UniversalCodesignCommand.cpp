// Arguments as the platform's tool reads them: "-v" is the verify operation unless "-d" asks for
// the description, and every further "v" (or "--verbose[=N]") raises the verbosity.
#include "CorvaneUniversalCore/UniversalCodesignCommand.h"

#include <optional>

#include "Corvane/Shared/Error.h"
#include "CorvaneUniversalCore/UniversalSignatureVerifier.h"

namespace corvane {

namespace {

// Printed to standard error whenever the arguments are rejected, just before run returns the usage
// status.
constexpr const char* kCodesignUsage =
    "Usage: codesign --verify [--deep] [--strict] [--all-architectures] [-v...] path ...\n"
    "       codesign --display [--verbose=N] path ...\n";

// Parsed arguments: letterV counts single-dash 'v' letters, verbose holds any --verbose level, and
// run prefers verbose when it is set.
struct CodesignRequest {
    bool verify = false;
    bool display = false;
    int letterV = 0;
    std::optional<int> verbose;
    std::vector<std::string> paths;
};

// Returns nullopt for an unknown option, an unparsable --verbose= value, no path, or neither or
// both of verify and display; anything not starting with '-', the empty string included, is a
// path.
std::optional<CodesignRequest> parsedRequest(const std::vector<std::string>& arguments) {
    CodesignRequest request;
    bool onlyPaths = false;
    for (const auto& argument : arguments) {
        if (onlyPaths || argument.empty() || argument.front() != '-') {
            request.paths.push_back(argument);
        } else if (argument == "--") {
            // After "--" every argument, even one starting with '-', is taken as a path.
            onlyPaths = true;
        } else if (argument == "--verify") {
            request.verify = true;
        } else if (argument == "--display") {
            request.display = true;
        } else if (argument == "--deep" || argument == "--all-architectures" || argument == "--strict" ||
                   argument.starts_with("--strict=")) {
            continue;  // what this verifier always does
        } else if (argument == "--verbose") {
            // Each bare --verbose adds one to the level, counting from zero.
            request.verbose = request.verbose.value_or(0) + 1;
        } else if (argument.starts_with("--verbose=")) {
            try {
                // Ten characters is the length of "--verbose="; stoi throws on a non-numeric or
                // out-of-range value, and that rejects the whole command line.
                request.verbose = std::stoi(argument.substr(10));
            } catch (...) {
                return std::nullopt;
            }
        } else if (argument.size() > 1 && argument[1] != '-') {
            // A cluster such as "-dvv" is read letter by letter; any letter other than 'd' or 'v'
            // rejects the line.
            for (std::size_t i = 1; i < argument.size(); ++i) {
                if (argument[i] == 'd') {
                    request.display = true;
                } else if (argument[i] == 'v') {
                    ++request.letterV;
                } else {
                    return std::nullopt;
                }
            }
        } else {
            return std::nullopt;
        }
    }
    // The first 'v' without 'd' or --verify becomes the verify operation and is not counted as
    // verbosity: "-vv" verifies at level 1, while "-dvv" displays at level 2.
    if (!request.display && request.letterV > 0 && !request.verify) {
        request.verify = true;
        --request.letterV;
    }
    if (request.paths.empty() || request.verify == request.display) return std::nullopt;
    return request;
}

// Must run inside a catch handler, since the bare throw rethrows the active exception; Failure is
// caught before its base UniversalThinningError so its codesign-like detail is the one printed.
std::string failureText(const std::string& path) {
    try {
        throw;
    } catch (const UniversalCodeSignature::Failure& failure) {
        return path + ": " + failure.detail() + "\n";
    } catch (const UniversalThinningError& error) {
        if (error.kind() == UniversalThinningErrorCode::limitExceeded) return path + ": verification limit exceeded\n";
        return path + ": " + std::string(error.rawValue()) + "\n";
    } catch (const Error& error) {
        return path + ": " + error.description() + "\n";
    } catch (const std::exception& error) {
        return path + ": " + error.what() + "\n";
    }
}

}  // namespace

int UniversalCodesignCommand::run(const std::vector<std::string>& arguments, std::string& standardError) {
    const auto request = parsedRequest(arguments);
    if (!request) {
        standardError += kCodesignUsage;
        return usage;
    }
    // A --verbose level overrides any count of 'v' letters.
    const int verbosity = request->verbose.value_or(request->letterV);
    int status = valid;
    // Every path is tried even after one fails; a single failure makes the exit status invalid.
    for (const auto& path : request->paths) {
        try {
            const auto code = UniversalSignatureVerifier::verifyPath(path);
            if (request->display) {
                for (const auto& line : UniversalSignatureVerifier::describe(code)) standardError += line + "\n";
            } else if (verbosity > 0) {
                standardError += path + ": valid on disk\n" + path + ": satisfies its Designated Requirement\n";
            }
        } catch (...) {
            standardError += failureText(path);
            status = invalid;
        }
    }
    return status;
}

}  // namespace corvane
