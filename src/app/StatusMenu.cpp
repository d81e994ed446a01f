/*
 * Builds a status bar button that opens its menu on a plain click, and returns it for the caller
 * to fill the menu.
 */
#include "StatusMenu.h"

#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

namespace korvel {

QToolButton* AddStatusMenu(QStatusBar* bar, const QString& caption, const QString& name) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name + QStringLiteral("Button"));
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setPopupMode(QToolButton::InstantPopup);
    // The button is made the parent because setMenu does not take ownership.
    auto* menu = new QMenu(button);
    menu->setObjectName(name + QStringLiteral("Menu"));
    menu->setAccessibleName(caption);
    button->setMenu(menu);
    bar->addPermanentWidget(button);
    return button;
}

} // namespace korvel
