// The code inventory: parsing headers into slices, the architecture kept, and the assessment of
// a bundle's main binary, manifests and candidates, rule by rule.
#include <gtest/gtest.h>

#include "Corvane/Shared/PropertyList.h"
#include "CorvaneUniversalCore/UniversalCodeInventory.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Inventory = UniversalCodeInventory;
using Context = Inventory::ExecutionContext;
using IssueReason = Inventory::IssueReason;
using ExclusionReason = Inventory::ExclusionReason;
using testing::kCpuArm64;
using testing::kCpuX86_64;

constexpr const char* kRoot = "/Applications/App.app";

// Keeps at most the first 4096 bytes as the header while recording the full length as the size, so
// parsing sees only a header and sizes come from the second field; for example, kThinArm's 6000
// bytes become a 4096-byte header with size 6000.
Inventory::Binary binaryOf(const std::string& bytes) { return {bytes.substr(0, 4096), bytes.size()}; }

// The arm64 slice is kept on Apple silicon, so the 5000-byte x86_64 slice is the part counted as
// removable for every candidate built from these bytes.
const std::string kArmAndIntel = testing::universalBinary({{kCpuArm64, 0, 8192}, {kCpuX86_64, 3, 5000}});
// A single arm64 slice leaves nothing to remove, so a candidate with these bytes is measured at 0.
const std::string kThinArm = testing::thinMachO(kCpuArm64, 0, 6000);

TEST(UniversalCodeInventoryParse, ThinUniversalAndNeither) {
    const auto thin = Inventory::parse({testing::thinMachO(kCpuArm64, 0, 64), 100000});
    ASSERT_TRUE(thin);
    EXPECT_EQ(*thin, (Inventory::Parsed{false, {{{kCpuArm64, 0}, 100000}}}));
    // The same 64-byte header with a declared size of 20, below the header's own length, is
    // refused rather than read as a slice.
    EXPECT_EQ(Inventory::parse({testing::thinMachO(kCpuArm64, 0, 64), 20}), std::nullopt);
    EXPECT_EQ(Inventory::parse({"some text that is no binary", 27}), std::nullopt);
    // Without header bytes nothing can be parsed, whatever size is given.
    EXPECT_EQ(Inventory::parse({std::nullopt, 100}), std::nullopt);
    const auto fat = Inventory::parse(binaryOf(kArmAndIntel));
    ASSERT_TRUE(fat);
    EXPECT_TRUE(fat->isUniversal);
    EXPECT_EQ(fat->slices, (std::vector<Inventory::Slice>{{{kCpuArm64, 0}, 8192}, {{kCpuX86_64, 3}, 5000}}));
    // The arm64 entry starts at 16384 and runs 16385 bytes, ending at 32769, one byte past where
    // the x86_64 entry begins at 32768, so the whole file is refused.
    const std::string overlapping = testing::fatHeader({{kCpuArm64, 0, 16384, 16385, 14}, {kCpuX86_64, 3, 32768, 100, 14}});
    EXPECT_EQ(Inventory::parse({overlapping, 40000}), std::nullopt);
}

TEST(UniversalCodeInventoryParse, ArchitectureKept) {
    const auto fat = *Inventory::parse(binaryOf(kArmAndIntel));
    // The context alone decides the kept slice; the unknown context keeps none, even when both
    // candidates are present.
    EXPECT_EQ(Inventory::selectArchitecture(fat, Context::appleSilicon), (Inventory::Architecture{kCpuArm64, 0}));
    EXPECT_EQ(Inventory::selectArchitecture(fat, Context::intel), (Inventory::Architecture{kCpuX86_64, 3}));
    EXPECT_EQ(Inventory::selectArchitecture(fat, Context::unknown), std::nullopt);
    // An Intel-only file on Apple silicon still yields its x86_64 slice, and the subtype comes
    // back with its top bit as stored.
    const auto intelOnly = *Inventory::parse(binaryOf(testing::universalBinary({{kCpuX86_64, 0x80000003u, 5000}})));
    EXPECT_EQ(Inventory::selectArchitecture(intelOnly, Context::appleSilicon),
              (Inventory::Architecture{kCpuX86_64, 0x80000003u}));
    const auto arm64e = *Inventory::parse(binaryOf(testing::universalBinary({{kCpuArm64, 2, 5000}, {kCpuX86_64, 8, 5000}})));
    // Neither arm64 subtype 2 nor x86_64 subtype 8 counts as plain, so neither is chosen as a
    // fallback.
    EXPECT_EQ(Inventory::selectArchitecture(arm64e, Context::appleSilicon), std::nullopt) << "only plain subtypes";
    const auto thinIntel = *Inventory::parse({testing::thinMachO(kCpuX86_64, 3, 64), 64});
    EXPECT_EQ(Inventory::selectArchitecture(thinIntel, Context::appleSilicon), (Inventory::Architecture{kCpuX86_64, 3}));

    const Inventory::Architecture plain{kCpuArm64, 0};
    // matches ignores the subtype's top bit, while equality compares the subtype whole.
    EXPECT_TRUE(plain.matches({kCpuArm64, 0x80000000u}));
    EXPECT_NE(plain, (Inventory::Architecture{kCpuArm64, 0x80000000u}));
    // A default-built Assessment already demands the external checks.
    EXPECT_TRUE(Inventory::Assessment{}.requiresExternalEligibilityChecks);
}

