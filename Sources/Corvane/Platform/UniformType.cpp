// The uniform-type table: one row per type with its identifier, conformances and the
// extensions that name it, split into file types and folder types. Lookups lower-case the
// extension (ASCII) and go through two hash maps built on first use.

#include "Corvane/Platform/UniformType.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <unordered_map>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

using C = UniformType::Conformance;

constexpr std::uint32_t bits(std::initializer_list<C> conformances) {
    std::uint32_t value = 0;
    for (const C c : conformances) value |= static_cast<std::uint32_t>(c);
    return value;
}

// Groups of conformances shared by many rows.
constexpr std::uint32_t kDataContent = bits({C::data, C::content});
constexpr std::uint32_t kImage = kDataContent | bits({C::image});
constexpr std::uint32_t kMovie = kDataContent | bits({C::audiovisualContent, C::movie});
constexpr std::uint32_t kVideo = kMovie | bits({C::video});
constexpr std::uint32_t kAudio = kDataContent | bits({C::audiovisualContent, C::audio});
constexpr std::uint32_t kArchive = bits({C::data, C::archive});
constexpr std::uint32_t kDiskImage = bits({C::data, C::diskImage});
constexpr std::uint32_t kText = kDataContent | bits({C::text});
constexpr std::uint32_t kPlainText = kText | bits({C::plainText});
constexpr std::uint32_t kSource = kPlainText | bits({C::sourceCode});
constexpr std::uint32_t kComposite = kDataContent | bits({C::compositeContent});
constexpr std::uint32_t kFolder = bits({C::directory});
constexpr std::uint32_t kPackage = kFolder | bits({C::package});
constexpr std::uint32_t kBundle = kFolder | bits({C::bundle});
constexpr std::uint32_t kPackagedBundle = kPackage | bits({C::bundle});

struct UniformTypeRow {
    const char* identifier;
    std::uint32_t conformances;
    std::initializer_list<const char*> extensions;
};

