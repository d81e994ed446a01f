/*
 * Appends the first installed candidate to the end of the application font's family list. Families
 * already in the list keep precedence, so the added font serves glyphs that they lack.
 */
#include "Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace korvel {

void UseJapaneseFontFallback() {
    static const QStringList candidates = {QStringLiteral("Noto Sans CJK JP"),
                                           QStringLiteral("Noto Sans JP"),
                                           QStringLiteral("IPAGothic")};
    const QStringList installed = QFontDatabase::families();
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) {
        families.append(font.family());
    }
    for (const QString& candidate : candidates) {
        // A candidate already listed is skipped and the search goes on, so a second call may
        // append the next installed one.
        if (installed.contains(candidate) && !families.contains(candidate)) {
            families.append(candidate);
            break;
        }
    }
    font.setFamilies(families);
    QApplication::setFont(font);
}

} // namespace korvel