TEST(UniversalCodeInventoryAssess, RootAndMainBinary) {
    // True only when the status matches and nothing was measured, excluded or counted as
    // removable.
    const auto only = [](const Inventory::Assessment& a, Inventory::Status status) {
        return a.status == status && a.files.empty() && a.exclusions.empty() && a.logicalAlternativeSliceBytes == 0;
    };
    // A root that is not an .app ends the assessment as incomplete, with the root itself as the
    // only issue.
    auto result = Inventory::assess("/Applications/Plugin.bundle", binaryOf(kArmAndIntel), {}, {}, Context::appleSilicon);
    EXPECT_TRUE(only(result, Inventory::Status::incomplete));
    EXPECT_EQ(result.issues, (std::vector<Inventory::Issue>{{"/Applications/Plugin.bundle", IssueReason::invalidRoot}}));
    // The .app suffix of the root is matched without regard to case.
    EXPECT_EQ(Inventory::assess("/Applications/App.APP", binaryOf(kThinArm), {}, {}, Context::appleSilicon).status,
              Inventory::Status::measured);
    // A main binary whose header could not be read is an issue, unlike unparsable bytes below,
    // which reject the application.
    result = Inventory::assess(kRoot, {std::nullopt, 10}, {}, {}, Context::appleSilicon);
    EXPECT_EQ(result.issues, (std::vector<Inventory::Issue>{{kRoot, IssueReason::unavailableBinary}}));
    result = Inventory::assess(kRoot, {"garbage!", 8}, {}, {}, Context::appleSilicon);
    EXPECT_TRUE(only(result, Inventory::Status::applicationRejected));
    EXPECT_EQ(result.rejections, (std::vector<Inventory::Issue>{{kRoot, IssueReason::invalidMainBinary}}));
    const std::string powerPC = testing::universalBinary({{testing::kCpuPowerPC, 0, 5000}});
    result = Inventory::assess(kRoot, binaryOf(powerPC), {}, {}, Context::appleSilicon);
    // A main binary with no usable architecture is reported as an issue, not as a rejection.
    EXPECT_EQ(result.issues, (std::vector<Inventory::Issue>{{kRoot, IssueReason::unsupportedMainArchitecture}}));
    result = Inventory::assess(kRoot, binaryOf(kThinArm), {}, {}, Context::appleSilicon);
    EXPECT_EQ(result.status, Inventory::Status::measured);
    EXPECT_EQ(result.selectedArchitecture, (Inventory::Architecture{kCpuArm64, 0}));
}

// The path and the resolved location start equal, inside kRoot; tests change the copy's flags,
// resolved location or header to trigger one rule at a time.
Inventory::Candidate candidate(const std::string& relative, const std::string& bytes) {
    const std::string path = std::string(kRoot) + "/" + relative;
    return {path, path, binaryOf(bytes)};
}

// Wraps the entries in a property list holding only a files2 dictionary, serialized as XML.
std::string manifestData(const PlistValue::Dictionary& files2) {
    return PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"files2", files2}}));
}

// A data value of nullopt stands for a manifest whose contents could not be read.
Inventory::CodeResourceManifest manifest(const std::string& relative, std::optional<std::string> data) {
    const std::string path = std::string(kRoot) + "/" + relative;
    return {path, path, std::move(data)};
}

