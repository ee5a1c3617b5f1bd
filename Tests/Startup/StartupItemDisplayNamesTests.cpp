// Display names of launch items: the owning application's name, read along paths checked piece
// by piece, within size limits, in the interface language's candidates.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Privacy/StartupItemDisplayNames.h"
#include "Corvane/Shared/PropertyList.h"
#include "Startup/StartupTestSupport.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryMac;

// Serialises the dictionary with PropertyList::toXML, so each test bundle's Info.plist is the XML
// form of the keys given.
std::string info(const PlistValue::Dictionary& dictionary) { return PropertyList::toXML(dictionary); }

// An XML list of exactly `size` bytes naming the bundle `name`.
std::string paddedInfo(const std::string& name, std::size_t size) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key><string>" +
                             name + "</string></dict>";
    const std::string tail = "</plist>\n";
    // Spaces between the closing dict and the closing plist tag make the result exactly `size`
    // bytes long. The callers pass the size limit and the limit plus one, so one Info.plist sits
    // exactly at the limit and the other is one byte over it. `size` must be at least the head
    // plus the tail, or the unsigned subtraction does not give a padding length.
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

// The launch item's own path is fixed, so every fallback name below is its file name,
// "com.x.plist". The interface language is Italian unless a test passes another.
std::string nameOf(const std::optional<std::string>& program, const std::string& language = "it") {
    return StartupItemPresentation::name("/Library/LaunchAgents/com.x.plist", program, language);
}

TEST(StartupItemPresentation, NamesComeFromTheOwningBundleOrTheFallback) {
    // Each bundle gets an Info.plist and an executable at Contents/MacOS/run. Most cases then name
    // that executable as the item's program.
    TemporaryMac mac;
    const auto bundle = [&](const std::string& app, const std::string& plist) {
        mac.write(app + "/Contents/Info.plist", plist);
        mac.write(app + "/Contents/MacOS/run", "exe", 0755);
    };
    // The ".APP" extension is in capitals, and the expected name shows that it is still taken as a
    // bundle.
    bundle("/Applications/Upper.APP", info({{"CFBundleName", "Upper"}}));
    // A package type of FMWK gives the fallback name, even though CFBundleName is present.
    bundle("/Applications/Tipo.app", info({{"CFBundleName", "Tipo"}, {"CFBundlePackageType", "FMWK"}}));
    bundle("/Applications/Vuoto.app", "");
    // One Info.plist of exactly maximumFileBytes is still read. The one below, a byte over the
    // limit, gives the fallback name.
    bundle("/Applications/Esatto.app", paddedInfo("Esatto", StartupItemPresentation::maximumFileBytes));
    bundle("/Applications/Grande.app", paddedInfo("Grande", StartupItemPresentation::maximumFileBytes + 1));
    // A display name made only of blanks is passed over. The bundle name around it is trimmed of
    // its newlines, giving "Spazi".
    bundle("/Applications/Spazi.app", info({{"CFBundleDisplayName", "  \n "}, {"CFBundleName", "\nSpazi\n"}}));
    // A name with a newline inside it is refused as a whole rather than trimmed.
    bundle("/Applications/Rotto.app", info({{"CFBundleName", "Riga\nspezzata"}}));
    bundle("/Applications/Vero.app", info({{"CFBundleName", "Vero"}}));
    // The bundle is reached once through a linked bundle folder (Link.app) and once through a
    // linked parent folder (/Programmi). Both paths fall back, because each piece of the path is
    // checked on its own.
    fs::create_symlink("Vero.app", mac.host("/Applications/Link.app"));
    fs::create_symlink("Applications", mac.host("/Programmi"));

    struct Case {
        std::optional<std::string> program;
        std::string name;
    };
    // Only the executable inside a bundle reached by a plain absolute path gives the bundle's
    // name. The bundle folder itself, a missing executable, a relative path, a ".." piece and a
    // missing program all give the fallback.
    const std::vector<Case> cases = {
        {"/Applications/Upper.APP/Contents/MacOS/run", "Upper"},
        {"/Applications/Tipo.app/Contents/MacOS/run", "com.x.plist"},
        {"/Applications/Vuoto.app/Contents/MacOS/run", "com.x.plist"},
        {"/Applications/Esatto.app/Contents/MacOS/run", "Esatto"},
        {"/Applications/Grande.app/Contents/MacOS/run", "com.x.plist"},
        {"/Applications/Spazi.app/Contents/MacOS/run", "Spazi"},
        {"/Applications/Rotto.app/Contents/MacOS/run", "com.x.plist"},
        {"/Applications/Vero.app/Contents/MacOS/run", "Vero"},
        {"/Applications/Link.app/Contents/MacOS/run", "com.x.plist"},
        {"/Programmi/Vero.app/Contents/MacOS/run", "com.x.plist"},
        {"/Applications/Vero.app", "com.x.plist"},
        {"/Applications/Vero.app/Contents/MacOS/missing", "com.x.plist"},
        {"Vero.app/Contents/MacOS/run", "com.x.plist"},
        {"/Applications/Vero.app/../Vero.app/Contents/MacOS/run", "com.x.plist"},
        {std::nullopt, "com.x.plist"},
    };
    // The failure message names the program path, or "(none)" for the case without one.
    for (const auto& c : cases) EXPECT_EQ(nameOf(c.program), c.name) << c.program.value_or("(none)");
}

