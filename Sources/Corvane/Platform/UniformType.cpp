// The uniform-type table: one row per type with its identifier, conformances and the
// extensions that name it, split into file types and folder types. Lookups lower-case the
// extension (ASCII) and go through two hash maps built on first use.

#include "Corvane/Platform/UniformType.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <unordered_map>

#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneCloudCore/CloudPackageExtensions.h"

namespace corvane {

namespace {

using UTConformance = UniformType::Conformance;

// ORs the bit of each listed conformance into one mask; being constexpr, every constant below is
// folded at compile time. An empty list gives 0, and {data, content} gives 1 | 4 = 5.
constexpr std::uint32_t typeBits(std::initializer_list<UTConformance> conformances) {
    std::uint32_t value = 0;
    for (const UTConformance c : conformances) value |= static_cast<std::uint32_t>(c);
    return value;
}

// Groups of conformances shared by many rows.
constexpr std::uint32_t kTypeDataContent = typeBits({UTConformance::data, UTConformance::content});
// Each group adds its own bits to a smaller group, so a row inherits every conformance of the
// groups beneath it: kTypeImage is 5 | 8 = 13.
constexpr std::uint32_t kTypeImage = kTypeDataContent | typeBits({UTConformance::image});
constexpr std::uint32_t kTypeMovie =
    kTypeDataContent | typeBits({UTConformance::audiovisualContent, UTConformance::movie});
// Video extends movie rather than data and content directly, so a video row also answers yes to
// movie, audiovisualContent, data and content; conformsTo tests one bit and never walks a
// hierarchy.
constexpr std::uint32_t kTypeVideo = kTypeMovie | typeBits({UTConformance::video});
constexpr std::uint32_t kTypeAudio =
    kTypeDataContent | typeBits({UTConformance::audiovisualContent, UTConformance::audio});
constexpr std::uint32_t kTypeArchive = typeBits({UTConformance::data, UTConformance::archive});
constexpr std::uint32_t kTypeDiskImage = typeBits({UTConformance::data, UTConformance::diskImage});
constexpr std::uint32_t kTypeText = kTypeDataContent | typeBits({UTConformance::text});
constexpr std::uint32_t kTypePlainText = kTypeText | typeBits({UTConformance::plainText});
// Source code stacks on plain text, which stacks on text, so a .py file conforms to sourceCode,
// plainText, text, content and data.
constexpr std::uint32_t kTypeSource = kTypePlainText | typeBits({UTConformance::sourceCode});
constexpr std::uint32_t kTypeComposite = kTypeDataContent | typeBits({UTConformance::compositeContent});
// The folder groups hold directory and never data, and no folder row below adds data, so a folder
// type differs from every file type by its bits alone.
constexpr std::uint32_t kTypeFolder = typeBits({UTConformance::directory});
// No row uses this: the constructor adds it per extension when
// CloudPackageExtensions::isPackageExtension says so, and to the generic package entry.
constexpr std::uint32_t kTypePackageBit = typeBits({UTConformance::package});
// A bundle is a folder with the bundle bit; the application row adds application and
// applicationBundle on top.
constexpr std::uint32_t kTypeBundle = kTypeFolder | typeBits({UTConformance::bundle});

// One static row of the tables below; every extension it lists maps to the same identifier and
// conformance mask, except that folder rows may split by package bit in the constructor.
struct UniformTypeRow {
    const char* identifier;
    std::uint32_t conformances;
    // Keys are taken exactly as written while lookups lower-case their input, so an extension
    // written here with an upper-case letter could never be found.
    std::initializer_list<const char*> extensions;
};

// Regular files.
const std::initializer_list<UniformTypeRow> kFileTypeRows = {
    {"public.jpeg", kTypeImage, {"jpg", "jpeg", "jpe", "jfif"}},
    {"public.png", kTypeImage, {"png"}},
    {"com.compuserve.gif", kTypeImage, {"gif"}},
    {"public.tiff", kTypeImage, {"tif", "tiff"}},
    {"com.microsoft.bmp", kTypeImage, {"bmp", "dib"}},
    {"public.heic", kTypeImage, {"heic", "heics"}},
    {"public.heif", kTypeImage, {"heif", "hif"}},
    {"org.webmproject.webp", kTypeImage, {"webp"}},
    {"public.avif", kTypeImage, {"avif"}},
    {"public.jpeg-xl", kTypeImage, {"jxl"}},
    {"public.jpeg-2000", kTypeImage, {"jp2", "j2k", "jpf"}},
    {"com.microsoft.ico", kTypeImage, {"ico"}},
    {"com.apple.icns", kTypeImage, {"icns"}},
    {"public.svg-image", kTypeImage, {"svg", "svgz"}},
    {"com.adobe.photoshop-image", kTypeImage, {"psd", "psb"}},
    {"com.truevision.tga-image", kTypeImage, {"tga"}},
    {"com.ilm.openexr-image", kTypeImage, {"exr"}},
    {"public.radiance", kTypeImage, {"hdr"}},
    {"public.pbm", kTypeImage, {"pbm", "pgm", "ppm", "pnm"}},
    {"com.apple.pict", kTypeImage, {"pict", "pct"}},
    {"public.camera-raw-image", kTypeImage, {"raw", "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
                                             "orf", "rw2", "raf", "pef", "srw", "x3f", "erf", "3fr", "mrw", "rwl"}},

    {"com.apple.quicktime-movie", kTypeMovie, {"mov", "qt"}},
    {"public.mpeg-4", kTypeMovie, {"mp4", "mp4v"}},
    {"com.apple.m4v-video", kTypeVideo, {"m4v"}},
    {"public.avi", kTypeVideo, {"avi", "vfw"}},
    {"org.matroska.mkv", kTypeVideo, {"mkv"}},
    {"org.webmproject.webm", kTypeVideo, {"webm"}},
    {"com.microsoft.windows-media-wmv", kTypeVideo, {"wmv"}},
    {"com.adobe.flash.video", kTypeVideo, {"flv", "f4v"}},
    {"public.mpeg", kTypeMovie, {"mpg", "mpeg", "m1v", "m2v", "vob"}},
    {"public.mpeg-2-transport-stream", kTypeVideo, {"m2ts", "mts", "ts"}},
    {"public.3gpp", kTypeMovie, {"3gp", "3gpp"}},
    {"public.3gpp2", kTypeMovie, {"3g2", "3gp2"}},
    {"org.xiph.ogv", kTypeVideo, {"ogv"}},
    {"public.dv-movie", kTypeVideo, {"dv", "dif"}},
    {"org.smpte.mxf", kTypeVideo, {"mxf"}},

    {"public.mp3", kTypeAudio, {"mp3"}},
    {"public.mpeg-4-audio", kTypeAudio, {"m4a", "m4b", "m4p"}},
    {"public.aac-audio", kTypeAudio, {"aac", "adts"}},
    {"com.microsoft.waveform-audio", kTypeAudio, {"wav", "wave"}},
    {"public.aiff-audio", kTypeAudio, {"aif", "aiff", "aifc"}},
    {"org.xiph.flac", kTypeAudio, {"flac"}},
    {"org.xiph.ogg-audio", kTypeAudio, {"ogg", "oga", "opus"}},
    {"com.apple.coreaudio-format", kTypeAudio, {"caf"}},
    {"com.microsoft.windows-media-wma", kTypeAudio, {"wma"}},
    {"public.midi-audio", kTypeAudio, {"mid", "midi"}},
    {"org.3gpp.adaptive-multi-rate-audio", kTypeAudio, {"amr"}},

    {"public.zip-archive", kTypeArchive, {"zip"}},
    {"org.gnu.gnu-zip-archive", kTypeArchive, {"gz", "gzip", "z"}},
    {"org.gnu.gnu-zip-tar-archive", kTypeArchive, {"tgz"}},
    {"public.bzip2-archive", kTypeArchive, {"bz2", "bzip2"}},
    {"public.tar-bzip2-archive", kTypeArchive, {"tbz", "tbz2"}},
    {"org.tukaani.xz-archive", kTypeArchive, {"xz", "txz"}},
    {"org.tukaani.lzma-archive", kTypeArchive, {"lzma", "lz"}},
    {"com.facebook.zstandard-archive", kTypeArchive, {"zst", "zstd"}},
    {"org.7-zip.7-zip-archive", kTypeArchive, {"7z"}},
    {"com.rarlab.rar-archive", kTypeArchive, {"rar"}},
    {"public.tar-archive", kTypeArchive, {"tar"}},
    {"com.apple.xip-archive", kTypeArchive, {"xip"}},
    {"public.cpio-archive", kTypeArchive, {"cpio"}},
    {"com.sun.java-archive", kTypeArchive, {"jar", "war", "ear"}},
    {"com.microsoft.cab", kTypeArchive, {"cab"}},
    {"com.stuffit.archive.sit", kTypeArchive, {"sit", "sitx"}},
    {"com.apple.installer-package-archive", kTypeArchive, {"pkg", "mpkg"}},

    {"com.apple.disk-image-udif", kTypeDiskImage, {"dmg", "smi"}},
    {"public.iso-image", kTypeDiskImage, {"iso", "cdr", "toast"}},
    {"public.disk-image", kTypeDiskImage, {"img"}},
    {"com.apple.disk-image-sparse", kTypeDiskImage, {"sparseimage"}},

    {"public.plain-text", kTypePlainText, {"txt", "text", "log"}},
    {"net.daringfireball.markdown", kTypePlainText, {"md", "markdown", "mdown"}},
    {"public.comma-separated-values-text", kTypePlainText, {"csv"}},
    {"public.tab-separated-values-text", kTypePlainText, {"tsv"}},
    {"public.rtf", kTypeText, {"rtf"}},
    {"public.html", kTypeText, {"html", "htm", "xhtml"}},
    {"public.xml", kTypeText, {"xml", "xsd", "xsl", "xslt"}},
    {"public.json", kTypeText, {"json"}},
    {"public.yaml", kTypePlainText, {"yaml", "yml"}},
    {"public.css", kTypePlainText, {"css", "scss"}},
    {"public.shell-script", kTypeSource, {"sh", "bash", "zsh", "command"}},
    {"public.c-source", kTypeSource, {"c"}},
    {"public.c-header", kTypeSource, {"h", "hpp", "hh", "hxx", "h++", "pch"}},
    {"public.c-plus-plus-source", kTypeSource, {"cpp", "cc", "cxx", "c++"}},
    {"public.objective-c-source", kTypeSource, {"m", "mm"}},
    {"public.swift-source", kTypeSource, {"swift"}},
    {"public.python-script", kTypeSource, {"py"}},
    {"public.ruby-script", kTypeSource, {"rb"}},
    {"public.perl-script", kTypeSource, {"pl", "pm"}},
    {"public.php-script", kTypeSource, {"php"}},
    {"com.netscape.javascript-source", kTypeSource, {"js", "mjs", "cjs"}},
    {"com.sun.java-source", kTypeSource, {"java"}},
    {"public.go-source", kTypeSource, {"go"}},
    {"public.rust-source", kTypeSource, {"rs"}},
    {"public.sql", kTypeSource, {"sql"}},

    {"com.adobe.pdf", kTypeComposite | typeBits({UTConformance::pdf}), {"pdf"}},
    {"com.microsoft.word.doc", kTypeComposite, {"doc", "dot"}},
    {"org.openxmlformats.wordprocessingml.document", kTypeComposite, {"docx", "dotx"}},
    {"org.oasis-open.opendocument.text", kTypeComposite, {"odt"}},
    {"com.apple.iwork.pages.sffpages", kTypeComposite, {"pages"}},
    {"org.idpf.epub-container", kTypeComposite, {"epub"}},
    {"com.microsoft.excel.xls", kTypeComposite | typeBits({UTConformance::spreadsheet}), {"xls", "xlt"}},
    {"org.openxmlformats.spreadsheetml.sheet",
     kTypeComposite | typeBits({UTConformance::spreadsheet}),
     {"xlsx", "xlsm"}},
    {"org.oasis-open.opendocument.spreadsheet", kTypeComposite | typeBits({UTConformance::spreadsheet}), {"ods"}},
    {"com.apple.iwork.numbers.sffnumbers", kTypeComposite | typeBits({UTConformance::spreadsheet}), {"numbers"}},
    {"com.microsoft.powerpoint.ppt", kTypeComposite | typeBits({UTConformance::presentation}), {"ppt", "pps"}},
    {"org.openxmlformats.presentationml.presentation",
     kTypeComposite | typeBits({UTConformance::presentation}),
     {"pptx", "ppsx"}},
    {"org.oasis-open.opendocument.presentation", kTypeComposite | typeBits({UTConformance::presentation}), {"odp"}},
    {"com.apple.iwork.keynote.sffkey", kTypeComposite | typeBits({UTConformance::presentation}), {"key"}},
};

// Folders with a type of their own: bundles (structured folders of code and resources) and
// document folders. Which of them are packages (shown and handled as one item) is not said
// here: the package list of CloudPackageExtensions decides, extension by extension, and a
// package extension without a row of its own is a generic package.
const std::initializer_list<UniformTypeRow> kDirectoryTypeRows = {
    {"com.apple.application-bundle",
     kTypeBundle | typeBits({UTConformance::application, UTConformance::applicationBundle}),
     {"app"}},
    {"com.apple.framework", kTypeBundle, {"framework"}},
    {"com.apple.application-and-system-extension", kTypeBundle, {"appex"}},
    {"com.apple.plugin",
     kTypeBundle,
     {"plugin", "bundle", "component", "vst", "vst3", "qlgenerator", "mdimporter", "saver", "prefpane", "kext", "xpc"}},
    {"com.apple.photos.library", kTypeFolder, {"photoslibrary", "photolibrary", "aplibrary", "migratedphotolibrary"}},
    {"com.apple.imovie.library", kTypeFolder, {"imovielibrary"}},
    {"com.apple.imovie.theater", kTypeFolder, {"theater"}},
    {"com.apple.music.library", kTypeFolder, {"musiclibrary", "tvlibrary"}},
    {"com.apple.finalcutpro.library", kTypeFolder, {"fcpbundle"}},
    {"com.apple.logic.project", kTypeFolder, {"logicx", "band"}},
    {"com.apple.rtfd",
     kTypeFolder | typeBits({UTConformance::content, UTConformance::text, UTConformance::compositeContent}),
     {"rtfd"}},
    {"com.apple.iwork.pages.pages",
     kTypeFolder | typeBits({UTConformance::content, UTConformance::compositeContent}),
     {"pages"}},
    {"com.apple.iwork.numbers.numbers",
     kTypeFolder | typeBits({UTConformance::content, UTConformance::compositeContent, UTConformance::spreadsheet}),
     {"numbers"}},
    {"com.apple.iwork.keynote.key",
     kTypeFolder | typeBits({UTConformance::content, UTConformance::compositeContent, UTConformance::presentation}),
     {"key"}},
    {"com.apple.xcode.project", kTypeFolder, {"xcodeproj", "xcworkspace", "playground"}},
    {"com.apple.xcode.archive", kTypeFolder, {"xcarchive"}},
    {"com.apple.xcode.docset", kTypeFolder, {"docset"}},
    {"com.apple.applescript.script-bundle", kTypeBundle, {"scptd"}},
    {"com.apple.installer-package", kTypeFolder, {"pkg", "mpkg"}},
    {"com.apple.disk-image-sparsebundle", kTypeFolder | typeBits({UTConformance::diskImage}), {"sparsebundle"}},
    {"com.apple.safari.download", kTypeFolder, {"download"}},
};

// Folds only ASCII A to Z, independent of locale; any other byte, including each byte of a UTF-8
// sequence, passes through unchanged, so "JPG" becomes "jpg" but non-ASCII letters keep their
// case.
char lowerTypeExtensionChar(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies the view into an owned string and lowers it in place, giving the key form used by both
// hash maps.
std::string lowercasedTypeExtension(std::string_view extension) {
    std::string lowered(extension);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerTypeExtensionChar);
    return lowered;
}

// Owns every type entry and the two extension maps; built once by shared() and only read
// afterward, which is what lets lookups run from any thread without a lock.
struct UniformTypeTable {
    struct Stored {
        // Held through unique_ptr so the string keeps its address when the vector grows: each
        // UniformType handed out keeps a raw pointer to it.
        std::unique_ptr<std::string> identifier;
        std::uint32_t conformances = 0;
    };
    std::vector<Stored> stored;
    // Lower-cased extension to index in stored, one map for regular files and one for folders,
    // since the same extension can name a different type in each.
    std::unordered_map<std::string, std::size_t> files;
    std::unordered_map<std::string, std::size_t> directories;
    // Every extension of CloudPackageExtensions::kPackageExtensions, copied in that list's order,
    // whether or not a folder row names it.
    std::vector<std::string> packageExtensions;
    std::size_t dataIndex = 0;
    std::size_t folderIndex = 0;

