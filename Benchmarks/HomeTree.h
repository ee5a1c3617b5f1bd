#pragma once
// A seeded home folder laid out as people's homes are, for the benchmarks of the personal
// searches: loose files at every level (the top of the home, Desktop, Downloads, Documents and
// each of its subfolders), a large ~/Library, projects with their dependencies and Git objects,
// hidden tool folders, a photo library, application bundles, and odd entries: names with
// spaces, accents (composed and decomposed), pattern characters, a leading dash, a newline, bytes
// that are not UTF-8, very long names; empty files, sparse files of 50 MiB and more (where the
// large-file search looks and where it must not), symbolic links (to files, to folders, to a
// parent, dangling), hard links, a FIFO and a folder no one may read.
//
// With `contentBytes` the user's files and the caches hold real bytes (a budget spread over the
// files, most small, a few of several MiB), and a share of them have copies elsewhere: exact
// copies, second names (hard links), files of the same size with the same first and last 64 KiB
// but another middle, and files of the same size with other bytes. Without it every file holds a
// few bytes, so that a tree of hundreds of thousands of names is made in seconds.
//
// Every name, size and byte follows from the seed.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::bench {

struct HomeTreeShape {
    std::uint64_t seed = 1;
    int entries = 175000;           // names in all, about
    std::int64_t contentBytes = 0;  // real bytes over the files (0: a few bytes each)
    double copyShare = 0.1;         // with content: files that get copies (exact, linked, near)
    int largeFiles = 50;            // sparse files of 50 MiB and more, 40 where the user keeps them
    bool oddBytes = true;           // a few names that are not UTF-8
};

struct HomeTreeSummary {
    int entries = 0;
    int folders = 0;
    int files = 0;
    int links = 0;  // symbolic and hard
    std::int64_t bytes = 0;
    int largeWhereSearched = 0;  // sparse large files the large-file search must report
};

class HomeTree {
public:
    static constexpr std::int64_t kLargeFileBytes = 52428800;

    HomeTree(std::string home, HomeTreeShape shape) : home_(std::move(home)), shape_(shape), state_(shape.seed * 2654435761ULL + 7) {}

    HomeTreeSummary build() {
        const int n = shape_.entries;
        const int files = std::max(1, n * 9 / 10);
        // Real bytes per file on average; the draw below spreads them from a few bytes to MiBs.
        meanBytes_ = shape_.contentBytes > 0 ? static_cast<double>(shape_.contentBytes) / files : 0;

        topLevel();
        library(n * 45 / 100);
        projects(n * 22 / 100);
        hiddenTools(n * 8 / 100);
        documents(n * 12 / 100);
        desktopAndDownloads(n * 7 / 100);
        pictures(n * 4 / 100);
        musicAndMovies(n * 2 / 100);
        applications();
        largeFiles();
        oddEntries();
        return summary_;
    }

private:
    // ---- randomness

    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    int below(int bound) { return bound <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    bool chance(double p) { return static_cast<double>(next() % 1000000) < p * 1000000; }
    template <typename T>
    const T& pick(const std::vector<T>& values) {
        return values[static_cast<std::size_t>(below(static_cast<int>(values.size())))];
    }

    // A file size: with content, most files a few KiB, some hundreds of KiB, a few MiBs, scaled
    // so the budget is about spent; without, a few bytes.
    std::int64_t drawSize() {
        if (meanBytes_ <= 0) return 8 + below(56);
        const int kind = below(1000);
        double base = 0;
        if (kind < 700) base = 64 + below(4096);                  // mean ~2 KiB
        else if (kind < 930) base = 4096 + below(200 * 1024);      // mean ~104 KiB
        else if (kind < 995) base = 200 * 1024 + below(3 << 20);   // mean ~1.7 MiB
        else base = (4 << 20) + below(28 << 20);                   // mean ~18 MiB
        constexpr double kMeanOfDraw = 0.7 * 2112 + 0.23 * 106496 + 0.065 * 1775206 + 0.005 * 18874368;
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(base * meanBytes_ / kMeanOfDraw));
    }

