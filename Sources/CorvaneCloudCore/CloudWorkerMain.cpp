/*
 * Runs the cloud worker. It validates the command line into a scan configuration, drives the scan
 * engine, and writes each event it emits to the output descriptor as one encoded wire line. `run`
 * holds the logic with injectable source, clock and write function; `main` binds it to the real
 * system, standard output and ::write. An encoding or write failure is thrown out of the emit
 * callback, which stops the engine mid-scan and becomes an output-failure status. Any message is
 * written to standard error before `_exit` ends the process.
 */
#include "CorvaneCloudCore/CloudWorkerMain.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <poll.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::string_view kWorkerRootFlag = "--root";
constexpr std::string_view kWorkerDeadlineFlag = "--deadline-seconds";
constexpr std::string_view kWorkerEntriesFlag = "--maximum-entries";

// Thrown out of the emit function to end the run after an output failure.
struct CloudWorkerOutputFailure {
    std::string_view message;
};

locale_t cloudWorkerCLocale() {
    // Created once and reused, so number parsing always uses "." as the decimal point whatever the
    // environment's locale is.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<double> CorvaneCloudWorkerMain::parseDeadline(std::string_view text) {
    // An embedded NUL would let strtod stop early on the C string, so it is rejected up front.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod would silently skip leading space, tab, LF, VT, FF or CR; rejecting them keeps " 2"
    // from parsing as 2.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = ::strtod_l(copy.c_str(), &end, cloudWorkerCLocale());
    // The whole text must be consumed: "2.5" gives 2.5, "2s" or "" gives nullopt.
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> CorvaneCloudWorkerMain::parseEntryLimit(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // A '+' is stripped here because std::from_chars does not accept it.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with the sign in place, so the most negative value still fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    // Values beyond the 64-bit range fail with result_out_of_range; for example
    // "9223372036854775808" gives nullopt.
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

std::optional<CloudScanConfiguration> CorvaneCloudWorkerMain::configuration(const std::vector<std::string>& arguments) {
    // Exactly three flag and value pairs are accepted, in any order.
    if (arguments.size() != 6) return std::nullopt;
    std::map<std::string_view, std::string_view> values;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view flag = arguments[i];
        if (flag != kWorkerRootFlag && flag != kWorkerDeadlineFlag && flag != kWorkerEntriesFlag) return std::nullopt;
        // A repeated flag fails here, so with six arguments all three flags are present and the
        // `at` calls below cannot throw.
        if (!values.emplace(flag, arguments[i + 1]).second) return std::nullopt;
    }
    const auto deadline = parseDeadline(values.at(kWorkerDeadlineFlag));
    const auto entries = parseEntryLimit(values.at(kWorkerEntriesFlag));
    if (!deadline || !entries) return std::nullopt;
    try {
        return CloudScanConfiguration(values.at(kWorkerRootFlag), *deadline, *entries);
    } catch (const CloudScanConfiguration::ValidationError&) {
        return std::nullopt;
    }
}

bool CorvaneCloudWorkerMain::writeAll(int fd, std::string_view bytes, const WriteFunction& write) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    // Partial writes advance the cursor: a write of 4 out of 10 bytes leaves 6 for the next call.
    while (left > 0) {
        const ssize_t written = write(fd, next, left);
        if (written > 0) {
            next += written;
            left -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor is waited on until it becomes writable, with no timeout.
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        // A zero-byte write or any other error counts as failure.
        return false;
    }
    return true;
}

CorvaneCloudWorkerMain::Outcome CorvaneCloudWorkerMain::run(const std::vector<std::string>& arguments,
                                                            std::shared_ptr<CloudMetadataSource> source,
                                                            const CloudScanEngine::Clock& now, int outputFd,
                                                            const WriteFunction& write) {
    const auto configuration = CorvaneCloudWorkerMain::configuration(arguments);
    if (!configuration) return {exitUsage, argumentsMessage};
    const CloudScanEngine engine(std::move(source), now);
    const auto emit = [&](const CloudScanEvent& event) {
        std::string line;
        try {
            line = CloudScanWire::encodeLine(event);
        } catch (const CloudScanWireError& error) {
            // An oversized event gets its own message; every other encoding error shares the
            // generic output-failure message.
            throw CloudWorkerOutputFailure{error.kind() == CloudScanWireError::Kind::lineTooLong ? lineLimitMessage
                                                                                                 : outputFailedMessage};
        }
        if (!writeAll(outputFd, line, write)) throw CloudWorkerOutputFailure{outputFailedMessage};
    };
    try {
        const CloudScanReport report = engine.run(*configuration, emit);
        // A report that was delivered in full still exits as incomplete unless both coverage is
        // complete and the scan stopped by completing.
        const bool complete =
            report.coverage == CloudScanCoverage::complete && report.stopReason == CloudScanStopReason::completed;
        return {complete ? exitComplete : exitIncomplete, {}};
    } catch (const CloudWorkerOutputFailure& failure) {
        return {exitOutputFailure, failure.message};
    }
}

int CorvaneCloudWorkerMain::main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // An empty clock is passed, so the engine uses its default time source.
    const Outcome outcome = run(arguments, std::make_shared<SystemCloudMetadataSource>(), {}, STDOUT_FILENO, ::write);
    // `fail` does not return, so the return below is reached only when no message was set.
    if (!outcome.message.empty()) fail(outcome.message, outcome.status);
    return outcome.status;
}

void CorvaneCloudWorkerMain::fail(std::string_view message, int status) {
    // Its result is ignored because the process exits with `status` either way; `_exit` skips
    // atexit handlers and stdio flushing.
    [[maybe_unused]] const bool written = writeAll(STDERR_FILENO, message, ::write);
    ::_exit(status);
}

}  // namespace corvane