TEST(UniversalCodeInventoryAssess, CandidateRulesInOrder) {
    // Of Kit's three slices only the x86_64 one has a different cpu type, so 3000 bytes are
    // removable; the arm64e slice stays with arm64.
    const std::string kit = testing::universalBinary({{kCpuArm64, 0, 4096}, {kCpuX86_64, 3, 3000}, {kCpuArm64, 0x80000002u, 2000}});
    Inventory::Candidate symbolic = candidate("Contents/MacOS/Link", kArmAndIntel);
    symbolic.isSymbolicLink = true;
    Inventory::Candidate notExecutable = candidate("Contents/MacOS/Data", kArmAndIntel);
    notExecutable.isExecutable = false;
    Inventory::Candidate noMetadata = candidate("Contents/MacOS/Unknown", kArmAndIntel);
    noMetadata.metadataAvailable = false;
    Inventory::Candidate dataless = candidate("Contents/MacOS/Cloud", kArmAndIntel);
    dataless.isDataless = true;
    Inventory::Candidate escaping = candidate("Contents/MacOS/Escape", kArmAndIntel);
    escaping.resolvedURL = "/elsewhere/Escape";
    Inventory::Candidate headerless = candidate("Contents/MacOS/Unread", kArmAndIntel);
    headerless.binary.header.reset();

    // Issues and exclusions are expected back in this candidate order, after the manifest's own
    // issue, and each path appears in at most one list.
    const std::vector<Inventory::Candidate> candidates{
        candidate("Contents/MacOS/App", kArmAndIntel),
        candidate("../Other.app/Contents/MacOS/Other", kArmAndIntel),
        escaping,
        noMetadata,
        dataless,
        candidate("Contents/Resources/en.lproj/Helper", kArmAndIntel),
        candidate("Contents/Frameworks/libcore.dylib", kArmAndIntel),
        candidate("Contents/PkgInfo", kArmAndIntel),
        symbolic,
        notExecutable,
        candidate("Contents/MacOS/App", kArmAndIntel),
        candidate("Contents/Resources/tool", kArmAndIntel),
        candidate("Contents/Resources/optional-tool", kArmAndIntel),
        headerless,
        candidate("Contents/Frameworks/Kit", kit),
        candidate("Contents/MacOS/Thin", kThinArm),
    };
    // Seal keys are taken relative to the directory holding _CodeSignature, here Contents, so
    // Resources/tool seals Contents/Resources/tool, while ../MacOS/App climbs out and is reported
    // as unsafe.
    const auto seal = manifest("Contents/_CodeSignature/CodeResources",
                               manifestData({{"Resources/tool", testing::sealedFile(false)},
                                             {"Resources/optional-tool", testing::sealedFile(true)},
                                             {"../MacOS/App", testing::sealedFile(false)}}));
    // The main binary is listed again among the candidates; the first Contents/MacOS/App is
    // measured and the repeat is excluded as a duplicate.
    const auto result = Inventory::assess(kRoot, binaryOf(kArmAndIntel), candidates, {seal}, Context::appleSilicon);

    const std::string root = kRoot;
    EXPECT_EQ(result.issues, (std::vector<Inventory::Issue>{
                                 {root + "/Contents/_CodeSignature/CodeResources", IssueReason::unsafeManifestEntry},
                                 {"/Applications/Other.app/Contents/MacOS/Other", IssueReason::outsideRoot},
                                 {root + "/Contents/MacOS/Escape", IssueReason::outsideRoot},
                                 {root + "/Contents/MacOS/Unknown", IssueReason::missingMetadata},
                                 {root + "/Contents/MacOS/Cloud", IssueReason::dataless},
                                 {root + "/Contents/MacOS/Unread", IssueReason::unavailableBinary},
                             }));
    EXPECT_EQ(result.exclusions, (std::vector<Inventory::Exclusion>{
                                     {root + "/Contents/Resources/en.lproj/Helper", ExclusionReason::localizationDirectory},
                                     {root + "/Contents/Frameworks/libcore.dylib", ExclusionReason::filenameExtension},
                                     {root + "/Contents/PkgInfo", ExclusionReason::knownNonExecutable},
                                     {root + "/Contents/MacOS/Link", ExclusionReason::symbolicLink},
                                     {root + "/Contents/MacOS/Data", ExclusionReason::nonRegularOrNonExecutable},
                                     {root + "/Contents/MacOS/App", ExclusionReason::duplicatePath},
                                     {root + "/Contents/Resources/tool", ExclusionReason::resourceSealed},
                                 }));
    // The arm64e slice of Kit stays with its arm64 slice: only other cpu types count.
    EXPECT_EQ(result.files, (std::vector<Inventory::FileMeasurement>{
                                {root + "/Contents/MacOS/App", 5000},
                                {root + "/Contents/Resources/optional-tool", 5000},
                                {root + "/Contents/Frameworks/Kit", 3000},
                                {root + "/Contents/MacOS/Thin", 0},
                            }));
    // Any issue leaves the assessment incomplete, and the removable total stays 0 even though
    // files were measured.
    EXPECT_EQ(result.status, Inventory::Status::incomplete);
    EXPECT_EQ(result.logicalAlternativeSliceBytes, 0);
    // The measured files still add up: 5000 + 5000 + 3000 + 0 = 13000.
    EXPECT_EQ(result.assessedBytesBeforeRejection, 13000);
}