// Regular files.
const std::initializer_list<UniformTypeRow> kFileTypeRows = {
    {"public.jpeg", kImage, {"jpg", "jpeg", "jpe", "jfif"}},
    {"public.png", kImage, {"png"}},
    {"com.compuserve.gif", kImage, {"gif"}},
    {"public.tiff", kImage, {"tif", "tiff"}},
    {"com.microsoft.bmp", kImage, {"bmp", "dib"}},
    {"public.heic", kImage, {"heic", "heics"}},
    {"public.heif", kImage, {"heif", "hif"}},
    {"org.webmproject.webp", kImage, {"webp"}},
    {"public.avif", kImage, {"avif"}},
    {"public.jpeg-xl", kImage, {"jxl"}},
    {"public.jpeg-2000", kImage, {"jp2", "j2k", "jpf"}},
    {"com.microsoft.ico", kImage, {"ico"}},
    {"com.apple.icns", kImage, {"icns"}},
    {"public.svg-image", kImage, {"svg", "svgz"}},
    {"com.adobe.photoshop-image", kImage, {"psd", "psb"}},
    {"com.truevision.tga-image", kImage, {"tga"}},
    {"com.ilm.openexr-image", kImage, {"exr"}},
    {"public.radiance", kImage, {"hdr"}},
    {"public.pbm", kImage, {"pbm", "pgm", "ppm", "pnm"}},
    {"com.apple.pict", kImage, {"pict", "pct"}},
    {"public.camera-raw-image", kImage,
     {"raw", "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "raf", "pef", "srw",
      "x3f", "erf", "3fr", "mrw", "rwl"}},

    {"com.apple.quicktime-movie", kMovie, {"mov", "qt"}},
    {"public.mpeg-4", kMovie, {"mp4", "mp4v"}},
    {"com.apple.m4v-video", kVideo, {"m4v"}},
    {"public.avi", kVideo, {"avi", "vfw"}},
    {"org.matroska.mkv", kVideo, {"mkv"}},
    {"org.webmproject.webm", kVideo, {"webm"}},
    {"com.microsoft.windows-media-wmv", kVideo, {"wmv"}},
    {"com.adobe.flash.video", kVideo, {"flv", "f4v"}},
    {"public.mpeg", kMovie, {"mpg", "mpeg", "m1v", "m2v", "vob"}},
    {"public.mpeg-2-transport-stream", kVideo, {"m2ts", "mts", "ts"}},
    {"public.3gpp", kMovie, {"3gp", "3gpp"}},
    {"public.3gpp2", kMovie, {"3g2", "3gp2"}},
    {"org.xiph.ogv", kVideo, {"ogv"}},
    {"public.dv-movie", kVideo, {"dv", "dif"}},
    {"org.smpte.mxf", kVideo, {"mxf"}},

    {"public.mp3", kAudio, {"mp3"}},
    {"public.mpeg-4-audio", kAudio, {"m4a", "m4b", "m4p"}},
    {"public.aac-audio", kAudio, {"aac", "adts"}},
    {"com.microsoft.waveform-audio", kAudio, {"wav", "wave"}},
    {"public.aiff-audio", kAudio, {"aif", "aiff", "aifc"}},
    {"org.xiph.flac", kAudio, {"flac"}},
    {"org.xiph.ogg-audio", kAudio, {"ogg", "oga", "opus"}},
    {"com.apple.coreaudio-format", kAudio, {"caf"}},
    {"com.microsoft.windows-media-wma", kAudio, {"wma"}},
    {"public.midi-audio", kAudio, {"mid", "midi"}},
    {"org.3gpp.adaptive-multi-rate-audio", kAudio, {"amr"}},

    {"public.zip-archive", kArchive, {"zip"}},
    {"org.gnu.gnu-zip-archive", kArchive, {"gz", "gzip", "z"}},
    {"org.gnu.gnu-zip-tar-archive", kArchive, {"tgz"}},
    {"public.bzip2-archive", kArchive, {"bz2", "bzip2"}},
    {"public.tar-bzip2-archive", kArchive, {"tbz", "tbz2"}},
    {"org.tukaani.xz-archive", kArchive, {"xz", "txz"}},
    {"org.tukaani.lzma-archive", kArchive, {"lzma", "lz"}},
    {"com.facebook.zstandard-archive", kArchive, {"zst", "zstd"}},
    {"org.7-zip.7-zip-archive", kArchive, {"7z"}},
    {"com.rarlab.rar-archive", kArchive, {"rar"}},
    {"public.tar-archive", kArchive, {"tar"}},
    {"com.apple.xip-archive", kArchive, {"xip"}},
    {"public.cpio-archive", kArchive, {"cpio"}},
    {"com.sun.java-archive", kArchive, {"jar", "war", "ear"}},
    {"com.microsoft.cab", kArchive, {"cab"}},
    {"com.stuffit.archive.sit", kArchive, {"sit", "sitx"}},
    {"com.apple.installer-package-archive", kArchive, {"pkg", "mpkg"}},

    {"com.apple.disk-image-udif", kDiskImage, {"dmg", "smi"}},
    {"public.iso-image", kDiskImage, {"iso", "cdr", "toast"}},
    {"public.disk-image", kDiskImage, {"img"}},
    {"com.apple.disk-image-sparse", kDiskImage, {"sparseimage"}},

    {"public.plain-text", kPlainText, {"txt", "text", "log"}},
    {"net.daringfireball.markdown", kPlainText, {"md", "markdown", "mdown"}},
    {"public.comma-separated-values-text", kPlainText, {"csv"}},
    {"public.tab-separated-values-text", kPlainText, {"tsv"}},
    {"public.rtf", kText, {"rtf"}},
    {"public.html", kText, {"html", "htm", "xhtml"}},
    {"public.xml", kText, {"xml", "xsd", "xsl", "xslt"}},
    {"public.json", kText, {"json"}},
    {"public.yaml", kPlainText, {"yaml", "yml"}},
    {"public.css", kPlainText, {"css", "scss"}},
    {"public.shell-script", kSource, {"sh", "bash", "zsh", "command"}},
    {"public.c-source", kSource, {"c"}},
    {"public.c-header", kSource, {"h", "hpp", "hh", "hxx", "h++", "pch"}},
    {"public.c-plus-plus-source", kSource, {"cpp", "cc", "cxx", "c++"}},
    {"public.objective-c-source", kSource, {"m", "mm"}},
    {"public.swift-source", kSource, {"swift"}},
    {"public.python-script", kSource, {"py"}},
    {"public.ruby-script", kSource, {"rb"}},
    {"public.perl-script", kSource, {"pl", "pm"}},
    {"public.php-script", kSource, {"php"}},
    {"com.netscape.javascript-source", kSource, {"js", "mjs", "cjs"}},
    {"com.sun.java-source", kSource, {"java"}},
    {"public.go-source", kSource, {"go"}},
    {"public.rust-source", kSource, {"rs"}},
    {"public.sql", kSource, {"sql"}},

    {"com.adobe.pdf", kComposite | bits({C::pdf}), {"pdf"}},
    {"com.microsoft.word.doc", kComposite, {"doc", "dot"}},
    {"org.openxmlformats.wordprocessingml.document", kComposite, {"docx", "dotx"}},
    {"org.oasis-open.opendocument.text", kComposite, {"odt"}},
    {"com.apple.iwork.pages.sffpages", kComposite, {"pages"}},
    {"org.idpf.epub-container", kComposite, {"epub"}},
    {"com.microsoft.excel.xls", kComposite | bits({C::spreadsheet}), {"xls", "xlt"}},
    {"org.openxmlformats.spreadsheetml.sheet", kComposite | bits({C::spreadsheet}), {"xlsx", "xlsm"}},
    {"org.oasis-open.opendocument.spreadsheet", kComposite | bits({C::spreadsheet}), {"ods"}},
    {"com.apple.iwork.numbers.sffnumbers", kComposite | bits({C::spreadsheet}), {"numbers"}},
    {"com.microsoft.powerpoint.ppt", kComposite | bits({C::presentation}), {"ppt", "pps"}},
    {"org.openxmlformats.presentationml.presentation", kComposite | bits({C::presentation}), {"pptx", "ppsx"}},
    {"org.oasis-open.opendocument.presentation", kComposite | bits({C::presentation}), {"odp"}},
    {"com.apple.iwork.keynote.sffkey", kComposite | bits({C::presentation}), {"key"}},
};

