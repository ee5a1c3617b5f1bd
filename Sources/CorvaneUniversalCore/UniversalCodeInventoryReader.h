#pragma once
// Turns one application bundle on disk into a code inventory report: its Info.plist, the header
// of its main executable, one walk of the whole bundle for executable candidates and
// "CodeResources" manifests, the header prefix of every candidate that matters, all judged by
// UniversalCodeInventory::assess. Everything read is bounded (entries, bytes per file, bytes per
// kind), and every file is opened without following links and compared with the status it was
// chosen by, so a bundle changing while it is read yields read issues instead of wrong numbers.
//
// Never writes, never throws: every problem is a ReadIssue, and any read issue hides the saving
// (a caller never acts on a partial reading). A type without instances; no state between calls;
// any thread. Used by the application's saving estimate and by the thinning engine's planning.
//
// Linux stand-ins: F_GETPATH is readlink("/proc/self/fd/N") (a path ending in " (deleted)" is
// refused); the dataless flag comes from the FileFlags overlay; identities use the 64-bit dev_t.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneUniversalCore/UniversalCodeInventory.h"

namespace corvane {

struct UniversalCodeInventoryReader {
    static constexpr std::int64_t maximumInfoPlistBytes = 4194304;
    static constexpr std::int64_t maximumEntries = 200000;
    static constexpr std::int64_t maximumTotalManifestBytes = 268435456;
    static constexpr std::int64_t maximumTotalBinaryHeaderBytes = 67108864;

    struct ReadIssue {
        enum class Kind {
            invalidRoot,
            unavailableDirectory,
            unavailableFile,
            nonRegularFile,
            symbolicLink,
            dataless,
            outsideRoot,
            metadataTooLarge,
            invalidMetadata,
            unavailableMainExecutable,
            changedDuringRead,
            traversalLimit,
            resourceBudget,
        };
        Kind kind = Kind::invalidRoot;
        std::string path;
        bool operator==(const ReadIssue&) const = default;
    };

    struct Report {
        UniversalCodeInventory::Assessment assessment;  // of the last assessment run
        std::vector<ReadIssue> readIssues;              // in the order they arose
        std::optional<std::string> mainExecutableURL;   // set even when reading it failed
        std::vector<std::string> manifestURLs;          // walk order
        std::vector<std::string> duplicateFilePaths;    // second names of files already read
        std::int64_t binaryHeaderReadByteCount = 0;

        // applicationRejected when the assessment rejects; else incomplete with any read issue;
        // else the assessment's status.
        UniversalCodeInventory::Status status() const noexcept;
        // The saving, only for a measured assessment without read issues.
        std::optional<std::int64_t> logicalAlternativeSliceBytes() const noexcept;
        // Always true: eligibility must still be checked before acting on the report.
        bool requiresExternalEligibilityChecks() const noexcept { return true; }

        bool operator==(const Report&) const = default;
    };

    // Test seams; empty functions do nothing.
    struct Hooks {
        // Between choosing a file by its status and opening it.
        std::function<void(const std::string& path)> beforeOpen;
        // After the header pass, before the root is checked again.
        std::function<void()> beforeRootRecheck;
    };

    static Report read(const std::string& applicationURL, UniversalCodeInventory::ExecutionContext executionContext,
                       std::int64_t maximumEntries = UniversalCodeInventoryReader::maximumEntries,
                       std::int64_t maximumTotalManifestBytes = UniversalCodeInventoryReader::maximumTotalManifestBytes,
                       std::int64_t maximumTotalBinaryHeaderBytes =
                           UniversalCodeInventoryReader::maximumTotalBinaryHeaderBytes,
                       const Hooks& hooks = {});
};

std::string_view toString(UniversalCodeInventoryReader::ReadIssue::Kind kind) noexcept;

}  // namespace corvane