TEST(UniversalCodeInventoryAssess, RejectionsAndMeasuredTotals) {
    const std::vector<Inventory::Candidate> good{candidate("Contents/MacOS/App", kArmAndIntel),
                                                 candidate("Contents/MacOS/Thin", kThinArm)};
    auto result = Inventory::assess(kRoot, binaryOf(kArmAndIntel), good, {}, Context::appleSilicon);
    EXPECT_EQ(result.status, Inventory::Status::measured);
    // Only App contributes, 5000 bytes of x86_64; Thin adds 0.
    EXPECT_EQ(result.logicalAlternativeSliceBytes, 5000);

    auto withIntelTool = good;
    // A thin x86_64 tool has no arm64 code to keep on Apple silicon, and a universal header with
    // no slices is invalid; both become rejections.
    withIntelTool.push_back(candidate("Contents/MacOS/IntelTool", testing::thinMachO(kCpuX86_64, 3, 64)));
    withIntelTool.push_back(candidate("Contents/MacOS/Broken", testing::fatHeader({})));
    result = Inventory::assess(kRoot, binaryOf(kArmAndIntel), withIntelTool, {}, Context::appleSilicon);
    EXPECT_EQ(result.status, Inventory::Status::applicationRejected);
    EXPECT_EQ(result.rejections,
              (std::vector<Inventory::Issue>{{std::string(kRoot) + "/Contents/MacOS/IntelTool", IssueReason::incompatibleArchitecture},
                                             {std::string(kRoot) + "/Contents/MacOS/Broken", IssueReason::invalidBinary}}));
    EXPECT_EQ(result.logicalAlternativeSliceBytes, 0);
    // The total before rejection counts App's 5000 and Thin's 0, with nothing from the rejected
    // files.
    EXPECT_EQ(result.assessedBytesBeforeRejection, 5000);

    // arm64 and arm64e alone: nothing to remove.
    const std::string pair = testing::universalBinary({{kCpuArm64, 0, 4096}, {kCpuArm64, 0x80000002u, 4096}});
    result = Inventory::assess(kRoot, binaryOf(pair), {candidate("Contents/MacOS/App", pair)}, {}, Context::appleSilicon);
    EXPECT_EQ(result.status, Inventory::Status::measured);
    EXPECT_EQ(result.logicalAlternativeSliceBytes, 0);

    // Sizes that cannot be added (kept on Intel, so the strict header check, made for arm64,
    // lets the file through): a rejection, the file measured up to the slice before.
    const std::uint64_t huge = std::uint64_t{1} << 62;
    // On Intel the x86_64 slice is kept; the arm64 and PowerPC slices of 2^62 bytes each would sum
    // to 2^63, one past the largest signed 64-bit value.
    const std::string wide = testing::fatHeader({{kCpuX86_64, 3, 16384, 4096, 14},
                                                 {kCpuArm64, 0, 32768, huge, 14},
                                                 {testing::kCpuPowerPC, 0, 32768 + huge, huge, 14}},
                                                {true, false, std::nullopt});
    const std::string hugePath = std::string(kRoot) + "/Contents/MacOS/Huge";
    result = Inventory::assess(kRoot, {testing::thinMachO(kCpuX86_64, 3, 64), 64},
                               {{hugePath, hugePath, {wide, 32768 + 2 * huge}}}, {}, Context::intel);
    EXPECT_EQ(result.rejections, (std::vector<Inventory::Issue>{{hugePath, IssueReason::estimateOverflow}}));
    // The file is measured at the 2^62 reached before the PowerPC slice overflowed the sum.
    EXPECT_EQ(result.files, (std::vector<Inventory::FileMeasurement>{{hugePath, static_cast<std::int64_t>(huge)}}));
    EXPECT_EQ(result.assessedBytesBeforeRejection, static_cast<std::int64_t>(huge));
}

