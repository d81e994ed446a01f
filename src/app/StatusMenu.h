#pragma once
// A drop-down menu behind a button at the right of the status bar, named for tests and screen
// readers: "<name>Button" and "<name>Menu".

#include <QString>

class QMenu;
class QStatusBar;
class QToolButton;

namespace korvel {

QToolButton* AddStatusMenu(QStatusBar* bar, const QString& caption, const QString& name);

} // namespace korvel