    // Order matters: public.data is added first so it holds index 0, which the generic-package
    // code below uses as its not-yet-added marker; public.folder follows at index 1.
    UniformTypeTable() {
        dataIndex = add("public.data", typeBits({UTConformance::data}));
        folderIndex = add("public.folder", kTypeFolder);
        for (const auto& row : kFileTypeRows) {
            const std::size_t index = add(row.identifier, row.conformances);
            // emplace leaves an existing key alone, so if two file rows list one extension the
            // earlier row keeps it.
            for (const char* extension : row.extensions) files.emplace(extension, index);
        }
        // Should a row's extensions differ in being packages, the row yields two entries sharing
        // one identifier: package extensions get the row's bits plus the package bit, the others
        // the row's bits alone.
        for (const auto& row : kDirectoryTypeRows) {
            // Rows list their extensions alike (all packages or none); each distinct set of
            // conformances is stored once.
            std::unordered_map<std::uint32_t, std::size_t> stored;
            // The local map shadows the member vector of the same name; add() still appends to the
            // member.
            for (const char* extension : row.extensions) {
                const std::uint32_t bits =
                    row.conformances | (CloudPackageExtensions::isPackageExtension(extension) ? kTypePackageBit : 0u);
                auto found = stored.find(bits);
                // Example: a row with extensions a and b where only a is a package stores
                // row|package for a and the plain row bits for b; a third package extension in the
                // same row would reuse a's index.
                if (found == stored.end()) found = stored.emplace(bits, add(row.identifier, bits)).first;
                // If an earlier folder row already claimed this extension, this row's entry is
                // still stored but cannot be reached through it.
                directories.emplace(extension, found->second);
            }
        }
        // Zero means no generic entry yet; it cannot clash with a real index because public.data
        // already holds 0.
        std::size_t genericPackage = 0;
        for (const std::string_view extension : CloudPackageExtensions::kPackageExtensions) {
            packageExtensions.emplace_back(extension);
            // An extension a folder row already maps keeps that row's type; only the rest fall to
            // the generic package.
            if (directories.count(packageExtensions.back()) != 0) continue;
            // Added on the first extension that needs it, so the entry exists only when at least
            // one package extension has no row, and all such extensions share it.
            if (genericPackage == 0) genericPackage = add("com.apple.package", kTypeFolder | kTypePackageBit);
            directories.emplace(packageExtensions.back(), genericPackage);
        }
    }

