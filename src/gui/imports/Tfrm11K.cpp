/*
 * Dialog for the 11K list import. The user names a directory, and the marker flags it when
 * Import11kJob finds no list file there. Start runs the import synchronously on the user-interface
 * thread. While it runs, m_job points at the job on start's stack, so Close and Escape cancel it
 * and the title-bar close is refused. The ImportRunGuard's closing step clears m_job again.
 */
#include "gui/imports/Tfrm11K.h"
#include "core/datastore/DataStore.h"
#include "core/imports/Import11kJob.h"
#include "core/startup/AppState.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/imports/ImportProgress.h"
#include "gui/imports/ImportRunGuard.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace zephra::gui {

Tfrm11K::Tfrm11K(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frm11K"));
    setWindowTitle(QStringLiteral("Import 11K Email Addresses"));

    m_dir = new QLineEdit(this);
    m_dir->setObjectName(QStringLiteral("dirEdit"));
    auto* dirLabel = new QLabel(QStringLiteral("Source &Directory:"), this);
    dirLabel->setBuddy(m_dir);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("cmdBrowse"));
    m_browse->setAutoDefault(false);
    // Wide enough for four dots plus 16 pixels of margin, so the three-dot text fits.
    m_browse->setFixedWidth(m_browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    auto* fileLabel = new QLabel(QStringLiteral("11K.TXT"), this);
    auto* caution = new QLabel(QStringLiteral("CAUTION:"), this);
    QFont bold = caution->font();
    bold.setBold(true);
    caution->setFont(bold);
    caution->setStyleSheet(QStringLiteral("color: #b00000"));
    auto* cautionText = new QLabel(QStringLiteral("Current 11K prefix companies will be deleted!"), this);

    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("cmdOK"));
    m_start->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdCancel"));
    m_close->setAutoDefault(false);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(QStringLiteral("Ready"), bar);
    m_status->setObjectName(QStringLiteral("staText"));
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("prgBar"));
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(180);
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress);

    auto* grid = new QGridLayout;
    grid->addWidget(dirLabel, 0, 0);
    auto* dirRow = new QHBoxLayout;
    dirRow->setSpacing(4);
    dirRow->addWidget(m_dir, 1);
    dirRow->addWidget(m_browse);
    dirRow->addWidget(fileLabel);
    grid->addLayout(dirRow, 0, 1);
    grid->addWidget(caution, 1, 0);
    grid->addWidget(cautionText, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(bar);
    resize(560, sizeHint().height());

    m_marker = new FieldMarker(this);
    // The check returns an empty string when the list file is found, else the text the marker
    // shows for the field.
    m_marker->addField(m_dir, [this] { return checkDirectory(); }, false);
    EnterKeyFilter::install(this);
    connect(m_dir, &QLineEdit::editingFinished, this, [this] {
        // Ignored during a run and while the marker suspends its checks. A blank field is refilled
        // with the data directory before it is checked.
        if (m_job || FieldMarker::checksSuspended(this))
            return;
        if (m_dir->text().trimmed().isEmpty())
            m_dir->setText(DataStore::current().dataDir());
        m_marker->check(m_dir);
    });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString chosen = ChooseFile(this, FileChoice::Directory, QStringLiteral("Select Directory"), m_dir->text());
        // An empty result means the chooser was cancelled; the field is left as it was.
        if (chosen.isEmpty())
            return;
        m_dir->setText(chosen);
        m_marker->check(m_dir);
    });
    connect(m_start, &QPushButton::clicked, this, &Tfrm11K::start);
    // Close goes through reject, so during a run it cancels the job instead of closing.
    connect(m_close, &QPushButton::clicked, this, &Tfrm11K::reject);

    // The field starts at the data directory and is checked at once, so a missing list file is
    // flagged before the user edits anything.
    m_dir->setText(DataStore::current().dataDir());
    m_marker->check(m_dir);
    m_dir->setFocus();
}

QString Tfrm11K::checkDirectory()
{
    // An empty path from listFile means no list file was found in the directory.
    if (Import11kJob::listFile(m_dir->text().trimmed()).isEmpty())
        return QStringLiteral("File 11K.TXT does not exist in the directory specified");
    return {};
}

void Tfrm11K::start()
{
    const QString directory = m_dir->text().trimmed();
    // Start repeats the list-file test itself instead of relying on the marker's state, so a run
    // never begins on a directory without the file.
    if (Import11kJob::listFile(directory).isEmpty()) {
        ShowMessageKind(QStringLiteral("File 11K.TXT does not exist in the directory specified"),
                        QStringLiteral("warning"));
        m_dir->setFocus();
        return;
    }
    // Declaration order matters: the guard is destroyed first, so its step clears m_job while the
    // job still exists; then the progress forwarder goes, and the job last.
    Import11kJob job(DataStore::current());
    ImportProgress shown(job, m_status, m_progress);
    m_job = &job;
    ImportRunGuard guard({m_dir, m_browse, m_start}, m_close, m_status, m_progress, [this] {
        m_job = nullptr;
        m_dir->setFocus();
    });

    // run blocks until the job ends. A cancel reaches it only through the events that
    // ImportProgress lets through.
    const Import11kJob::Result r = job.run(directory);
    if (r.ok)
        m_status->setText(QStringLiteral("Completed"));
    // The normal cursor comes back before the closing box appears.
    guard.idleCursor();
    ShowImportOutcome(r.ok, r.cancelled, r.text(), r.fault);
}

void Tfrm11K::reject()
{
    // During a run, Close and Escape only ask the job to cancel. The dialog stays open until start
    // returns.
    if (m_job) {
        m_job->cancel();
        return;
    }
    QDialog::reject();
}

void Tfrm11K::closeEvent(QCloseEvent* event)
{
    // The title-bar close is refused while a job runs, since the job lives on start's stack.
    if (m_job) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace zephra::gui
