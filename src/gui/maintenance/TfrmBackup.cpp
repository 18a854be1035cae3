/*
 * Runs one backup or restore of the data folder from a modal dialog whose layout and wording
 * depend on the module code. The constructor builds the widgets and proposes the last archive name
 * from the prefer table. Leaving the name field checks it, and a restore waits for a typed YES.
 * start() validates, runs the job through a worker call, streams its log lines and progress into
 * the dialog and, for a restore, closes the data store first and reopens it after. While m_job is
 * set, Cancel and every close only cancel the job; otherwise closing saves the archive name to
 * prefer.
 */
#include "gui/maintenance/TfrmBackup.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/maintenance/BackupFiles.h"
#include "core/maintenance/BackupJob.h"
#include "core/maintenance/RestoreJob.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "core/grid/MainGridModel.h"
#include "core/base/WorkerThread.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zephra::gui {
namespace {

// Timestamp for the log lines: day/month/year with 24-hour time, taken from Clock::now() and
// formatted through the default locale.
QString backupNow()
{
    return QLocale().toString(Clock::now(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

} // namespace

// Module code 900400 selects restore mode; any other code, 900300 included, builds the backup
// dialog.
TfrmBackup::TfrmBackup(int moduleCode, QWidget* parent) : QDialog(parent), m_restore(moduleCode == 900400)
{
    setObjectName(QStringLiteral("frmBackup"));
    setProperty("moduleCode", moduleCode);
    setProperty("helpTopic", m_restore ? 1035 : 1030);
    setWindowTitle(m_restore ? QStringLiteral("Restore Data Files") : QStringLiteral("Backup Data Files"));
    auto* top = new QVBoxLayout(this);

    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QStringLiteral("memInfo"));
    m_info->setReadOnly(true);
    m_info->setFocusPolicy(Qt::NoFocus);
    const QString backupInfo = QStringLiteral(
        "This module backs up your data files to the destination file of your choice. To ensure\n"
        "that data is current, it is recommended that daily backups be carried out on alternate\n"
        "sets of removable media like CD-RW, DVD-RW, USB drives or hard disks.");
    m_info->setPlainText(m_restore ? QStringLiteral("This module restores your data from the source file of your "
                                                    "choice. Do not use this module unless you are sure that you "
                                                    "really want to replace your existing data files. You may perform "
                                                    "the restore process if your files are damaged, for example.")
                                   : backupInfo);
    // Only the backup text has hard line breaks, so only it is kept unwrapped; the restore text is
    // one paragraph and wraps.
    if (!m_restore) {
        m_info->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The width is measured from the backup text's lines in both modes, so the backup and restore
    // dialogs get the same minimum width.
    int widest = 0;
    for (const QString& line : backupInfo.split(QLatin1Char('\n')))
        widest = std::max(widest, m_info->fontMetrics().horizontalAdvance(line));
    m_info->setMinimumWidth(widest + 40);
    // The fixed height fits three text lines plus the frame margin.
    m_info->setFixedHeight(m_info->fontMetrics().lineSpacing() * 3 + 14);
    top->addWidget(m_info);

    auto* form = new QGridLayout;
    auto* fileLabel = new QLabel(m_restore ? QStringLiteral("&Restore File Name:") : QStringLiteral("&Backup File Name:"), this);
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("edtFilename"));
    fileLabel->setBuddy(m_file);
    m_browse = new QToolButton(this);
    m_browse->setObjectName(QStringLiteral("cmdBrowse"));
    m_browse->setText(QStringLiteral("..."));
    m_browse->setToolTip(QStringLiteral("Choose the archive file"));
    m_browse->setFocusPolicy(Qt::NoFocus);
    form->addWidget(fileLabel, 0, 0);
    form->addWidget(m_file, 0, 1);
    form->addWidget(m_browse, 0, 2);
    if (m_restore) {
        auto* yesLabel = new QLabel(QStringLiteral("Type &YES To Start The Restore Process:"), this);
        m_yes = new QLineEdit(this);
        m_yes->setObjectName(QStringLiteral("edtStartrestore"));
        // Three characters are enough for YES. The width fits "YESW" plus padding, so the typed
        // word never scrolls.
        m_yes->setMaxLength(3);
        m_yes->setFixedWidth(m_yes->fontMetrics().horizontalAdvance(QStringLiteral("YESW")) + 16);
        yesLabel->setBuddy(m_yes);
        form->addWidget(yesLabel, 1, 0);
        form->addWidget(m_yes, 1, 1, Qt::AlignLeft);
    }
    form->setColumnStretch(1, 1);
    top->addLayout(form);

    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("lblWarning"));
    m_warning->setStyleSheet(QStringLiteral("QLabel { background: #ffff00; color: #c00000; font-weight: bold; padding: 3px; }"));
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setText(QStringLiteral("* WARNING * Do not interrupt the %1 process!")
                           .arg(m_restore ? QStringLiteral("restore") : QStringLiteral("backup")));
    // Hidden until setWorking(true) shows it during a job.
    m_warning->setVisible(false);
    top->addWidget(m_warning);

    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("memStatus"));
    m_status->setReadOnly(true);
    m_status->setFocusPolicy(Qt::NoFocus);
    m_status->setMinimumHeight(160);
    top->addWidget(m_status, 1);

    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("cmdStart"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Neither button is auto-default, so Enter in a field never presses Start or Cancel through
    // the default-button rule.
    m_start->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    top->addLayout(buttons);

    auto* bar = new QHBoxLayout;
    m_statusText = new QLabel(QStringLiteral("Ready"), this);
    m_statusText->setObjectName(QStringLiteral("staText"));
    m_statusText->setFrameShape(QFrame::StyledPanel);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    bar->addWidget(m_statusText, 1);
    bar->addWidget(m_progress, 1);
    top->addLayout(bar);

    // The last archive name, or the default when there is none or its folder is gone.
    QString name;
    try {
        // A database error leaves name empty, and the default archive name is used instead.
        name = SqlQuery(QStringLiteral("SELECT backfilename FROM prefer")).scalar().toString().trimmed();
    } catch (const DbError&) {
    }
    // Example: a stored "backup.zip" is relative and is replaced, and an absolute name whose
    // folder no longer exists is also replaced by the default in the data folder.
    if (name.isEmpty() || !QFileInfo(QFileInfo(name).path()).isDir() || QFileInfo(name).isRelative())
        name = QDir::toNativeSeparators(BackupFiles::defaultArchiveName(DataStore::current().dataDir()));
    m_file->setText(name);
    // The filter lets eventFilter see the field's focus-out and run checkFileName.
    m_file->installEventFilter(this);

    // In restore mode Start stays disabled until the field reads exactly YES.
    if (m_yes) {
        m_start->setEnabled(false);
        // textEdited fires only on user edits, so this setText does not retrigger it. The cursor
        // is put back because setText moves it to the end.
        connect(m_yes, &QLineEdit::textEdited, this, [this](const QString& text) {
            const int pos = m_yes->cursorPosition();
            m_yes->setText(text.toUpper());
            m_yes->setCursorPosition(pos);
        });
        // The current text, not the signal's: the upper-casing above changes it in between.
        connect(m_yes, &QLineEdit::textChanged, this,
                [this] { m_start->setEnabled(!m_job && m_yes->text() == QLatin1String("YES")); });
    }
    connect(m_browse, &QToolButton::clicked, this, &TfrmBackup::browse);
    connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    // While a job runs, Cancel only requests cancellation and the dialog stays open. done() treats
    // the other ways of closing the same way.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_job)
            m_job->cancel();
        else
            reject();
    });
    resize(sizeHint().width(), 460);
    EnterKeyFilter::install(this);
}

