#pragma once
// A plain drawing surface: white, with an optional paint handler that draws on it.

#include <QWidget>
#include <functional>

class QPainter;

namespace korvel {

class PaintBox : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* parent = nullptr);

    // Called from every paint event, after the surface is cleared.
    std::function<void(QPainter&)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvel
