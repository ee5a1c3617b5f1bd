// The store lookup's JSON answer on any bytes, as a loopback service (or anyone on the way)
// could send it: a malformed answer gives no update, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvane/Applications/ApplicationUpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    ApplicationItem application;
    application.path = "/Applications/Fuzz.app";
    application.version = "1.2.3";
    application.bundleIdentifier = "io.corvane.fuzz";
    const std::string body(reinterpret_cast<const char*>(data), size);
    const ApplicationUpdateCheck::Fetch fetch = [&body](const std::string&, std::stop_token) {
        FeedTransfer::Response response;
        response.status = 200;
        response.body = body;
        return response;
    };
    (void)ApplicationUpdateCheck::fetchStoreUpdate(application, "http://127.0.0.1:9/store", fetch, {});
    return 0;
}
