// Runs a fuzz target's entry point once per input, without libFuzzer: each file named on the
// command line, and every regular file under each folder named (in name order, so a failing
// run names the same input each time). The main build links every target with it and ctest
// replays the seeds, so CI compiles the targets with the main compiler and checks that no seed
// crashes or trips a target's own check. Finding new inputs is scripts/fuzz's work (clang).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
        return false;
    }
    // Never a null pointer, even for an empty file (libFuzzer hands none either).
    std::vector<std::uint8_t> input;
    input.reserve(1);
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
        return false;
    }
    // Announced first, so that the input which crashes is the last one printed.
    std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", path.c_str(), input.size());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    std::size_t inputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        std::error_code error;
        if (!std::filesystem::is_directory(given, error)) {
            ok = replayFile(given) && ok;
            inputs += 1;
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (std::filesystem::recursive_directory_iterator it(given, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error)) files.push_back(it->path());
        }
        if (error) {
            std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", given.c_str(), error.message().c_str());
            ok = false;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) ok = replayFile(file) && ok;
        inputs += files.size();
    }
    std::fprintf(stderr, "fuzz replay: %zu inputs\n", inputs);
    // A folder without inputs replays nothing: say so rather than pass.
    return ok && inputs > 0 ? 0 : 1;
}