TEST(StartupItemPresentation, ADatalessFileIsNeverRead) {
    TemporaryMac mac;
    const std::string plist = mac.write("/Applications/Nube.app/Contents/Info.plist", info({{"CFBundleName", "Nube"}}));
    mac.write("/Applications/Nube.app/Contents/MacOS/run", "exe", 0755);
    // This first read proves the bundle is readable. The fallback further down can then only come
    // from the dataless flag.
    EXPECT_EQ(nameOf("/Applications/Nube.app/Contents/MacOS/run"), "Nube");
    struct stat st {};
    ASSERT_EQ(::stat(plist.c_str(), &st), 0);
    // The overlay reports SF_DATALESS for the Info.plist's device and inode only. Every other file
    // keeps reporting no flags.
    FileFlags::setOverlay([&](std::uint64_t device, std::uint64_t inode, const std::string&) -> std::uint32_t {
        return device == st.st_dev && inode == st.st_ino ? MacFileFlag::SF_DATALESS : 0;
    });
    const std::string name = nameOf("/Applications/Nube.app/Contents/MacOS/run");
    // The overlay is cleared before the expectation, so the other tests see real flags.
    FileFlags::setOverlay(nullptr);
    EXPECT_EQ(name, "com.x.plist");
}

TEST(StartupItemPresentation, TheLocalisedNameOfTheInterfaceLanguageComesFirst) {
    TemporaryMac mac;
    // The development region "en" is the language that applies when the interface language has no
    // strings file of its own.
    mac.write("/Applications/Lingue.app/Contents/Info.plist",
              info({{"CFBundleName", "Languages"}, {"CFBundleDevelopmentRegion", "en"}}));
    mac.write("/Applications/Lingue.app/Contents/MacOS/run", "exe", 0755);
    // A strings file in UTF-16 with its byte-order mark, as many bundles ship it.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character followed by a zero byte, after the FF FE mark, gives little-endian
    // UTF-16.
    for (const char c : std::string("\"CFBundleDisplayName\" = \"Lingue\";\n")) utf16 += std::string{c, '\0'};
    mac.write("/Applications/Lingue.app/Contents/Resources/it.lproj/InfoPlist.strings", utf16);
    mac.write("/Applications/Lingue.app/Contents/Resources/en.lproj/InfoPlist.strings", "\"CFBundleName\" = \"Languages EN\";");
    // The Italian strings file's CFBundleDisplayName wins over the Info.plist's CFBundleName.
    EXPECT_EQ(nameOf("/Applications/Lingue.app/Contents/MacOS/run", "it"), "Lingue");
    // "sv" has no folder of its own, so the name comes from en.lproj's CFBundleName.
    EXPECT_EQ(nameOf("/Applications/Lingue.app/Contents/MacOS/run", "sv"), "Languages EN") << "the development region";
}

TEST(StartupItemPresentation, LocalisationCandidates) {
    // The listed localizations include a path-like entry and a number. Neither appears in any
    // expected candidate list below.
    const PlistValue bundle = PlistValue::Dictionary{
        {"CFBundleLocalizations", PlistValue::Array{"en", "pt", "pt-PT", "pt_BR", "../x", 7}},
        {"CFBundleDevelopmentRegion", "en"}};
    struct Case {
        std::string language;
        std::vector<std::string> own;
        std::vector<std::string> candidates;
    };
    // In the first case "pt_BR" is put in canonical form as pt-BR, which the bundle has a folder
    // for. The original spelling and the bare "pt" follow, then the development region and Base.
    // Without a Portuguese folder of its own, only en and Base are left. Blanks around the
    // language are trimmed. A language holding a path is dropped, leaving only the fallbacks.
    const std::vector<Case> cases = {
        {"pt_BR", {"en", "it", "pt-BR"}, {"pt-BR", "pt_BR", "pt", "en", "Base"}},
        {"pt_BR", {"en", "it"}, {"en", "Base"}},
        {" it \n", {"en", "it"}, {"it", "en", "Base"}},
        {"it/../x", {"en", "it"}, {"en", "Base"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartupItemPresentation::localizationCandidates(c.language, bundle, c.own), c.candidates) << c.language;
    }
    EXPECT_EQ(StartupItemPresentation::canonicalLanguageIdentifier("pt_BR"), "pt-BR");
    // Among en, pt and pt-PT, pt-BR matches only the bare "pt", not the other region.
    EXPECT_EQ(StartupItemPresentation::preferredLocalizations({"en", "pt", "pt-PT"}, "pt-BR"),
              std::vector<std::string>{"pt"});
    EXPECT_TRUE(StartupItemPresentation::isLocalizationComponent("zh_Hans-CN"));
    EXPECT_FALSE(StartupItemPresentation::isLocalizationComponent(""));
    // A component is refused when it is empty, at 65 characters, or already carries the ".lproj"
    // suffix. Underscores and hyphens, as in zh_Hans-CN, are accepted.
    EXPECT_FALSE(StartupItemPresentation::isLocalizationComponent(std::string(65, 'a')));
    EXPECT_FALSE(StartupItemPresentation::isLocalizationComponent("it.lproj"));
}

}  // namespace
}  // namespace corvane
