/*
 * Lays out radio buttons whose id in the button group is their item index, so lookups and signals
 * need no mapping. Clicks and SetItemIndex both arrive through idToggled, which becomes
 * itemClicked.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

namespace korvel {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns,
                       QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    setAccessibleName(caption);
    auto* grid = new QGridLayout(this);
    // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, and item 3 opens the second
    // column. columns must not be 0.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setAccessibleName(items[i]);
        buttons_->addButton(button, i);
        // Column-major like the framework's radio groups: the first column fills first.
        grid->addWidget(button, i % rows, i / rows);
    }
    connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change toggles the old button off and the new one on; only the second counts.
        if (checked) {
            emit itemClicked(id);
        }
    });
}

int RadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    // In an empty group this gives -1, which ends in the clearing branch.
    index = std::min(index, Count() - 1);
    if (index < 0) {
        if (QAbstractButton* checked = buttons_->checkedButton()) {
            // An exclusive group does not let its checked button be unchecked.
            buttons_->setExclusive(false);
            checked->setChecked(false);
            buttons_->setExclusive(true);
        }
        return;
    }
    buttons_->button(index)->setChecked(true);
}

int RadioGroup::Count() const {
    return static_cast<int>(buttons_->buttons().size());
}

QRadioButton* RadioGroup::Item(int index) const {
    return qobject_cast<QRadioButton*>(buttons_->button(index));
}

} // namespace korvel
