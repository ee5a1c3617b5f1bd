// The service manager's records and the launcher's state on any bytes: root reads them from
// its own folders, but a record must still never be trusted half-read. One that decodes must
// encode back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Corvane/Shared/Error.h"
#include "CorvaneServiceManager/ServiceJob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace corvane;
    try {
        const auto job = ServiceJob::fromJSON(text);
        if (ServiceJob::fromJSON(job.toJSON()) != job) std::abort();
    } catch (const Error&) {
    }
    try {
        (void)LauncherState::fromJSON(text);
    } catch (const Error&) {
    }
    return 0;
}
