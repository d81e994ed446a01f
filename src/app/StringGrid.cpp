/*
 * A table of fixed size that has an item in each cell from the start, so text can be set without
 * creating items. Fixed cells get the button colour and cannot be selected. Tab and Shift+Tab go
 * through moveCursor, which skips fixed cells and the columns that SetTabStop has taken out.
 */
#include "StringGrid.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>

namespace korvel {

StringGrid::StringGrid(int columns, int rows, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Although the ordinary cells are flagged editable, no key or click opens an editor until
    // other triggers are set.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QBrush fixedBackground = palette().button();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            auto* item = new QTableWidgetItem;
            if (IsFixed(r, c)) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedBackground);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
            setItem(r, c, item);
        }
    }
}

QString StringGrid::Cell(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text() : QString();
}

// A position outside the grid has no item, and the text is dropped.
void StringGrid::SetCell(int row, int column, const QString& text) {
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(text);
    }
}

void StringGrid::SetColWidth(int column, int width) {
    // The header would otherwise hold narrow columns at its own minimum width.
    horizontalHeader()->setMinimumSectionSize(1);
    setColumnWidth(column, width);
}

void StringGrid::FitColWidth(int column, int width, const QStringList& texts) {
    // The view keeps this margin on either side of a cell's text, and the grid line.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    for (const QString& text : texts) {
        // width is a lower limit. With a margin of 3, a text 40 pixels wide needs 40 + 6 + 1 = 47,
        // so 30 grows to 47 while 60 stays.
        width = std::max(width, fontMetrics().horizontalAdvance(text) + 2 * margin + 1);
    }
    SetColWidth(column, width);
}

void StringGrid::SetRowHeight(int height) {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

// A fixed cell or one outside the grid leaves the current cell as it is.
void StringGrid::SelectCell(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount() ||
        IsFixed(row, column)) {
        return;
    }
    setCurrentCell(row, column);
    scrollToItem(item(row, column));
}

void StringGrid::SetTabStop(int column, bool stop) {
    if (stop) {
        skippedColumns_.remove(column);
    } else {
        skippedColumns_.insert(column);
    }
}

bool StringGrid::IsTabStop(int row, int column) const {
    return !IsFixed(row, column) && !skippedColumns_.contains(column);
}

// Only the Tab moves are handled here; arrows, paging and the rest keep Qt's behaviour.
QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action != MoveNext && action != MovePrevious) {
        return QTableWidget::moveCursor(action, modifiers);
    }
    const int rows = rowCount();
    const int columns = columnCount();
    const QModelIndex current = currentIndex();
    // With no current cell the search starts from the top left, but it steps before it tests, so
    // that cell is tried last.
    int r = current.isValid() ? current.row() : 0;
    int c = current.isValid() ? current.column() : 0;
    // Row by row, wrapping round at either end, to the next cell that takes the tab.
    for (int step = 0; step < rows * columns; ++step) {
        if (action == MoveNext) {
            if (++c == columns) {
                c = 0;
                r = (r + 1) % rows;
            }
        } else if (--c < 0) {
            c = columns - 1;
            // Adding rows - 1 keeps the remainder from going negative: in 3 rows, row 0 goes to (0
            // + 2) % 3 = 2.
            r = (r + rows - 1) % rows;
        }
        if (IsTabStop(r, c)) {
            return model()->index(r, c);
        }
    }
    // Each cell was tried once and none takes the tab, so the cursor stays.
    return current;
}

} // namespace korvel