void TfrmBackup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus goes to the file name only on the first show, so showing the dialog again does not
    // move the user's focus.
    if (m_firstShow) {
        m_firstShow = false;
        m_file->setFocus();
    }
}

bool TfrmBackup::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the file name checks it; a wrong one keeps the focus. Cancel and closing are
    // always possible.
    if (watched == m_file && event->type() == QEvent::FocusOut && !m_checking && !m_job && isVisible()) {
        // The check runs only when focus moves to another widget inside this dialog that is not
        // Cancel. A null focus widget or one outside the dialog, as when switching windows, skips
        // it.
        QWidget* next = QApplication::focusWidget();
        if (next != m_cancel && next != nullptr && isAncestorOf(next))
            checkFileName();
    }
    return QDialog::eventFilter(watched, event);
}

// Trims the field and asks BackupFiles for a warning in the current mode. The checked name is
// written back when it differs from the field. An empty warning means the name is accepted.
// Otherwise the warning is shown with m_checking set, so the focus-out caused by the message box
// is ignored, and focus returns to the field.
bool TfrmBackup::checkFileName()
{
    QString name = m_file->text().trimmed();
    const QString warning = BackupFiles::checkArchiveName(name, m_restore);
    if (name != m_file->text())
        m_file->setText(name);
    if (warning.isEmpty())
        return true;
    m_checking = true;
    ShowMessageKind(warning, QStringLiteral("warning"));
    m_file->setFocus();
    m_checking = false;
    return false;
}

