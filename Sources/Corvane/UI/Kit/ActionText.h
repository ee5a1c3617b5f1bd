#pragma once
// Texts of menu items, menu titles and standard buttons. Main thread only.

#include <QString>

namespace corvane::ui {

// `text` shown as written: Qt reads "&" in those as the mark of a keyboard mnemonic
// ("Diagnostics & Crashes" would show "Diagnostics _Crashes"), so every "&" is doubled.
QString actionText(const QString& text);

}  // namespace corvane::ui
