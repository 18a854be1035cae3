/*
 * Runs the duplicate check over the contact data and opens its results for review. The constructor
 * builds the dialog and loads the local-part and skipped-domain lists from prefer. Each list stays
 * read-only until its Change box is ticked. start() runs a DuplicateCheck with both lists through
 * a worker call, shows its progress, and opens the results dialog when it finds rows. While m_job
 * is set, Close and every other close path only cancel the check; otherwise closing saves any
 * edited list back to prefer.
 */
#include "gui/maintenance/TfrmSpamchek.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/maintenance/DuplicateResults.h"
#include "core/base/WorkerThread.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/maintenance/TfrmSpamfix.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zephra::gui {
namespace {

// Status text shown before a check and again after the results dialog closes.
QString spamchekWaiting()
{
    return QStringLiteral("Waiting To Process");
}

// Every list memo starts disabled. Tab leaves the memo instead of inserting a tab, matching the
// labels' "Tab To Exit" hint.
QPlainTextEdit* spamchekMemo(const char* name, QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setTabChangesFocus(true);
    memo->setEnabled(false);
    memo->setMinimumHeight(90);
    return memo;
}

} // namespace

TfrmSpamchek::TfrmSpamchek(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSpamchek"));
    setWindowTitle(QStringLiteral("Perform Duplicate Checks"));
    auto* top = new QVBoxLayout(this);

    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QStringLiteral("memInfo"));
    m_info->setReadOnly(true);
    m_info->setFocusPolicy(Qt::NoFocus);
    m_info->setPlainText(QStringLiteral(
        "This module processes your contact data and picks up contacts with duplicate domain names (while\n"
        "skipping the list specified below), duplicate handphone numbers and local-parts (portion before @ sign\n"
        "of e-mail address) listed below. If there are such contacts, you will be given the opportunity to change\n"
        "or delete them as needed."));
    m_info->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height fits four lines. The minimum width fits the widest line, since wrapping is off.
    m_info->setFixedHeight(m_info->fontMetrics().lineSpacing() * 4 + 14);
    int widest = 0;
    for (const QString& line : m_info->toPlainText().split(QLatin1Char('\n')))
        widest = std::max(widest, m_info->fontMetrics().horizontalAdvance(line));
    m_info->setMinimumWidth(widest + 40);
    top->addWidget(m_info);

    auto* lists = new QGridLayout;
    m_prefixLabel = new QLabel(QStringLiteral("List Of Local-&Parts To Include (One Per Line; Tab To Exit):"), this);
    m_prefix = spamchekMemo("memPrefix", this);
    m_prefixLabel->setBuddy(m_prefix);
    // The labels start disabled together with their memos and are enabled with them.
    m_prefixLabel->setEnabled(false);
    m_prefixChange = new QCheckBox(QStringLiteral("&Change"), this);
    m_prefixChange->setObjectName(QStringLiteral("chkPrefix"));
    m_domainLabel = new QLabel(QStringLiteral("List Of &Domain Names To Exclude (One Per Line; Tab To Exit):"), this);
    m_domain = spamchekMemo("memDomain", this);
    m_domainLabel->setBuddy(m_domain);
    m_domainLabel->setEnabled(false);
    m_domainChange = new QCheckBox(QStringLiteral("C&hange"), this);
    m_domainChange->setObjectName(QStringLiteral("chkDomain"));
    lists->addWidget(m_prefixLabel, 0, 0);
    lists->addWidget(m_prefix, 1, 0);
    lists->addWidget(m_prefixChange, 1, 1, Qt::AlignTop);
    lists->addWidget(m_domainLabel, 2, 0);
    lists->addWidget(m_domain, 3, 0);
    lists->addWidget(m_domainChange, 3, 1, Qt::AlignTop);
    top->addLayout(lists);

    auto* buttons = new QHBoxLayout;
    m_results = new QPushButton(QStringLiteral("&Results"), this);
    m_results->setObjectName(QStringLiteral("cmdResults"));
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("cmdStart"));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {m_results, m_start, m_close})
        b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_results);
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    top->addLayout(buttons);

    auto* bar = new QHBoxLayout;
    m_message = new QLabel(spamchekWaiting(), this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setFrameShape(QFrame::StyledPanel);
    m_message->setMinimumWidth(300);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    bar->addWidget(m_message, 1);
    bar->addWidget(m_progress, 1);
    top->addLayout(bar);

    // The lists are edited only after their "Change" box is ticked.
    auto wireChange = [](QCheckBox* box, QLabel* label, QPlainTextEdit* memo) {
        // Unticking disables the memo again but keeps its text. start() reads the text of disabled
        // memos as well, so unticking does not remove a list from the check.
        connect(box, &QCheckBox::toggled, memo, [label, memo](bool on) {
            memo->setEnabled(on);
            label->setEnabled(on);
            if (on)
                memo->setFocus();
        });
    };
    wireChange(m_prefixChange, m_prefixLabel, m_prefix);
    wireChange(m_domainChange, m_domainLabel, m_domain);
    connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    connect(m_results, &QPushButton::clicked, this, [this] { openResults(); });
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_job)
            m_job->cancel();
        else
            reject();
    });
    // Each Change box is followed by its memo, so tabbing after ticking lands in the list.
    setTabOrder(m_prefixChange, m_prefix);
    setTabOrder(m_prefix, m_domainChange);
    setTabOrder(m_domainChange, m_domain);
    setTabOrder(m_domain, m_results);
    setTabOrder(m_results, m_start);
    setTabOrder(m_start, m_close);

    // prefer stores the lists with CRLF line ends, which are turned into LF for the memos. Without
    // a prefer row both lists stay empty.
    SqlQuery q(QStringLiteral("SELECT prefixspam, skipdomain FROM prefer"));
    q.exec();
    if (q.next()) {
        m_prefix->setPlainText(q.value(0).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
        m_domain->setPlainText(q.value(1).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    }
    // Loading the text counts as a change, so the flag is cleared here; storeMemos then writes
    // only the lists the user edits afterwards.
    m_prefix->document()->setModified(false);
    m_domain->document()->setModified(false);
    // Enabled only when rows from an earlier check exist.
    m_results->setEnabled(DuplicateResults::hasRows());
    EnterKeyFilter::install(this);
}

TfrmSpamchek::~TfrmSpamchek() = default;

void TfrmSpamchek::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        m_prefixChange->setFocus();
    }
}

