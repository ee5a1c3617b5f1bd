/*
 * Builds the fake osascript as a shell script that feeds an embedded Python program to python3,
 * with the fake's folder and sandbox written into it as hex. On every call the Python side appends
 * the received script, and later the decoded command, to log files in the folder. It also checks
 * the flag files cancel, refuse, prompt-hook and record-only there. The C++ setters only create or
 * remove those files, so a change takes effect on the next call. scripts() and commands() read the
 * logs back.
 */
#include "Support/FakeOsascript.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane::testing {

namespace {

// Hex keeps every byte of a path, quotes and backslashes included, out of the Python source's
// syntax, and bytes.fromhex with surrogateescape restores it; for example, "a/" becomes "612f".
std::string hex(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}

// The program is appended after the HERE and SANDBOX lines, so it can use both. It logs the script
// before checking the syntax and logs the command only after the hook. The flags are tested in the
// order cancel, refuse, hook, so cancel wins when both cancel and refuse are set.
constexpr const char* kProgram = R"PY(
import os, subprocess, sys

PREFIX = b'do shell script "'
SUFFIX = b'" with administrator privileges'
ESCAPES = {b'\\': b'\\', b'"': b'"', b'n': b'\n', b'r': b'\r', b't': b'\t'}

def record(name, data):
    with open(os.path.join(HERE, name), 'ab') as log:
        log.write(data + b'\x1e')

def fail(message):
    sys.stderr.buffer.write(message + b'\n')
    sys.exit(1)

arguments = [os.fsencode(a) for a in sys.argv[1:]]
if len(arguments) != 2 or arguments[0] != b'-e':
    fail(b'usage: osascript -e statement')
script = arguments[1]
record('scripts', script)
if len(script) < len(PREFIX) + len(SUFFIX) or not script.startswith(PREFIX) or not script.endswith(SUFFIX):
    fail(b'syntax error: Expected end of line. (-2741)')
literal = script[len(PREFIX):len(script) - len(SUFFIX)]
command = bytearray()
i = 0
while i < len(literal):
    c = literal[i:i + 1]
    if c == b'"':
        fail(b'syntax error: Expected end of line but found \xe2\x80\x9c"\xe2\x80\x9d. (-2741)')
    if c == b'\\':
        escaped = literal[i + 1:i + 2]
        if escaped not in ESCAPES:
            fail(b'syntax error: Unknown escape. (-2741)')
        command += ESCAPES[escaped]
        i += 2
        continue
    command += c
    i += 1
command = bytes(command)

if os.path.exists(os.path.join(HERE, 'cancel')):
    fail(b'0:%d: execution error: User canceled. (-128)' % len(script))
if os.path.exists(os.path.join(HERE, 'refuse')):
    fail(b'0:%d: execution error: The administrator user name or password was incorrect. (-60005)' % len(script))
hook = os.path.join(HERE, 'prompt-hook')
if os.path.exists(hook):
    subprocess.run(['/bin/sh', hook], cwd=SANDBOX)

record('commands', command)
if os.path.exists(os.path.join(HERE, 'record-only')):
    sys.exit(0)
environment = dict(os.environ)
environment['HOME'] = SANDBOX
done = subprocess.run([b'/bin/sh', b'-c', command], cwd=SANDBOX, env=environment,
                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
if done.returncode != 0:
    fail(b'0:%d: execution error: %s (%d)' % (len(script), done.stderr.strip(), done.returncode))
output = done.stdout
if output.endswith(b'\n'):
    output = output[:-1]
if output:
    sys.stdout.buffer.write(output.replace(b'\n', b'\r') + b'\n')
)PY";

// Splits a log at the 0x1e byte that the fake writes after each entry. A file that readFile cannot
// read gives an empty list, and trailing bytes with no separator after them are left out.
std::vector<std::string> records(const std::string& path) {
    std::string log;
    try {
        log = readFile(path);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> entries;
    std::string current;
    for (const char c : log) {
        if (c == '\x1e') {
            entries.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return entries;
}

}  // namespace

FakeOsascript::FakeOsascript(const std::string& folder, const std::string& sandbox)
    : folder_(folder), path_(folder + "/osascript"), sandbox_(sandbox) {
    std::filesystem::create_directories(folder_);
    // The TrustedToolFolders object is kept as a member, so it lasts exactly as long as the fake.
    trusted_ = std::make_shared<TrustedToolFolders>(std::vector<std::string>{folder_});
    std::filesystem::create_directories(sandbox_);
    // The fake runs as whoever runs the tests (also an unprivileged child): readable by all.
    ::chmod(folder_.c_str(), 0755);
    // The quoted heredoc delimiter stops the shell from expanding anything in the program. exec
    // hands python3's status and streams straight to the caller, and the arguments after "-" reach
    // the program as sys.argv[1:].
    writeShellScript(path_, "exec /usr/bin/python3 - \"$@\" <<'CORVANE_FAKE_OSASCRIPT'\n"
                            "HERE = bytes.fromhex('" + hex(folder_) + "').decode('utf-8', 'surrogateescape')\n"
                            "SANDBOX = bytes.fromhex('" + hex(sandbox_) + "').decode('utf-8', 'surrogateescape')\n" +
                            kProgram + "CORVANE_FAKE_OSASCRIPT");
}

std::vector<std::string> FakeOsascript::scripts() const { return records(folder_ + "/scripts"); }
std::vector<std::string> FakeOsascript::commands() const { return records(folder_ + "/commands"); }

void FakeOsascript::setCancelling(bool cancelling) const {
    const std::string flag = folder_ + "/cancel";
    if (cancelling) {
        // Only the file's existence matters to the fake, so its body is empty.
        writeShellScript(flag, "");
    } else {
        std::filesystem::remove(flag);
    }
}

void FakeOsascript::setRefusing(bool refusing) const {
    const std::string flag = folder_ + "/refuse";
    if (refusing) {
        writeShellScript(flag, "");
    } else {
        std::filesystem::remove(flag);
    }
}

// The hook file stays in place, so it runs on every later call that gets past the cancel and
// refuse checks.
void FakeOsascript::setPromptHook(const std::string& body) const { writeShellScript(folder_ + "/prompt-hook", body); }

void FakeOsascript::setRecordingOnly(bool recordingOnly) const {
    const std::string flag = folder_ + "/record-only";
    if (recordingOnly) {
        writeShellScript(flag, "");
    } else {
        std::filesystem::remove(flag);
    }
}

}  // namespace corvane::testing
