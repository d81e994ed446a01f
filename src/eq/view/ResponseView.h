#pragma once

#include "eq/ResponseTable.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

namespace korvel {

// The frequency response page's paint box: a grid drawn into an off-screen image, and over it
// the magnitude of one column of the equalizer's response table in red and, on request, its
// phase in blue.
class ResponseView : public QWidget {
public:
    explicit ResponseView(const ResponseTable& table, QWidget* parent = nullptr);

    // 0: whole-chain scale, 1: single-band scale.
    int plotMode = 0;
    // Table column drawn: 0..8 bands 1..9, 9 the whole chain.
    int plotColumn = kChainColumn;
    // Read at every drawing: CheckBox7 (enlarged scale) and CheckBox5 (phase in blue).
    std::function<bool()> enlargedScale;
    std::function<bool()> showPhase;

    // Draws the grid for the current size and scale; recomputes plotX.
    void DrawResponseBackground();
    // Repaints the view (the paint itself happens in paintEvent).
    void PaintResponse();

    // Geometry of the last background drawing.
    std::array<float, kPlotPoints> plotX{};
    int plotH = 0;
    int plotW = 0;
    float yScale = 1.0f;
    float xScale = 1.0f;
    const QImage& background() const { return background_; }

    // Scale top and bottom in dB for a plot mode and enlarged-scale state.
    static int Top(int mode, bool enlarged);
    static int Bottom(int mode, bool enlarged);
    // Pixel row of a value on the dB scale, column of a frequency (last background's scale).
    double RowOf(double v, int bottom) const;
    int ColumnOf(double frequency) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The grid is drawn again for every size the layout gives the view, the first one included.
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawCurve(QPainter& painter, bool phase, int bottom);

    const ResponseTable& table_;
    QImage background_;
};

} // namespace korvel
