/*
 * A dialog that serves two roles: the start-up splash screen and the About box. The constructor
 * builds a status line, a picture panel with the build version, a support text, a progress gauge
 * and a Close row that starts hidden. As a splash, the StatusSink overrides write the status text
 * and gauge value and repaint them at once, and message asks a question through ShowMessageKind.
 * showAsAboutBox turns the same dialog into the About box by hiding the status line and gauge and
 * showing the Close row.
 */
#include "gui/shell/FrmAbout.h"
#include "core/startup/BuildStamp.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

FrmAbout::FrmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setProperty("helpTopic", 300800);
    setWindowTitle(QStringLiteral("About This Program"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_status = new QLabel(QStringLiteral("Loading Files..."), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setContentsMargins(12, 6, 12, 6);
    m_status->setStyleSheet(QStringLiteral("background:#f3f4f7; color:#333;"));
    layout->addWidget(m_status);

    auto* picture = new QFrame(this);
    picture->setObjectName(QStringLiteral("pnlPicture"));
    picture->setStyleSheet(QStringLiteral("#pnlPicture { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                          "stop:0 #1f4e79, stop:1 #2e86c1); }"));
    auto* pl = new QVBoxLayout(picture);
    pl->setContentsMargins(24, 24, 24, 24);
    auto* title = new QLabel(QStringLiteral("ZEPHRA Contacts"), picture);
    title->setStyleSheet(QStringLiteral("color:white; font-size:24pt; font-weight:bold;"));
    auto* subtitle = new QLabel(QStringLiteral("Contact management and direct marketing"), picture);
    subtitle->setStyleSheet(QStringLiteral("color:#dbe9f7; font-size:11pt;"));
    m_version = new QLabel(QStringLiteral("Version ") + BuildStamp::version(), picture);
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_version->setStyleSheet(QStringLiteral("color:white; font-size:10pt;"));
    pl->addWidget(title);
    pl->addWidget(subtitle);
    pl->addSpacing(12);
    pl->addWidget(m_version);
    layout->addWidget(picture);

    auto* support = new QLabel(QStringLiteral("Support: ZEPHRA Software Support Desk\n"
                                              "E-mail: support@zephra.example   Telephone: +60 3-0000 0000\n"
                                              "Monday to Friday, 9 am to 6 pm"),
                               this);
    support->setObjectName(QStringLiteral("lblSupport"));
    support->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(support);

    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("prgGauge"));
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setFixedHeight(10);
    layout->addWidget(m_gauge);

    // The About box closes by its button; the splash window has none.
    m_closeRow = new QWidget(this);
    m_closeRow->setObjectName(QStringLiteral("pnlClose"));
    auto* row = new QHBoxLayout(m_closeRow);
    row->setContentsMargins(16, 0, 16, 12);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), m_closeRow);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setMinimumWidth(88);
    row->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_closeRow);
    m_closeRow->hide();

    // The fixed size is the layout's size hint, widened to at least 460 pixels. The Close row is
    // hidden at this point, so the splash size leaves out the button.
    setFixedSize(sizeHint().expandedTo(QSize(460, 0)));
}

void FrmAbout::showAsAboutBox()
{
    m_status->hide();
    m_gauge->hide();
    m_closeRow->show();
    // Hiding the status line and gauge and showing the Close row changes the size hint. Without
    // this second setFixedSize the About box would keep the splash's height.
    setFixedSize(sizeHint().expandedTo(QSize(460, 0)));
    if (auto* close = m_closeRow->findChild<QPushButton*>())
        close->setFocus();
}

void FrmAbout::status(const QString& text)
{
    m_status->setText(text);
    // repaint paints at once instead of waiting for the event loop, so each start-up step shows
    // while the caller keeps the thread busy.
    m_status->repaint();
}

void FrmAbout::gauge(int percent)
{
    m_gauge->setValue(percent);
    // Same as the status line: the gauge is painted at once. Values outside 0..100 are handled by
    // QProgressBar's own range rules.
    m_gauge->repaint();
}

bool FrmAbout::message(const QString& kind, const QString& text)
{
    // True only for a Yes answer; any other button, or dismissing the box, gives false.
    return ShowMessageKind(text, kind) == QMessageBox::Yes;
}

QString FrmAbout::statusText() const
{
    return m_status->text();
}

int FrmAbout::gaugeValue() const
{
    return m_gauge->value();
}

void FrmAbout::keyPressEvent(QKeyEvent* event)
{
    // Escape always goes through close(), whether the dialog is the splash or the About box; every
    // other key goes to QDialog's own handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace zephra::gui
