// The scanner's universal-binary estimates: the cleanup scan's applications through
// UniversalSavingEstimates, in the running user's name, on the host's own architecture.
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/UniversalSavingEstimates.h"

namespace corvane {

DiskScanner::UniversalBinaryEstimator DiskScanner::standardUniversalBinaryEstimates(const std::string& home) {
    return [home](const std::vector<std::string>& applicationURLs, std::stop_token stop) {
        auto result = UniversalSavingEstimates::scan(applicationURLs, std::nullopt,
                                                     UniversalSavingEstimates::Environment::standard(home), std::move(stop));
        return UniversalBinaryEstimates{std::move(result.items), result.unmeasuredCount};
    };
}

}  // namespace corvane