// Folders with a type of their own: packages (shown and handled as one item), bundles
// (structured folders of code and resources) and both.
const std::initializer_list<UniformTypeRow> kDirectoryTypeRows = {
    {"com.apple.application-bundle",
     kPackagedBundle | bits({C::application, C::applicationBundle}), {"app"}},
    {"com.apple.framework", kBundle, {"framework"}},
    {"com.apple.application-and-system-extension", kPackagedBundle, {"appex"}},
    {"com.apple.plugin", kPackagedBundle, {"plugin", "bundle", "component", "vst", "vst3", "qlgenerator",
                                           "mdimporter", "saver", "prefpane", "kext", "xpc"}},
    {"com.apple.photos.library", kPackage, {"photoslibrary", "photolibrary", "aplibrary", "migratedphotolibrary"}},
    {"com.apple.imovie.library", kPackage, {"imovielibrary"}},
    {"com.apple.imovie.theater", kPackage, {"theater"}},
    {"com.apple.music.library", kPackage, {"musiclibrary", "tvlibrary"}},
    {"com.apple.finalcutpro.library", kPackage, {"fcpbundle"}},
    {"com.apple.logic.project", kPackage, {"logicx", "band"}},
    {"com.apple.rtfd", kPackage | bits({C::content, C::text, C::compositeContent}), {"rtfd"}},
    {"com.apple.iwork.pages.pages", kPackage | bits({C::content, C::compositeContent}), {"pages"}},
    {"com.apple.iwork.numbers.numbers", kPackage | bits({C::content, C::compositeContent, C::spreadsheet}),
     {"numbers"}},
    {"com.apple.iwork.keynote.key", kPackage | bits({C::content, C::compositeContent, C::presentation}), {"key"}},
    {"com.apple.xcode.project", kPackage, {"xcodeproj", "xcworkspace", "playground"}},
    {"com.apple.applescript.script-bundle", kPackagedBundle, {"scptd"}},
    {"com.apple.disk-image-sparsebundle", kPackage | bits({C::diskImage}), {"sparsebundle"}},
    {"com.apple.safari.download", kPackage, {"download"}},
};

