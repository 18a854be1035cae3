#pragma once
#include <QString>
#include <QStringList>

class QMenuBar;
class QWidget;

namespace zephra::test {

// Where tests put the pictures they take: "shots" beside the test program in the build
// directory (never the source tree or a shared folder).
QString ShotDir();
// Saves a picture of `w` as <ShotDir>/<name>.png; true when written.
bool SaveShot(QWidget& w, const QString& name);

// What a user would see wrong in a shown window: a visible caption (label, button, check box,
// group title) cut off by its own width, or two visible controls of one layout overlapping.
// Each problem names the controls. Empty when the window looks finished.
QStringList LookProblems(QWidget& window);

// Alt-key letters that two visible controls of a window share (buttons, labels with a buddy,
// group titles, tab captions), each page of a tab widget in turn: one line per clash,
// "Alt+R: Remarks / Reset All". Empty when every accelerator is unique.
QStringList MnemonicClashes(QWidget& window);
// The same for the visible items of a menu bar and of each of its menus.
QStringList MenuMnemonicClashes(QMenuBar& bar);

} // namespace zephra::test
