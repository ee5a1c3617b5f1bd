#pragma once
// The system's registry of installed applications by bundle identifier (the Launch Services
// lookup "all application URLs registered for this identifier"). Linux has no such database:
// the standard registry answers from the Mac root's application folders, tests use a fixture.
// Implementations are immutable after construction or synchronise themselves; callable from
// any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ApplicationRegistry {
public:
    virtual ~ApplicationRegistry();
    // The registered bundle paths for `bundleIdentifier`, in the registry's order; nullopt when
    // the registry has no answer for it (an unknown identifier).
    virtual std::optional<std::vector<std::string>> applicationURLs(const std::string& bundleIdentifier) const = 0;

    // The registry of the current Mac root (a fresh folder-tree index per call).
    static std::shared_ptr<const ApplicationRegistry> standard();
};

// A fixed table (tests).
class FixtureApplicationRegistry final : public ApplicationRegistry {
public:
    explicit FixtureApplicationRegistry(std::map<std::string, std::vector<std::string>> table);
    std::optional<std::vector<std::string>> applicationURLs(const std::string& bundleIdentifier) const override;

private:
    std::map<std::string, std::vector<std::string>> table_;
};

// Stand-in: indexes the bundles found in the given folders (bounded breadth-first walk that
// never follows links nor enters bundles) by their Info.plist "CFBundleIdentifier", on first
// use. Bundles are listed per identifier in path order.
class FolderTreeApplicationRegistry final : public ApplicationRegistry {
public:
    explicit FolderTreeApplicationRegistry(std::vector<std::string> folders);
    std::optional<std::vector<std::string>> applicationURLs(const std::string& bundleIdentifier) const override;

    static constexpr int maximumDepth = 4;
    static constexpr int maximumEntriesPerFolder = 20000;

private:
    void buildIndex() const;

    std::vector<std::string> folders_;
    mutable std::once_flag once_;
    mutable std::map<std::string, std::vector<std::string>> index_;
};

}  // namespace corvane
