#pragma once
// Mac file flags without a Linux source (dataless, hidden, compressed, restricted …) injected
// for the lifetime of the object: by path, or by any overlay function. The overlay is removed
// however the test ends.

#include <functional>
#include <map>
#include <string>

#include "Corvane/Platform/FileFlags.h"

namespace corvane::testing {

class FlagOverlay {
public:
    explicit FlagOverlay(std::map<std::string, std::uint32_t> flags = {},
                         std::function<void(const std::string&)> onRead = {})
        : flags_(std::move(flags)), onRead_(std::move(onRead)) {
        FileFlags::setOverlay([this](std::uint64_t, std::uint64_t, const std::string& path) {
            if (onRead_) onRead_(path);
            const auto found = flags_.find(path);
            return found == flags_.end() ? 0u : found->second;
        });
    }
    explicit FlagOverlay(FileFlags::Overlay overlay) { FileFlags::setOverlay(std::move(overlay)); }
    ~FlagOverlay() { FileFlags::setOverlay(nullptr); }
    FlagOverlay(const FlagOverlay&) = delete;
    FlagOverlay& operator=(const FlagOverlay&) = delete;

private:
    std::map<std::string, std::uint32_t> flags_;
    std::function<void(const std::string&)> onRead_;
};

}  // namespace corvane::testing
