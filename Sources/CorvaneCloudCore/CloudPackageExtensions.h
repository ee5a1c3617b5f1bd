#pragma once
// Which directories the cloud scan presents as one document (a package), by extension: the
// stand-in for the system's package type table. Application, plug-in and library bundles, media
// libraries, and document packages (Pages, Numbers, Keynote, RTFD …). Pure text; thread-safe.

#include <string_view>

namespace corvane::CloudPackageExtensions {

// True when the name's extension (after the last ".", not a leading one) names a package type,
// compared without regard to ASCII case: "Report.PAGES" yes, ".pages" and "pages" no.
bool isPackageName(std::string_view name) noexcept;

}  // namespace corvane::CloudPackageExtensions