TEST(UniversalCodeInventoryAssess, Manifests) {
    const std::string root = kRoot;
    // A dataless manifest is reported as dataless even though it carries data.
    Inventory::CodeResourceManifest cloud = manifest("Contents/_CodeSignature/CodeResources", std::string("x"));
    cloud.isDataless = true;
    // Each manifest fails a different check; only D's valid key still seals anything.
    const std::vector<Inventory::CodeResourceManifest> manifests{
        manifest("Contents/_CodeSignature/CodeResources.bak", manifestData({})),
        cloud,
        manifest("Contents/Frameworks/A.framework/_CodeSignature/CodeResources", std::nullopt),
        manifest("Contents/Frameworks/B.framework/_CodeSignature/CodeResources",
                 std::string(static_cast<std::size_t>(Inventory::maximumManifestBytes) + 1, ' ')),
        manifest("Contents/Frameworks/C.framework/_CodeSignature/CodeResources", std::string("not a property list")),
        manifest("Contents/Frameworks/D.framework/_CodeSignature/CodeResources",
                 manifestData({{"", testing::sealedFile(false)},
                               {"/abs", testing::sealedFile(false)},
                               {"a/../../x", testing::sealedFile(false)},
                               {"Tool", testing::sealedFile(false)}})),
    };
    const std::string d = root + "/Contents/Frameworks/D.framework";
    // The Tool candidate lies in D.framework, so D's key Tool, taken relative to the framework
    // directory, excludes it.
    const auto result = Inventory::assess(kRoot, binaryOf(kThinArm), {candidate("Contents/Frameworks/D.framework/Tool", kArmAndIntel)},
                                          manifests, Context::appleSilicon);
    const std::string dManifest = d + "/_CodeSignature/CodeResources";
    // The .bak name is not accepted as a seal location, and each of D's three bad keys (empty,
    // absolute and climbing out through ..) yields its own issue.
    EXPECT_EQ(result.issues, (std::vector<Inventory::Issue>{
                                 {root + "/Contents/_CodeSignature/CodeResources.bak", IssueReason::outsideRoot},
                                 {root + "/Contents/_CodeSignature/CodeResources", IssueReason::dataless},
                                 {root + "/Contents/Frameworks/A.framework/_CodeSignature/CodeResources", IssueReason::manifestUnavailable},
                                 {root + "/Contents/Frameworks/B.framework/_CodeSignature/CodeResources", IssueReason::manifestTooLarge},
                                 {dManifest, IssueReason::unsafeManifestEntry},
                                 {dManifest, IssueReason::unsafeManifestEntry},
                                 {dManifest, IssueReason::unsafeManifestEntry},
                             }));
    // Contents that do not parse as a property list exclude the manifest instead of raising an
    // issue.
    EXPECT_EQ(result.exclusions, (std::vector<Inventory::Exclusion>{
                                     {root + "/Contents/Frameworks/C.framework/_CodeSignature/CodeResources", ExclusionReason::nonPlistManifest},
                                     {d + "/Tool", ExclusionReason::resourceSealed},
                                 }));

    // Exactly the largest manifest is parsed.
    std::string largest = manifestData({{"Tool", testing::sealedFile(false)}});
    // Spaces are inserted before the closing tag so the XML stays valid and the length reaches the
    // limit exactly.
    largest.insert(largest.rfind("</plist>"), std::string(static_cast<std::size_t>(Inventory::maximumManifestBytes) - largest.size(), ' '));
    ASSERT_EQ(static_cast<std::int64_t>(largest.size()), Inventory::maximumManifestBytes);
    const auto sealed = Inventory::assess(kRoot, binaryOf(kThinArm), {candidate("Contents/Tool", kArmAndIntel)},
                                          {manifest("Contents/_CodeSignature/CodeResources", largest)}, Context::appleSilicon);
    // A manifest of exactly the maximum size is still read, and its key seals the candidate.
    EXPECT_EQ(sealed.exclusions, (std::vector<Inventory::Exclusion>{{root + "/Contents/Tool", ExclusionReason::resourceSealed}}));
    EXPECT_EQ(sealed.status, Inventory::Status::measured);
}

}  // namespace
}  // namespace corvane