char lowerASCII(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowercasedExtension(std::string_view extension) {
    std::string lowered(extension);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerASCII);
    return lowered;
}

struct UniformTypeTable {
    struct Stored {
        std::unique_ptr<std::string> identifier;
        std::uint32_t conformances = 0;
    };
    std::vector<Stored> stored;
    std::unordered_map<std::string, std::size_t> files;
    std::unordered_map<std::string, std::size_t> directories;
    std::vector<std::string> packageExtensions;
    std::size_t dataIndex = 0;
    std::size_t folderIndex = 0;

    UniformTypeTable() {
        dataIndex = add("public.data", bits({C::data}));
        folderIndex = add("public.folder", kFolder);
        for (const auto& row : kFileTypeRows) {
            const std::size_t index = add(row.identifier, row.conformances);
            for (const char* extension : row.extensions) files.emplace(extension, index);
        }
        for (const auto& row : kDirectoryTypeRows) {
            const std::size_t index = add(row.identifier, row.conformances);
            for (const char* extension : row.extensions) {
                directories.emplace(extension, index);
                if (row.conformances & static_cast<std::uint32_t>(C::package)) packageExtensions.emplace_back(extension);
            }
        }
        std::sort(packageExtensions.begin(), packageExtensions.end());
    }

    std::size_t add(const char* identifier, std::uint32_t conformances) {
        stored.push_back({std::make_unique<std::string>(identifier), conformances});
        return stored.size() - 1;
    }

    static const UniformTypeTable& shared() {
        static const UniformTypeTable table;
        return table;
    }
};

}  // namespace

UniformType UniformType::stored(std::size_t index) {
    const auto& entry = UniformTypeTable::shared().stored[index];
    return UniformType(entry.identifier.get(), entry.conformances);
}

std::optional<UniformType> UniformType::lookup(bool directory, std::string_view extension) {
    const auto& table = UniformTypeTable::shared();
    const auto& types = directory ? table.directories : table.files;
    const auto found = types.find(lowercasedExtension(extension));
    if (found == types.end()) return std::nullopt;
    return stored(found->second);
}

std::optional<UniformType> UniformType::forFileExtension(std::string_view extension) { return lookup(false, extension); }

std::optional<UniformType> UniformType::forDirectoryExtension(std::string_view extension) {
    return lookup(true, extension);
}

UniformType UniformType::data() { return stored(UniformTypeTable::shared().dataIndex); }

UniformType UniformType::folder() { return stored(UniformTypeTable::shared().folderIndex); }

UniformType UniformType::contentType(std::string_view path, bool isDirectory) {
    const std::string extension = PathUtilities::pathExtension(path);
    if (isDirectory) return forDirectoryExtension(extension).value_or(folder());
    return forFileExtension(extension).value_or(data());
}

const std::vector<std::string>& UniformType::packageExtensions() {
    return UniformTypeTable::shared().packageExtensions;
}

}  // namespace corvane
