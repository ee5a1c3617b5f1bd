#pragma once
// Uniform types: what kind of content a file or folder holds, told from its name extension
// through our own table (the Mac asks its type registry; Linux has none with the same
// conformance tree). A type has an identifier in the platform's reverse-DNS style and a set of
// conformances ("a PNG is an image and data"); callers ask conformance, never compare
// identifiers.
//
// Files and folders are looked up separately: "pages" names a document as a file and a package
// as a folder, and "app" names nothing as a file. Pure and thread-safe; the table is built once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class UniformType {
public:
    // The conformances a type may have. Each entry of the table lists all of its own (a video
    // is also a movie, audiovisual content and data), so a test is one bit.
    enum class Conformance : std::uint32_t {
        data = 1u << 0,
        directory = 1u << 1,
        content = 1u << 2,
        image = 1u << 3,
        audiovisualContent = 1u << 4,
        movie = 1u << 5,
        video = 1u << 6,
        audio = 1u << 7,
        archive = 1u << 8,
        diskImage = 1u << 9,
        text = 1u << 10,
        plainText = 1u << 11,
        sourceCode = 1u << 12,
        pdf = 1u << 13,
        spreadsheet = 1u << 14,
        presentation = 1u << 15,
        compositeContent = 1u << 16,
        package = 1u << 17,
        bundle = 1u << 18,
        application = 1u << 19,
        applicationBundle = 1u << 20,
    };

    // The type of a regular file with this extension (any letter case, without the dot), or
    // nullopt when the table has none (the file is then plain data to callers that need a type).
    static std::optional<UniformType> forFileExtension(std::string_view extension);
    // The type of a folder with this extension: packages and bundles ("app", "photoslibrary",
    // "rtfd" …), or nullopt for an ordinary folder.
    static std::optional<UniformType> forDirectoryExtension(std::string_view extension);

    // Generic types: any file's bytes, and an ordinary folder.
    static UniformType data();
    static UniformType folder();

    // The content type of the item at `path` from its last component's extension: a folder's
    // package or bundle type, else folder(); a file's type, else data(). Never touches the disk.
    static UniformType contentType(std::string_view path, bool isDirectory);

    // The lowercased extensions of every folder type that conforms to package, sorted: the
    // folders the platform shows as one item and searches do not open. The one list of
    // CloudPackageExtensions (the cloud worker's), which this table takes its packages from.
    static const std::vector<std::string>& packageExtensions();

    const std::string& identifier() const noexcept { return *identifier_; }
    std::uint32_t conformances() const noexcept { return conformances_; }
    bool conformsTo(Conformance conformance) const noexcept {
        return (conformances_ & static_cast<std::uint32_t>(conformance)) != 0;
    }

    bool operator==(const UniformType& other) const noexcept { return identifier() == other.identifier(); }

private:
    UniformType(const std::string* identifier, std::uint32_t conformances)
        : identifier_(identifier), conformances_(conformances) {}
    static UniformType stored(std::size_t index);
    static std::optional<UniformType> lookup(bool directory, std::string_view extension);

    const std::string* identifier_;  // owned by the table, which lives as long as the program
    std::uint32_t conformances_;
};

}  // namespace corvane