void TfrmBackup::browse()
{
    // Open for a restore, Save for a backup. The current field text is the starting point and only
    // ZIP files are offered.
    const QString chosen =
        ChooseFile(this, m_restore ? FileChoice::Open : FileChoice::Save, windowTitle(), m_file->text(),
                   QStringLiteral("ZIP files (*.ZIP *.zip)"));
    // An empty result means the chooser was cancelled, and the field keeps its text.
    if (chosen.isEmpty())
        return;
    m_file->setText(QDir::toNativeSeparators(BackupFiles::zipNameFromBrowse(chosen)));
    m_file->setFocus();
}

QString TfrmBackup::logText() const
{
    return m_status->toPlainText();
}

QString TfrmBackup::statusText() const
{
    return m_statusText->text();
}

void TfrmBackup::log(const QString& line)
{
    m_status->appendPlainText(line);
}

// Locks the inputs while a job runs and hides the main window's grid. Start comes back only when
// there is no YES field or it reads YES. Calls must alternate true and false, because each true
// pushes an override cursor that only the next false pops.
void TfrmBackup::setWorking(bool working)
{
    m_file->setEnabled(!working);
    m_browse->setEnabled(!working);
    if (m_yes)
        m_yes->setEnabled(!working);
    m_start->setEnabled(!working && (!m_yes || m_yes->text() == QLatin1String("YES")));
    m_warning->setVisible(working);
    if (FrmMain* main = FrmMain::instance(); main && main->grid())
        main->grid()->setVisible(!working);
    if (working)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Returns false and does nothing when a job is already running, the name fails its check, a
// restore lacks YES, or the user declines to overwrite an existing backup archive.
bool TfrmBackup::start()
{
    if (m_job || !checkFileName())
        return false;
    if (m_restore && (!m_yes || m_yes->text() != QLatin1String("YES")))
        return false;
    // Both the overwrite test and the job use the absolute form of the field's path.
    const QString archive = QFileInfo(m_file->text()).absoluteFilePath();
    if (!m_restore && QFileInfo::exists(archive) &&
        ShowMessageKind(QStringLiteral("File ") + m_file->text() + QStringLiteral(" exists. Overwrite?"),
                        QStringLiteral("confirm")) != QMessageBox::Yes) {
        m_file->setFocus();
        return false;
    }

    const QString word = m_restore ? QStringLiteral("Restore") : QStringLiteral("Backup");
    m_status->clear();
    log(word + QStringLiteral(" Started At ") + backupNow());
    m_statusText->setText(m_restore ? QStringLiteral("Restoring Data Files") : QStringLiteral("Backing Up Data Files"));
    setWorking(true);

    DataStore& store = DataStore::current();
    const QString dataDir = store.dataDir();
    // Both jobs live on this stack frame, but only the one chosen by m_restore is run. m_job
    // points at it only until it is cleared below, before the jobs are destroyed.
    BackupJob backup(dataDir, archive);
    RestoreJob restore(dataDir, archive);
    LongJob& job = m_restore ? static_cast<LongJob&>(restore) : static_cast<LongJob&>(backup);
    connect(&job, &LongJob::logLine, this, &TfrmBackup::log);
    connect(&job, &LongJob::progress, this, [this](qint64 done, qint64 total, const QString&) {
        // Example: done 3 of total 8 gives 3*100/8 = 37 percent. The qint64 product keeps large
        // totals from overflowing int, and a total of 0 shows 0.
        m_progress->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 0);
    });
    m_job = &job;
    // m_cancel stays enabled: it cancels the job while the archive is written or checked.

    int files = 0;
    QString failure;
    if (m_restore) {
        // The data files are replaced underneath: the program lets go of them meanwhile.
        if (FrmMain* main = FrmMain::instance(); main && main->gridModel())
            main->gridModel()->release();
        // The grid model and the store let go of the data files before the worker replaces them.
        // The store is reopened after the run whether it succeeded or not.
        store.close();
    }
    try {
        // files is set inside the worker lambda. failure takes DbError::message() when the
        // exception is a DbError, and the exception's what() text otherwise.
        RunOnWorkerThread([&] { files = m_restore ? restore.run() : backup.run(); });
    } catch (const std::exception& e) {
        const auto* db = dynamic_cast<const DbError*>(&e);
        failure = db ? db->message() : QString::fromLocal8Bit(e.what());
    }
    // Delivers log and progress signals still posted to this dialog before they are disconnected,
    // so the job's last lines reach the log.
    QCoreApplication::sendPostedEvents(this);
    job.disconnect(this);
    m_job = nullptr;
    if (m_restore) {
        // A reopen error is kept only when the run itself succeeded, so the first failure is the
        // one reported.
        try {
            store.open();
            OpenTables(store, QStringLiteral("all"));
        } catch (const DbError& e) {
            if (failure.isEmpty())
                failure = e.message();
        }
    }

    const bool ok = failure.isEmpty();
    if (ok) {
        m_statusText->setText(word + QStringLiteral(" Completed"));
        log(QString::number(files) + QStringLiteral(" Files Processed."));
        log(word + QStringLiteral(" Completed At ") + backupNow());
    } else {
        m_statusText->setText(word + QStringLiteral(" Failed"));
        log(word + QStringLiteral(" failed: ") + failure);
        log(word + QStringLiteral(" Ended At ") + backupNow());
    }
    setWorking(false);
    m_progress->setValue(0);
    // dataChanged is set after every restore attempt, failed or not. Reload errors are swallowed
    // here.
    if (m_restore) {
        AppState::instance().dataChanged = true;
        if (FrmMain* main = FrmMain::instance()) {
            try {
                main->reloadGrid();
            } catch (const std::exception&) {
                // the main window reports its own reload failures when next used
            }
        }
        // Clearing YES fires textChanged, which disables Start, so another restore needs YES typed
        // again.
        if (m_yes)
            m_yes->clear();
    }
    if (ok)
        ShowMessageKind((m_restore ? QStringLiteral("Restore of ") : QStringLiteral("Backup of ")) +
                            QString::number(files) + QStringLiteral(" data files completed"),
                        QStringLiteral("info"));
    else
        ShowMessageKind(word + QStringLiteral(" failed: ") + failure, QStringLiteral("error"));
    ShowReadyStatus();
    m_cancel->setFocus();
    return ok;
}

// Cancel, Escape and the window's close box all end up here. While a job runs this only requests
// cancellation and keeps the dialog open. Otherwise the trimmed file name is saved to prefer for
// the next opening, ignoring database errors, and the dialog closes.
void TfrmBackup::done(int result)
{
    if (m_job) {
        m_job->cancel();
        return;
    }
    try {
        SqlQuery(QStringLiteral("UPDATE prefer SET backfilename = :v"))
            .bind(QStringLiteral(":v"), m_file->text().trimmed())
            .exec();
    } catch (const DbError&) {
        // the name is only a convenience for the next time
    }
    QDialog::done(result);
}

} // namespace zephra::gui
