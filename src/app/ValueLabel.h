#pragma once
// Labels that show a value beside a caption (the band's type, the sleep timer's state) keep a
// fixed accessible name; the value they show now goes to their accessible description, so a
// screen reader hears it.

#include <QLabel>
#include <QString>

namespace korvel {

inline void ShowValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

} // namespace korvel
