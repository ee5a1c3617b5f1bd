/*
 * Checks GNUDiskUsageErrorAdapter, which rewrites GNU du error lines of the form "du: <phrase>
 * '<path>': <message>" into the form DiskUsageMeasurementParser matches, "du: <path>: <message>".
 * One table feeds decodeShellWord the quoted words GNU du writes, and another feeds adapt whole
 * lines. A last test runs the real du as an unprivileged user and shows that only adapted text
 * lets the parser tell which requested path an error belongs to. The same test checks that the
 * scanner's measurer gives what adapter then parser give.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Support/DiskScannerTesting.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace gNUDiskUsageErrorAdapterTests {

// A quoted word and what decoding it from position 0 should give; nullopt means the word is
// rejected.
struct WordCase {
    const char* name;
    std::string text;
    std::optional<std::string> decoded;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class ShellWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(ShellWords, DecodeAsTheShellWould) {
    const WordCase& c = GetParam();
    std::size_t position = 0;
    // Only the decoded value is checked, not where position ends. Single quotes keep $ and
    // backslash literal. A name holding an apostrophe comes in double quotes, where a backslash
    // escapes a quote. Adjacent quoted pieces join into one word. Inside $'...' the \n, \t, octal
    // \377 and hex \x41 escapes each give one byte. An unterminated quote or empty text yields
    // nothing.
    EXPECT_EQ(GNUDiskUsageErrorAdapter::decodeShellWord(c.text, position), c.decoded);
}

// Words as GNU du 9.1 writes them for the names in their description.
INSTANTIATE_TEST_SUITE_P(
    Quoting, ShellWords,
    ::testing::Values(WordCase{"Plain", "'/tmp/a/x'", "/tmp/a/x"},
                      WordCase{"SingleQuoteUsesDoubleQuotes", "\"/tmp/q'uote/sub\"", "/tmp/q'uote/sub"},
                      WordCase{"BothQuotes", "'/tmp/both'\\''\"q/s'", "/tmp/both'\"q/s"},
                      WordCase{"NewlineEscaped", "'/tmp/nl'$'\\n''name/sub'", "/tmp/nl\nname/sub"},
                      WordCase{"TabEscaped", "'/tmp/t'$'\\t''ab/s'", "/tmp/t\tab/s"},
                      WordCase{"InvalidByteInOctal", "'/tmp/inv'$'\\377''alid/s'", "/tmp/inv\xff" "alid/s"},
                      WordCase{"DollarAndBackslashAreLiteral", "'/tmp/d$x/back\\slash'", "/tmp/d$x/back\\slash"},
                      WordCase{"HexEscape", "$'\\x41\\102'", "AB"},
                      WordCase{"EscapedDoubleQuoteInsideDoubleQuotes", "\"a\\\"b\"", "a\"b"},
                      WordCase{"UnterminatedQuote", "'/tmp/a", std::nullopt},
                      WordCase{"Empty", "", std::nullopt}));

// A line or lines given to adapt, and the exact text expected back.
struct LineCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class AdaptedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(AdaptedLines, BecomeTheMacForm) {
    EXPECT_EQ(GNUDiskUsageErrorAdapter::adapt(GetParam().input), GetParam().expected);
}

// The rows show the following about adapt. It accepts any phrase before the quoted word, so
// translated messages work, and it treats an apostrophe inside a word such as d'accéder as text,
// not a quote. The colon after the closing quote ends the path, so /a:b stays whole. Only absolute
// paths are rewritten, and a line whose path decodes with a line break is left as it was. A
// program named by a path ending in /du becomes du, even on lines already in the short form, but
// other programs such as dux are left alone. Each line is adapted separately, keeping its newline.
INSTANTIATE_TEST_SUITE_P(
    Lines, AdaptedLines,
    ::testing::Values(
        LineCase{"UnreadableFolder", "du: cannot read directory '/a/x': Permission denied\n",
                 "du: /a/x: Permission denied\n"},
        LineCase{"MissingPath", "du: cannot access '/missing': No such file or directory",
                 "du: /missing: No such file or directory"},
        LineCase{"TranslatedPhrase", "du: impossibile accedere a '/x y': File o directory non esistente",
                 "du: /x y: File o directory non esistente"},
        LineCase{"ApostropheInsideAWordIsNotAQuote", "du: impossible d'accéder à '/x': Aucun fichier",
                 "du: /x: Aucun fichier"},
        LineCase{"PathWithColonInsideQuotes", "du: cannot access '/a:b': No such file or directory",
                 "du: /a:b: No such file or directory"},
        LineCase{"MacFormUnchanged", "du: /a/x: Permission denied", "du: /a/x: Permission denied"},
        LineCase{"RelativePathUnchanged", "du: cannot access 'rel': No such file or directory",
                 "du: cannot access 'rel': No such file or directory"},
        LineCase{"PathWithLineBreakUnchanged", "du: cannot read directory '/a'$'\\n''b': Permission denied",
                 "du: cannot read directory '/a'$'\\n''b': Permission denied"},
        LineCase{"OtherLinesUnchanged", "du: fts_read failed: Input/output error\nTempo massimo superato per du.",
                 "du: fts_read failed: Input/output error\nTempo massimo superato per du."},
        LineCase{"ProgramNamedByItsPath", "/usr/bin/du: cannot access '/a': No such file or directory",
                 "du: /a: No such file or directory"},
        LineCase{"ProgramPathWithMacFormLine", "/opt/mac/usr/bin/du: /a/x: Permission denied",
                 "du: /a/x: Permission denied"},
        LineCase{"OtherProgramUnchanged", "/usr/bin/dux: cannot access '/a': gone",
                 "/usr/bin/dux: cannot access '/a': gone"},
        LineCase{"SeveralLines", "du: cannot access '/a': x\ndu: cannot access '/b': y\n", "du: /a: x\ndu: /b: y\n"}));

// Real GNU du over a folder with an unreadable subfolder, run as an unprivileged user (as root
// every folder is readable). One unreadable folder must not spoil the other paths of the run.
class RealDiskUsage : public ::testing::TestWithParam<const char*> {};

TEST_P(RealDiskUsage, UnreadableSubfolderMarksOnlyItsOwnPath) {
    struct stat du {};
    if (::stat("/usr/bin/du", &du) != 0) GTEST_SKIP() << "no du on this host";
    testing::TempDir dir;
    dir.writeFile("a/readable/file", std::string(10000, 'a'));
    // a/locked is made open first so the file inside can be written, and only then is it closed to
    // mode 0; q'uote/locked is created closed since nothing goes in it.
    dir.makeDirectory("a/locked", 0755);
    dir.writeFile("a/locked/inside", "x");
    ::chmod((dir / "a/locked").c_str(), 0);
    dir.writeFile("b/file", std::string(10000, 'b'));
    dir.makeDirectory("q'uote/locked", 0);
    dir.writeFile("q'uote/file", "q");

    const std::string language = GetParam();
    // The wrapper sets LANGUAGE when the row names one, to get translated messages, and under root
    // it drops to uid and gid 65534 through setpriv so the error lines are those an ordinary user
    // gets.
    const std::string wrapper = testing::writeShellScript(
        dir / "du-unprivileged",
        (language.empty() ? std::string() : "LANGUAGE=" + language + "; export LANGUAGE\n") +
            "if [ \"$(id -u)\" = 0 ]; then exec setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/du "
            "\"$@\"; fi\nexec /usr/bin/du \"$@\"");

    // One path holds a locked folder, one is clean, one has a name GNU must double-quote and holds
    // a locked folder, and one does not exist.
    const std::vector<std::string> paths = {dir / "a", dir / "b", dir / "q'uote", dir / "missing"};
    std::vector<std::string> arguments = {"-skx"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const CommandResult raw = runCommand(wrapper, arguments, 20);
    ASSERT_NE(raw.status, kCommandLaunchFailed) << raw.error;
    // The run must have reported errors; otherwise nothing below exercises the adapter.
    ASSERT_FALSE(raw.error.empty());

    // Read as it comes, GNU lines name no requested path: every path would count as having errors.
    const auto unadapted = DiskUsageMeasurementParser::parse(paths, raw.output, raw.error, raw.status);
    EXPECT_EQ(unadapted.at(dir / "b").state, DiskMeasurementState::partial);

    const auto adapted =
        DiskUsageMeasurementParser::parse(paths, raw.output, GNUDiskUsageErrorAdapter::adapt(raw.error), raw.status);
    // Once adapted, each error line names its own path: a is partial yet keeps its readable bytes,
    // b is complete, q'uote is partial, and the missing path, having no output line, is
    // unavailable with size 0.
    EXPECT_EQ(adapted.at(dir / "a").state, DiskMeasurementState::partial) << raw.error;
    EXPECT_GT(adapted.at(dir / "a").size, 0);
    EXPECT_EQ(adapted.at(dir / "b").state, DiskMeasurementState::complete) << raw.error;
    EXPECT_GE(adapted.at(dir / "b").size, 10000);
    EXPECT_EQ(adapted.at(dir / "q'uote").state, DiskMeasurementState::partial) << raw.error;
    EXPECT_EQ(adapted.at(dir / "missing"), (DiskUsageMeasurement{dir / "missing", 0, DiskMeasurementState::unavailable}));

    // The scanner's measurer puts the adapter in front of the parser.
    ScopedToolOverrides tools({{"/usr/bin/du", wrapper}});
    // With the wrapper put in place of /usr/bin/du, the scanner's measurer runs it over the same
    // four paths.
    DiskScanner scanner(DiskScanner::Dependencies{{}, dir / "home"});
    const DiskUsageResult measured = DiskScannerTesting::measureDiskUsage(scanner, paths);
    EXPECT_EQ(measured.measurements, adapted);
    // Three errors: a and q'uote are partial and missing is unavailable; only b is complete.
    EXPECT_EQ(measured.errors, 3);
}

// The empty parameter keeps du's default language; the name generator calls it Default because
// gtest does not accept an empty parameter name.
INSTANTIATE_TEST_SUITE_P(Languages, RealDiskUsage, ::testing::Values("", "it"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).empty() ? std::string("Default") : std::string(info.param);
                         });

}  // namespace gNUDiskUsageErrorAdapterTests
}  // namespace
}  // namespace corvane
