#pragma once
#include <QDialog>

class QTextBrowser;

namespace zephra::gui {

// The help viewer: HTML help pages shipped with the program, opened at a context number.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    // Shows the page of a context number; an unknown number shows the contents.
    void showContext(int context);
    void showContents();
    QString currentPage() const;
    static QString pageFor(int context);

    // The one help window of the process, shown non-modally.
    static HelpWindow* shared();
    static void openContext(int context);

private:
    QTextBrowser* m_browser;
};

} // namespace zephra::gui
