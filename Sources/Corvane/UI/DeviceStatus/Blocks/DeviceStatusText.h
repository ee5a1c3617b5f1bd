#pragma once
// The small text conversions the device status screens share: a UTF-8 text as a QString, a key
// looked up in the current language as a QString, and RGB palette values as QColors.

#include <string>
#include <string_view>

#include <QColor>
#include <QString>

#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui::deviceText {

inline QString q(const std::string& text) { return QString::fromStdString(text); }
inline QString tr(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }
inline std::string tr(std::string_view key, const std::string& language) { return L10n::tr(key, language); }

}  // namespace corvane::ui::deviceText
