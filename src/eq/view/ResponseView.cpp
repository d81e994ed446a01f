/*
 * Draws a logarithmic frequency plot in two layers: a grid cached in an image, and curves painted
 * over it at each repaint. DrawResponseBackground derives the scales and column positions from the
 * widget's size, and RowOf, ColumnOf and DrawCurve then rely on those stored values. paintEvent
 * asks for the scale's bottom afresh but uses the stored yScale, so after a change of plotMode or
 * enlarged scale the background must be drawn again before PaintResponse, or curve and grid
 * disagree.
 */
#include "ResponseView.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

const int kGridFrequencies[] = {20,   30,   40,   50,   60,   70,   80,    90,   100,  200,
                                300,  400,  500,  600,  700,  800,  900,   1000, 2000, 3000,
                                4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};

bool Labelled(int f) {
    return f == 20 || f == 50 || f == 100 || f == 500 || f == 1000 || f == 5000 || f == 10000;
}

// Decades from 20 Hz to 20 kHz, in dB of frequency.
double Span() {
    return 20.0 * std::log10(20000.0) - 20.0 * std::log10(20.0);
}

// An unset callback counts as false; calling an empty std::function would throw.
bool Ask(const std::function<bool()>& f) {
    return f && f();
}

} // namespace

ResponseView::ResponseView(const ResponseTable& table, QWidget* parent)
    : QWidget(parent), table_(table) {
    setObjectName("PaintBox1");
    setAccessibleName("PaintBox1");
    // Qt does not erase the widget before an opaque paint, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int ResponseView::Top(int mode, bool enlarged) {
    return mode == 0 && enlarged ? 10 : 20;
}

int ResponseView::Bottom(int mode, bool enlarged) {
    if (mode == 0) {
        return enlarged ? -10 : -30;
    }
    return enlarged ? -20 : -50;
}

// The bottom value lands on row plotH + 10 and the top value on row 10. With plotH 200 and a scale
// of -10 to 10, yScale is 10 and 0 dB falls on row 110.
double ResponseView::RowOf(double v, int bottom) const {
    return plotH + 10 - std::trunc((v - bottom) * static_cast<double>(yScale));
}

int ResponseView::ColumnOf(double frequency) const {
    double x = (20.0 * std::log10(frequency) - 20.0 * std::log10(20.0)) * xScale;
    return static_cast<int>(x) + 40;
}

void ResponseView::DrawResponseBackground() {
    const int H = height();
    const int W = width();
    background_ = QImage(W, H, QImage::Format_RGB32);
    QPainter p(&background_);
    p.fillRect(0, 0, W, H, Qt::white);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);

    const bool enlarged = Ask(enlargedScale);
    const int top = Top(plotMode, enlarged);
    const int bottom = Bottom(plotMode, enlarged);
    plotH = H - 20;
    plotW = W - 80;
    yScale = static_cast<float>(static_cast<double>(plotH) / (top - bottom));

    // Labels stay whole inside the box: the dB labels end left of the plot, level with their
    // line; the frequency labels stand on the box's bottom edge, below the plot.
    const QFontMetrics metrics(font);
    // The inner max keeps the upper bound from going below 0 in a very low widget, which
    // std::clamp does not allow.
    auto inside = [&](QRect r) {
        r.moveTop(std::clamp(r.top(), 0, std::max(0, H - r.height())));
        return r;
    };
    for (int v = bottom; v <= top; v += 10) {
        int y = static_cast<int>(RowOf(v, bottom));
        p.drawLine(40, y, plotW + 40, y);
        const QRect label(0, y - metrics.height() / 2, 36, metrics.height());
        p.drawText(inside(label), Qt::AlignRight | Qt::AlignVCenter, QString::number(v) + "dB");
    }
    p.setPen(QPen(Qt::black, 0, Qt::DotLine));
    // Dotted lines lie halfway between the solid ones; stopping at top - 10 makes top - 5 the
    // last.
    for (int v = bottom; v <= top - 10; v += 10) {
        int y = static_cast<int>(RowOf(v + 5, bottom));
        p.drawLine(40, y, plotW + 40, y);
    }
    p.setPen(QPen(Qt::black, 0, Qt::SolidLine));

    // ColumnOf reads xScale, so it must be set before the frequency lines are drawn.
    xScale = static_cast<float>(plotW / Span());
    for (int f : kGridFrequencies) {
        int x = ColumnOf(f);
        p.drawLine(x, H - 10, x, 10);
        if (Labelled(f)) {
            const QString label = QString::number(f) + "Hz";
            // Shifts the label left by a rough 8 pixels per character: "1000Hz" starts 16 pixels
            // left of its line. The limit of 40 keeps "20Hz" out of the dB labels' margin.
            const int left = std::max(40, x - ((int(label.size()) / 2) * 8 - 8));
            p.drawText(left, H - 1 - metrics.descent(), label);
        }
    }

    double s = Span() * (1.0 / 99.0);
    for (int j = 0; j < kPlotPoints; ++j) {
        plotX[j] = static_cast<float>(std::trunc(xScale * s * j) + 40);
    }
}

void ResponseView::resizeEvent(QResizeEvent*) {
    // Only a new size: the scale stays that of the last drawing until it is drawn on purpose.
    if (background_.size() != size()) {
        DrawResponseBackground();
    }
}

void ResponseView::PaintResponse() {
    update();
}

// Segments with an end outside the plot area are left out, not clipped.
void ResponseView::DrawCurve(QPainter& painter, bool phase, int bottom) {
    auto value = [&](int j) {
        // Phase shares the dB axis at a tenth of its degrees, so 180 degrees is drawn at the 18 dB
        // level.
        const ResponsePoint& cell = table_.cell[j][plotColumn];
        return phase ? cell.phase * 0.1 : static_cast<double>(cell.dB);
    };
    // NaN and infinite rows fail this test as well, so they never reach the casts to int below.
    auto inside = [&](double y) { return y >= 10 && y <= plotH + 10; };
    for (int j = 1; j < kPlotPoints; ++j) {
        double y1 = RowOf(value(j - 1), bottom);
        double y2 = RowOf(value(j), bottom);
        if (inside(y1) && inside(y2)) {
            painter.drawLine(static_cast<int>(plotX[j - 1]), static_cast<int>(y1),
                             static_cast<int>(plotX[j]), static_cast<int>(y2));
        }
    }
}

void ResponseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(0, 0, background_);
    // A column outside the table leaves just the grid and guards the unchecked index in DrawCurve.
    if (plotColumn < 0 || plotColumn >= kResponseColumns) {
        return;
    }
    const int bottom = Bottom(plotMode, Ask(enlargedScale));
    painter.setPen(QPen(Qt::red, 1, Qt::SolidLine));
    DrawCurve(painter, false, bottom);
    if (Ask(showPhase)) {
        painter.setPen(QPen(Qt::blue, 1, Qt::SolidLine));
        DrawCurve(painter, true, bottom);
    }
}

} // namespace korvel
