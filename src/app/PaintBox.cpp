/*
 * Fills the whole surface white on each paint, as WA_OpaquePaintEvent demands, then runs OnPaint
 * if set.
 */
#include "PaintBox.h"

#include <QPainter>

namespace korvel {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (OnPaint) {
        OnPaint(painter);
    }
}

} // namespace korvel