QString TfrmSpamchek::messageText() const
{
    return m_message->text();
}

// Close becomes Cancel while a check runs. Afterwards a memo is enabled again only if its Change
// box is still ticked. As with the backup dialog, true and false calls must alternate to balance
// the override cursor.
void TfrmSpamchek::setRunning(bool running)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_prefixChange, m_domainChange, m_start, m_results})
        w->setEnabled(!running);
    m_prefix->setEnabled(!running && m_prefixChange->isChecked());
    m_domain->setEnabled(!running && m_domainChange->isChecked());
    m_close->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Returns -1 when a check is already running or the check fails or is cancelled, and otherwise the
// count from run(). Both lists pass through memoLines before the check gets them.
int TfrmSpamchek::start()
{
    if (m_job)
        return -1;
    m_message->setText(QStringLiteral("Preparing..."));
    DuplicateCheck job(DataStore::current().dataDir(), DuplicateCheck::memoLines(m_prefix->toPlainText()),
                       DuplicateCheck::memoLines(m_domain->toPlainText()));
    connect(&job, &LongJob::progress, this, [this](qint64 done, qint64 total, const QString& text) {
        m_message->setText(text);
        m_progress->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 0);
    });
    m_job = &job;
    setRunning(true);
    int found = -1;
    QString failure;
    try {
        RunOnWorkerThread([&job, &found] { found = job.run(); });
    } catch (const DbError& e) {
        // A DbError raised after cancellation is reported as a cancellation and shown as
        // information, not as an error.
        failure = job.isCancelled() ? QStringLiteral("The duplicate check was cancelled") : e.userText();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    QCoreApplication::sendPostedEvents(this); // the last progress signals
    job.disconnect(this);
    m_job = nullptr;
    setRunning(false);
    m_progress->setValue(0);
    // "Completed" is shown after every run, failed ones included. The Results button then follows
    // whatever rows exist now.
    m_message->setText(QStringLiteral("Completed"));
    m_results->setEnabled(DuplicateResults::hasRows());
    if (!failure.isEmpty()) {
        ShowMessageKind(failure, job.isCancelled() ? QStringLiteral("info") : QStringLiteral("error"));
        return -1;
    }
    // The results open on their own only when the check found something; a count of 0 simply
    // returns.
    if (found > 0)
        openResults();
    return found;
}

// Does nothing without rows. Afterwards the status goes back to waiting, and the button is checked
// again because rows may have changed in the results dialog.
void TfrmSpamchek::openResults()
{
    if (!DuplicateResults::hasRows())
        return;
    TfrmSpamfix results(this);
    RunModal(results);
    m_message->setText(spamchekWaiting());
    m_results->setEnabled(DuplicateResults::hasRows());
}

// Example: memoLines giving "a" and "b" is stored as "a\r\nb\r\n", and a list with no lines is
// stored as an empty string with no trailing CRLF. The column name comes only from the two fixed
// literals below. A database error on the first list skips the second and is shown to the user.
// The failing memo stays marked modified.
void TfrmSpamchek::storeMemos()
{
    auto store = [](QPlainTextEdit* memo, const char* field) {
        if (!memo->document()->isModified())
            return;
        QString text = DuplicateCheck::memoLines(memo->toPlainText()).join(QStringLiteral("\r\n"));
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        SqlQuery(QStringLiteral("UPDATE prefer SET %1 = :v").arg(QLatin1String(field)))
            .bind(QStringLiteral(":v"), text)
            .exec();
        memo->document()->setModified(false);
    };
    try {
        store(m_prefix, "prefixspam");
        store(m_domain, "skipdomain");
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

// As in the backup dialog, any close during a check only cancels it. Otherwise the edited lists
// are saved before the dialog closes.
void TfrmSpamchek::done(int result)
{
    if (m_job) {
        m_job->cancel();
        return;
    }
    storeMemos();
    QDialog::done(result);
}

} // namespace zephra::gui
