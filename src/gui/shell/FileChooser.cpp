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
        return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    case FileChoice::Directory:
        return QFileDialog::getExistingDirectory(parent, caption, start);
    }
    return {};
}

void SetFileChooserHandler(FileChooserHandler handler)
{
    chooserHandler() = std::move(handler);
}

} // namespace zephra::gui
