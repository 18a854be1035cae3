/*
 * Routes every file and folder prompt through ChooseFile, which either calls a handler installed
 * by SetFileChooserHandler or opens the matching QFileDialog. The handler lives in a
 * function-local static and, once set, replaces the dialogs for all four kinds of choice. A
 * cancelled dialog gives an empty string.
 */
#include "gui/shell/FileChooser.h"
#include <QFileDialog>

namespace zephra::gui {
namespace {
FileChooserHandler& chooserHandler()
{
    static FileChooserHandler handler;
    return handler;
}
} // namespace

QString ChooseFile(QWidget* parent, FileChoice choice, const QString& caption, const QString& start,
                   const QString& filter)
{
    if (chooserHandler())
        return chooserHandler()(choice, caption, start, filter);
    switch (choice) {
    case FileChoice::Open:
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
    case FileChoice::Save:
        // Save asks no overwrite question of its own.
        return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    case FileChoice::Directory:
        return QFileDialog::getExistingDirectory(parent, caption, start);
    case FileChoice::OpenMany:
        // Several names are joined with newlines so they fit the single QString return;
        // ChooseFiles splits them back.
        return QFileDialog::getOpenFileNames(parent, caption, start, filter).join(QLatin1Char('\n'));
    }
    return {};
}

QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    const QString answer = ChooseFile(parent, FileChoice::OpenMany, caption, start, filter);
    // SkipEmptyParts turns a cancelled or empty answer into an empty list.
    return answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SetFileChooserHandler(FileChooserHandler handler)
{
    chooserHandler() = std::move(handler);
}

} // namespace zephra::gui
