#pragma once
// A text grid whose first row and first column are fixed (header) cells, addressed as the
// framework's string grids are: row 0 and column 0 are ordinary cell indices. Cells are not
// editable until edit triggers are set.

#include <QSet>
#include <QStringList>
#include <QTableWidget>

namespace korvel {

class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(int columns, int rows, QWidget* parent = nullptr);

    // Empty for a cell outside the grid.
    QString Cell(int row, int column) const;
    // Ignored for a cell outside the grid.
    void SetCell(int row, int column, const QString& text);

    void SetColWidth(int column, int width);
    // The column at least `width` wide and wide enough to show each of the texts whole.
    void FitColWidth(int column, int width, const QStringList& texts);
    void SetRowHeight(int height);
    // Makes a cell the current one and scrolls it into view (fixed cells cannot be current).
    void SelectCell(int row, int column);

    bool IsFixed(int row, int column) const { return row == 0 || column == 0; }

    // Tab and Backtab pass over fixed cells and over columns taken out of the tab order.
    void SetTabStop(int column, bool stop);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool IsTabStop(int row, int column) const;

    QSet<int> skippedColumns_;
};

} // namespace korvel
