#include "eq/view/ResponseView.h"

#include <QImage>
#include <gtest/gtest.h>

namespace korvel {
namespace {

struct View {
    ResponseTable table;
    bool enlarged = false;
    bool phase = false;
    ResponseView view{table};

    explicit View(int mode, int column = kChainColumn) {
        view.resize(633, 134);
        view.plotMode = mode;
        view.plotColumn = column;
        view.enlargedScale = [this] { return enlarged; };
        view.showPhase = [this] { return phase; };
        view.DrawResponseBackground();
    }
    QImage Painted() { return view.grab().toImage(); }
};

bool IsRed(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == QColor(Qt::red);
}

TEST(ResponseView, GeometryOf633By134Box) {
    View v(0);
    EXPECT_EQ(v.view.plotH, 114);
    EXPECT_EQ(v.view.plotW, 553);
    EXPECT_FLOAT_EQ(v.view.yScale, 2.28f);
    EXPECT_EQ(v.view.plotX[0], 40.0f);
    EXPECT_EQ(v.view.plotX[1], 45.0f);
    EXPECT_EQ(v.view.plotX[33], 224.0f);
    EXPECT_EQ(v.view.plotX[99], 592.0f);
    // The curve's points lie at the frequencies of the table's rows.
    for (int j : {0, 33, 66, 99}) {
        EXPECT_NEAR(v.view.ColumnOf(PlotFrequency(j)), v.view.plotX[j], 1.0) << j;
    }
    int columns[][2] = {{20, 40}, {100, 168}, {1000, 353}, {10000, 537}, {20000, 592}};
    for (auto& c : columns) {
        EXPECT_EQ(v.view.ColumnOf(c[0]), c[1]) << c[0];
    }
}

bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// Every label lies whole inside the box: the frequency labels stand in the strip below the plot
// with nothing cut at the bottom edge, and a clear column keeps the dB labels off the first
// frequency label.
TEST(ResponseView, LabelsStayWholeInsideTheBox) {
    for (const QSize size : {QSize(633, 134), QSize(400, 134), QSize(900, 300)}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << size.width() << "x" << size.height() << " mode " << mode);
            View v(mode);
            v.view.resize(size);
            v.view.DrawResponseBackground();
            const QImage& image = v.view.background();
            const int H = size.height();
            int labelPixels = 0;
            int dbPixels = 0;
            for (int x = 0; x < size.width(); ++x) {
                EXPECT_FALSE(Dark(image, x, H - 1)) << "cut at x " << x;
                for (int y = H - 9; y < H - 1; ++y) {
                    labelPixels += x >= 40 && Dark(image, x, y);
                }
            }
            for (int y = 0; y < H; ++y) {
                EXPECT_FALSE(Dark(image, 38, y) || Dark(image, 39, y)) << "y " << y;
                for (int x = 0; x < 38; ++x) {
                    dbPixels += Dark(image, x, y);
                }
            }
            EXPECT_GT(labelPixels, 100) << "the frequency labels are drawn";
            EXPECT_GT(dbPixels, 100) << "the dB labels are drawn";
        }
    }
}

// Solid grid lines are black across the plot; the rows lie where the mapping puts them.
TEST(ResponseView, GridRowsAndColumnsInTheImage) {
    struct Case {
        int mode;
        std::vector<int> rows;
    } cases[] = {{0, {124, 102, 79, 56, 33, 11}}, {1, {124, 108, 92, 76, 59, 43, 27, 11}}};
    for (const Case& c : cases) {
        View v(c.mode);
        const QImage& image = v.view.background();
        int bottom = ResponseView::Bottom(c.mode, false);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(v.view.RowOf(bottom + 10.0 * i, bottom), c.rows[i]);
            EXPECT_EQ(image.pixelColor(300, c.rows[i]), QColor(Qt::black)) << c.rows[i];
            EXPECT_EQ(image.pixelColor(300, c.rows[i] + 1), QColor(Qt::white)) << c.rows[i];
        }
    }
    View v(0);
    for (int x : {40, 168, 353, 537, 592}) {
        EXPECT_EQ(v.view.background().pixelColor(x, 120), QColor(Qt::black)) << x;
        EXPECT_EQ(v.view.background().pixelColor(x + 1, 120), QColor(Qt::white)) << x;
    }
}

TEST(ResponseView, FlatChainIsRedOnTheZeroDbRow) {
    View v(0);
    QImage image = v.Painted();
    for (int x : {41, 100, 300, 500, 591}) {
        EXPECT_TRUE(IsRed(image, x, 56)) << x;
        EXPECT_FALSE(IsRed(image, x, 55)) << x;
        EXPECT_FALSE(IsRed(image, x, 57)) << x;
    }
    EXPECT_FALSE(IsRed(image, 20, 56));
}

// A -999 dB point removes the two segments that touch it and nothing else.
TEST(ResponseView, OutOfScalePointRemovesItsTwoSegments) {
    View v(1, 0);
    v.table.cell[50][0].dB = -999.0f;
    QImage image = v.Painted();
    int row = 43; // 0 dB on the single-band scale
    int x49 = static_cast<int>(v.view.plotX[49]), x51 = static_cast<int>(v.view.plotX[51]);
    for (int x = x49 + 1; x < x51; ++x) {
        EXPECT_FALSE(IsRed(image, x, row)) << x;
    }
    EXPECT_TRUE(IsRed(image, x49 - 2, row));
    EXPECT_TRUE(IsRed(image, x51 + 2, row));
    // Nothing heads off toward the point either.
    for (int y = 0; y < image.height(); ++y) {
        if (y != row) {
            EXPECT_FALSE(IsRed(image, x49, y)) << y;
            EXPECT_FALSE(IsRed(image, x51, y)) << y;
        }
        EXPECT_FALSE(IsRed(image, x49 + 3, y)) << y;
    }
}

// The phase in blue at a tenth of its degrees: -180 degrees lies at -18 dB, inside the band
// scale but outside the enlarged chain scale.
TEST(ResponseView, PhaseCurveIsBlueAndLeftOutBeyondTheScale) {
    auto blueAt = [](const QImage& image, int x, int y) {
        return image.pixelColor(x, y) == QColor(Qt::blue);
    };
    for (int column : {0, kChainColumn}) {
        View v(column == 0 ? 1 : 0, column);
        v.phase = true;
        v.enlarged = column == kChainColumn;
        v.view.DrawResponseBackground();
        for (auto& row : v.table.cell) {
            row[column].phase = -180.0f;
        }
        QImage image = v.Painted();
        int bottom = ResponseView::Bottom(v.view.plotMode, v.enlarged);
        int y = static_cast<int>(v.view.RowOf(-18.0, bottom));
        if (column == 0) {
            EXPECT_EQ(y, 43 + static_cast<int>(18 * v.view.yScale));
            EXPECT_TRUE(blueAt(image, 300, y));
        } else {
            EXPECT_GT(y, v.view.plotH + 10);
            for (int yy = 0; yy < image.height(); ++yy) {
                EXPECT_FALSE(blueAt(image, 300, yy)) << yy;
            }
        }
    }
}

// Ticking the enlarged scale alone moves the curve against the grid of the last background.
TEST(ResponseView, RepaintTakesNewBottomWithOldScale) {
    View v(0);
    v.enlarged = true;
    QImage image = v.Painted();
    // Bottom -10 with yScale 2.28: 0 dB at 124 - trunc(22.8) = 102.
    EXPECT_TRUE(IsRed(image, 300, 102));
    EXPECT_FALSE(IsRed(image, 300, 56));
}

} // namespace
} // namespace korvel
