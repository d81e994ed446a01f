#pragma once
// A captioned group of radio buttons with one selected item, laid out in columns.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace korvel {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns,
               QWidget* parent = nullptr);

    // -1 when no item is selected.
    int ItemIndex() const;
    // Selects an item from code; itemClicked follows when the selection changes, exactly as a
    // click on the item would. An index past the end selects the last item; a negative one
    // clears the selection without a signal.
    void SetItemIndex(int index);

    int Count() const;
    QRadioButton* Item(int index) const;

signals:
    // The selected item changed, by the user or by SetItemIndex.
    void itemClicked(int index);

private:
    QButtonGroup* buttons_;
};

} // namespace korvel