    // ---- writing

    std::string path(const std::string& relative) const { return relative.empty() ? home_ : home_ + "/" + relative; }

    // Creates `relative` and its parents (once each).
    void folder(const std::string& relative) {
        if (!madeFolders_.insert(relative).second) return;
        if (relative.empty()) {
            if (::mkdir(home_.c_str(), 0755) == 0) count(true);
            return;
        }
        const std::size_t slash = relative.rfind('/');
        folder(slash == std::string::npos ? std::string() : relative.substr(0, slash));
        if (::mkdir(path(relative).c_str(), 0755) == 0) count(true);
    }
    void parentFolder(const std::string& relative) {
        const std::size_t slash = relative.rfind('/');
        folder(slash == std::string::npos ? std::string() : relative.substr(0, slash));
    }

    void count(bool isFolder) {
        ++summary_.entries;
        if (isFolder) ++summary_.folders;
    }

    void fillContent(std::uint64_t seed, std::int64_t size) {
        buffer_.resize(static_cast<std::size_t>(size));
        std::uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 1;
        std::size_t i = 0;
        for (; i + 8 <= buffer_.size(); i += 8) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            std::memcpy(buffer_.data() + i, &s, 8);
        }
        for (; i < buffer_.size(); ++i) buffer_[i] = static_cast<char>(s >> (i % 8));
    }

    void writeBytes(const std::string& relative, const char* data, std::int64_t size) {
        parentFolder(relative);
        const std::string full = path(relative);
        const int fd = ::open(full.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(full.c_str());
            return;
        }
        std::int64_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(fd, data + done, static_cast<std::size_t>(size - done));
            if (wrote <= 0) {
                std::perror(full.c_str());
                break;
            }
            done += wrote;
        }
        ::close(fd);
        count(false);
        ++summary_.files;
        summary_.bytes += size;
    }

    // A file of `size` bytes whose content follows from `seed`.
    void file(const std::string& relative, std::int64_t size, std::uint64_t seed) {
        fillContent(seed, size);
        writeBytes(relative, buffer_.data(), size);
    }

    // A file with a drawn size and its own content; with content, sometimes copied elsewhere.
    void userFile(const std::string& relative) {
        const std::int64_t size = drawSize();
        const std::uint64_t seed = ++contentSeed_;
        file(relative, size, seed);
        if (meanBytes_ > 0 && chance(shape_.copyShare)) copies_.push_back({relative, size, seed});
    }

    void sparse(const std::string& relative, std::int64_t size) {
        parentFolder(relative);
        const std::string full = path(relative);
        const int fd = ::open(full.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, size) != 0) std::perror(full.c_str());
        if (fd >= 0) {
            // A few real bytes at the start, as a film's header.
            if (::pwrite(fd, "sparse-head", 11, 0) != 11) std::perror(full.c_str());
            ::close(fd);
        }
        count(false);
        ++summary_.files;
    }

    void files(const std::string& folderPath, int count, const std::vector<std::string>& stems,
               const std::vector<std::string>& extensions) {
        folder(folderPath);
        for (int i = 0; i < count; ++i) {
            const std::string name = pick(stems) + " " + std::to_string(i) + "." + pick(extensions);
            userFile(folderPath.empty() ? name : folderPath + "/" + name);
        }
    }

    // ---- the home's parts

    void topLevel() {
        for (const char* name : {".zshrc", ".gitconfig", ".DS_Store", ".CFUserTextEncoding", ".viminfo"})
            userFile(name);
        for (int i = 0; i < 12; ++i) userFile("Note " + std::to_string(i) + ".txt");
        userFile("Screenshot 2024-03-02 at 10.41.07.png");
        userFile("tax-return-2023.pdf");
        userFile("export.csv");
    }

    void library(int budget) {
        int made = 0;
        for (int app = 0; made < budget; ++app) {
            const std::string base = "Library/Caches/com.vendor.app" + std::to_string(app);
            const int n = 20 + below(200);
            files(base + "/Cache.db-wal", n, {"blob", "entry", "f"}, {"bin", "cache", "db"});
            made += n + 2;
            if (app % 3 == 0) {
                const int m = 10 + below(100);
                files("Library/Application Support/App" + std::to_string(app) + "/data", m, {"record", "state"},
                      {"json", "plist", "sqlite"});
                made += m + 2;
            }
            if (app % 5 == 0) {
                const int m = 10 + below(60);
                files("Library/Containers/com.example.c" + std::to_string(app) + "/Data/Library/Caches", m, {"c"},
                      {"bin"});
                made += m + 5;
            }
        }
        for (int i = 0; i < 30; ++i) userFile("Library/Preferences/com.vendor.app" + std::to_string(i) + ".plist");
    }

    void projects(int budget) {
        int made = 0;
        for (int p = 0; made < budget; ++p) {
            const std::string project = "Projects/project-" + std::to_string(p);
            userFile(project + "/README.md");
            userFile(project + "/Makefile");
            userFile(project + "/notes.txt");
            for (int m = 0; m < 8 && made < budget; ++m) {
                const int n = 5 + below(40);
                files(project + "/node_modules/pkg" + std::to_string(m) + "/lib", n, {"index", "util", "mod"},
                      {"js", "ts", "map"});
                made += n + 3;
            }
            for (int s = 0; s < 4; ++s) {
                const int n = 5 + below(30);
                files(project + "/src/module" + std::to_string(s), n, {"file", "view", "model"},
                      {"swift", "cpp", "h", "py", "txt"});
                made += n + 1;
            }
            for (int o = 0; o < 8; ++o) {
                const int n = 3 + below(30);
                files(project + "/.git/objects/" + std::to_string(10 + o), n, {"obj"}, {"pack"});
                made += n + 1;
            }
            const int built = 5 + below(40);
            files(project + "/build/intermediates/classes", built, {"out"}, {"o", "a"});
            files(project + "/target/release", 3, {"lib"}, {"a"});
            made += built + 6;
        }
    }

    void hiddenTools(int budget) {
        int made = 0;
        for (int c = 0; made < budget; ++c) {
            const int n = 20 + below(150);
            files(".npm/_cacache/content-v2/sha512/" + std::to_string(c), n, {"c"}, {"tgz"});
            files(".cache/pip/http/" + std::to_string(c), n / 4, {"h"}, {"bin"});
            made += n + n / 4 + 2;
        }
        files(".vscode/extensions/ms-python", 40, {"ext"}, {"js", "json"});
        files(".Trash", 12, {"old"}, {"pdf", "zip"});
    }

    // Documents: loose files at every level of a tree up to six folders deep.
    void documents(int budget) {
        const std::vector<std::string> stems = {"Relazione", "Fattura", "Contratto", "Preventivo", "Verbale",
                                                "Lettera", "report", "draft", "budget", "Curriculum"};
        const std::vector<std::string> extensions = {"pdf", "docx", "xlsx", "pages", "key", "txt", "rtf", "odt"};
        const std::vector<std::string> folders = {"Lavoro", "Casa", "Scuola", "Archivio", "Clienti", "Viaggi",
                                                  "Banca", "Progetti", "2021", "2022", "2023", "2024"};
        int made = 0;
        std::vector<std::pair<std::string, int>> queue = {{"Documents", 0}};
        for (std::size_t q = 0; q < queue.size() && made < budget; ++q) {
            const auto [here, depth] = queue[q];
            const int loose = 3 + below(25);
            files(here, loose, stems, extensions);
            made += loose;
            const int children = depth >= 6 ? 0 : 1 + below(depth < 2 ? 6 : 4);
            for (int c = 0; c < children; ++c) {
                queue.push_back({here + "/" + pick(folders) + " " + std::to_string(q) + "-" + std::to_string(c),
                                 depth + 1});
                ++made;
            }
        }
    }

    void desktopAndDownloads(int budget) {
        files("Desktop", budget * 3 / 10, {"Screenshot 2024-05-0", "Schermata", "IMG_", "appunti"},
              {"png", "jpg", "txt", "pdf", "mov"});
        files("Downloads", budget * 6 / 10, {"installer", "download", "invoice", "archive", "setup", "photo"},
              {"dmg", "pkg", "zip", "pdf", "jpg", "tar.gz", "7z", "iso"});
        files("Downloads/Telegram Desktop", budget / 10, {"file", "video"}, {"mp4", "jpg", "pdf"});
    }

    void pictures(int budget) {
        files("Pictures/Photos Library.photoslibrary/originals/A", budget / 2, {"IMG_"}, {"heic", "jpeg"});
        for (int y = 0; y < 6; ++y) files("Pictures/Vacanze " + std::to_string(2018 + y), budget / 14, {"DSC", "IMG"}, {"jpg", "png", "raw"});
        files("Pictures", 25, {"wallpaper", "scan"}, {"jpg", "png", "psd"});
    }

    void musicAndMovies(int budget) {
        for (int a = 0; a < 10; ++a)
            files("Music/Music/Media/Artist " + std::to_string(a), budget / 40, {"track"}, {"m4a", "mp3"});
        files("Music/GarageBand", 10, {"song"}, {"band"});
        files("Movies", 15, {"clip", "edit"}, {"mov", "mp4"});
        files("Movies/TV/Media", 10, {"episode"}, {"m4v"});
    }

    void applications() {
        for (const char* app : {"Tool.app", "Editor.app", "Player.app"}) {
            const std::string base = std::string("Applications/") + app + "/Contents";
            files(base + "/MacOS", 2, {"main"}, {"bin"});
            files(base + "/Resources", 30, {"asset"}, {"png", "strings", "icns"});
        }
    }

    void largeFiles() {
        const std::vector<std::string> searched = {
            "Movies/Film %d.mov", "Downloads/big-installer-%d.dmg", "Desktop/recording %d.mov",
            "Documents/Archivio 0-0/dataset-%d.csv", "Documents/backup %d.zip", "holiday-export-%d.mp4",
            "Projects/project-0/data/model-%d.bin", "Pictures/Vacanze 2019/panorama-%d.tif"};
        const std::vector<std::string> notSearched = {
            "Library/Caches/com.vendor.app1/huge-%d.cache", "Projects/project-1/node_modules/pkg1/prebuilt-%d.node",
            ".npm/_cacache/big-%d.tgz", "Pictures/Photos Library.photoslibrary/originals/A/video-%d.mov",
            "Projects/project-2/.git/objects/pack-%d.pack", "Applications/Tool.app/Contents/Resources/data-%d.bin",
            "Music/Music/Media/mix-%d.m4a", "Movies/TV/Media/show-%d.m4v",
            "Projects/project-3/build/intermediates/classes/big-%d.o"};
        const int where = std::max(1, shape_.largeFiles * 4 / 5);
        for (int i = 0; i < shape_.largeFiles; ++i) {
            const bool search = i < where;
            const std::string& pattern = search ? searched[static_cast<std::size_t>(i) % searched.size()]
                                                : notSearched[static_cast<std::size_t>(i) % notSearched.size()];
            char name[256];
            std::snprintf(name, sizeof name, pattern.c_str(), i);
            const std::string relative = name;
            sparse(relative, kLargeFileBytes + (i % 3 == 0 ? 0 : static_cast<std::int64_t>(below(1 << 30))));
            if (search) ++summary_.largeWhereSearched;
        }
        // Just below the threshold, and exactly at it.
        sparse("Downloads/almost.iso", kLargeFileBytes - 1);
        sparse("Downloads/exact.iso", kLargeFileBytes);
        ++summary_.largeWhereSearched;
    }

    void oddEntries() {
        folder("Documents/Strani");
        const std::vector<std::string> names = {
            "  spazi  iniziali.txt", "Café crème.pdf", "Cafe\xCC\x81 decomposto.pdf", "日本語のメモ.txt",
            "emoji 🎉 festa.png", "[bozza] *finale*?.docx", "back\\slash.txt", "-trattino.txt", "#hash.txt",
            "riga\nnuova.txt", std::string(200, 'l') + ".txt", "LİCENSE-İ.txt", "data.JSON", "UPPER.PDF"};
        for (const auto& name : names) userFile("Documents/Strani/" + name);
        if (shape_.oddBytes) {
            userFile("Documents/Strani/latin1-\xE8-vecchio.txt");
            userFile("Downloads/\xFF\xFE-binario.bin");
        }
        userFile("Documents/Strani/vuoto.txt");
        writeBytes("Documents/Strani/vuoto-davvero.txt", "", 0);
        // Links: to a file, to a folder, to a parent (a loop for walkers that follow links),
        // dangling; a second name of a file.
        symlink("Note 1.txt", "link-to-note.txt");
        symlink("Documents", "Desktop/Documents link");
        symlink("..", "Documents/Strani/parent");
        symlink("/nonexistent/target", "Downloads/dangling");
        hardLink("Note 2.txt", "Desktop/Note 2 (second name).txt");
        ::mkfifo(path("Downloads/pipe").c_str(), 0644);
        count(false);
        folder("Documents/Privato");
        userFile("Documents/Privato/segreto.txt");
        ::chmod(path("Documents/Privato").c_str(), 0);

        // Copies of content files, spread over the user's folders.
        const std::vector<std::string> places = {"Desktop", "Downloads", "Documents/Copie", "Pictures/Copie",
                                                 "Documents/Archivio vecchio"};
        for (const auto& place : places) folder(place);
        int n = 0;
        for (const auto& original : copies_) {
            const std::string stem = original.relative.substr(original.relative.rfind('/') + 1);
            const std::string copy = pick(places) + "/copia " + std::to_string(n++) + " " + stem;
            const int kind = below(10);
            if (kind < 6) {
                file(copy, original.size, original.seed);  // an exact copy
                if (kind == 0) file(pick(places) + "/altra copia " + std::to_string(n) + " " + stem, original.size, original.seed);
            } else if (kind < 8) {
                hardLink(original.relative, copy);
            } else if (kind == 8 && original.size > 256 * 1024) {
                // Same size, same first and last 64 KiB, another middle.
                fillContent(original.seed, original.size);
                buffer_[buffer_.size() / 2] = static_cast<char>(buffer_[buffer_.size() / 2] ^ 0x5A);
                writeBytes(copy, buffer_.data(), original.size);
            } else {
                file(copy, original.size, original.seed ^ 0xABCDEF);  // same size, other bytes
            }
        }
    }

    void symlink(const std::string& target, const std::string& relative) {
        parentFolder(relative);
        if (::symlink(target.c_str(), path(relative).c_str()) == 0) {
            count(false);
            ++summary_.links;
        }
    }
    void hardLink(const std::string& existing, const std::string& relative) {
        parentFolder(relative);
        if (::link(path(existing).c_str(), path(relative).c_str()) == 0) {
            count(false);
            ++summary_.links;
        }
    }

    struct Copied {
        std::string relative;
        std::int64_t size = 0;
        std::uint64_t seed = 0;
    };

    std::string home_;
    HomeTreeShape shape_;
    std::uint64_t state_;
    double meanBytes_ = 0;
    std::uint64_t contentSeed_ = 0;
    std::vector<Copied> copies_;
    std::set<std::string> madeFolders_;
    std::string buffer_;
    HomeTreeSummary summary_;
};

// The folder of a leading `--tree=PATH` argument, taken off the arguments; "" without one.
inline std::string takeTreeOption(int& argc, char**& argv) {
    if (argc < 2 || std::string(argv[1]).rfind("--tree=", 0) != 0) return {};
    std::string tree = std::string(argv[1]).substr(7);
    --argc;
    ++argv;
    return tree;
}

// Builds the home folder `home` (created) and says what it holds.
inline HomeTreeSummary buildHomeTree(const std::string& home, const HomeTreeShape& shape) {
    return HomeTree(home, shape).build();
}

}  // namespace corvane::bench
