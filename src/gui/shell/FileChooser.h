#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zephra::gui {

// Every file and folder chooser of the program goes through these, so that tests answer
// them without a dialog. An empty result means the user cancelled.
enum class FileChoice { Open, Save, Directory, OpenMany };

QString ChooseFile(QWidget* parent, FileChoice choice, const QString& caption, const QString& start,
                   const QString& filter = {});

// Several files at once (FileChoice::OpenMany); the handler answers the paths one a line.
QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& start, const QString& filter = {});

// The seam tests use: while a handler is set, it receives each request and returns the answer
// instead of a dialog showing.
using FileChooserHandler =
    std::function<QString(FileChoice choice, const QString& caption, const QString& start, const QString& filter)>;
void SetFileChooserHandler(FileChooserHandler handler);

} // namespace zephra::gui