    // Appends an entry and returns its index; entries are never removed or reordered, so an index
    // stays valid for the table's life.
    std::size_t add(const char* identifier, std::uint32_t conformances) {
        stored.push_back({std::make_unique<std::string>(identifier), conformances});
        return stored.size() - 1;
    }

    // A function-local static is built once on first call, with concurrent first callers waiting
    // for it, and lives until the program ends, so the pointers UniformType holds stay valid.
    static const UniformTypeTable& shared() {
        static const UniformTypeTable table;
        return table;
    }
};

}  // namespace

// Does no bounds check: every index passed here comes from the table's own maps or its data and
// folder indices. The result points at the table's string rather than copying it.
UniformType UniformType::stored(std::size_t index) {
    const auto& entry = UniformTypeTable::shared().stored[index];
    return UniformType(entry.identifier.get(), entry.conformances);
}

// Selects the map by kind, then searches for the lower-cased extension; a miss yields nullopt
// rather than a fallback, which contentType supplies.
std::optional<UniformType> UniformType::lookup(bool directory, std::string_view extension) {
    const auto& table = UniformTypeTable::shared();
    const auto& types = directory ? table.directories : table.files;
    const auto found = types.find(lowercasedTypeExtension(extension));
    if (found == types.end()) return std::nullopt;
    return stored(found->second);
}

std::optional<UniformType> UniformType::forFileExtension(std::string_view extension) {
    return lookup(false, extension);
}

std::optional<UniformType> UniformType::forDirectoryExtension(std::string_view extension) {
    return lookup(true, extension);
}

UniformType UniformType::data() { return stored(UniformTypeTable::shared().dataIndex); }

UniformType UniformType::folder() { return stored(UniformTypeTable::shared().folderIndex); }

// Example: a folder whose extension is "APP" lowers to "app" and gets the application bundle type,
// while one whose extension no folder row or package list names gets folder(); a file with "JPG"
// gets public.jpeg, an unknown one data().
UniformType UniformType::contentType(std::string_view path, bool isDirectory) {
    const std::string extension = PathUtilities::pathExtension(path);
    if (isDirectory) return forDirectoryExtension(extension).value_or(folder());
    return forFileExtension(extension).value_or(data());
}

// Returns a reference into the shared table, valid for the whole program and unchanged after the
// table is built.
const std::vector<std::string>& UniformType::packageExtensions() {
    return UniformTypeTable::shared().packageExtensions;
}

}  // namespace corvane
