/*
 * Doubles every "&" so Qt shows it literally rather than as a mnemonic mark.
 */
#include "Corvane/UI/Kit/ActionText.h"

namespace corvane::ui {

QString actionText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

}  // namespace corvane::ui
