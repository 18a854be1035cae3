/*
 * Presents every contact and group in a tickable grid and, on Process, hands the ticked contact
 * records and group records to an IndividualSelection job that replaces the selection. The tick
 * handler keeps m_count in step with single ticks, and setAll overwrites it for bulk changes.
 * updateCount turns the count into the label text and the Process button state. While process
 * runs, m_running keeps the grid and buttons disabled, onProgress pumps events so Cancel stays
 * live, and done turns any close into a cancel request. A type-ahead search on the name column
 * runs through eventFilter.
 */
#include "gui/selection/TfrmFselect.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/selection/IndividualSelection.h"
#include "core/selection/TickTableModel.h"
#include "core/startup/AppState.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmAssign.h"
#include "gui/security/AccessCheck.h"
#include "gui/selection/TickSpaceFilter.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmFselect::TfrmFselect(QWidget* parent)
    : QDialog(parent),
      m_job(std::make_unique<IndividualSelection>(DataStore::current().db(), DataStore::current().dataDir()))
{
    setObjectName(QStringLiteral("TfrmFselect"));
    setWindowTitle(QStringLiteral("Select Individual/Group"));
    m_model = new TickTableModel({QStringLiteral("Select"), QStringLiteral("Contact's Name"), QStringLiteral("Company's Name")},
                                 this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 2);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdFselect"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    // Rows are sized from the font, so a larger system font does not clip names.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_grid->setColumnWidth(0, 60);
    m_grid->setColumnWidth(1, 260);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setTabKeyNavigation(false);
    // Qt runs the most recently installed event filter first, so TickSpaceFilter below sees Space
    // before this dialog's type-ahead filter does.
    m_grid->installEventFilter(this);
    TickSpaceFilter::install(m_grid);
    top->addWidget(m_grid, 1);

    m_count_label = new QLabel(this);
    m_count_label->setObjectName(QStringLiteral("lblCount"));
    top->addWidget(m_count_label);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    m_selectAll = button("cmdSelectAll", QStringLiteral("Select &All"));
    m_deselectAll = button("cmdDeselectAll", QStringLiteral("&Deselect All"));
    m_group = button("cmdGroup", QStringLiteral("&Group"));
    buttons->addStretch(1);
    m_process = button("cmdProcess", QStringLiteral("&Process"));
    m_cancel = button("cmdCancel", QStringLiteral("Cancel"));
    top->addLayout(buttons);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("lblProcess"));
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("prgStatus"));
    m_progress->setMaximumWidth(200);
    m_progress->setMaximumHeight(m_status->fontMetrics().height() + 4);
    m_progress->setTextVisible(false);
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress);
    top->addWidget(bar);

    connect(m_selectAll, &QPushButton::clicked, this, &TfrmFselect::selectAll);
    connect(m_deselectAll, &QPushButton::clicked, this, &TfrmFselect::deselectAll);
    connect(m_group, &QPushButton::clicked, this, &TfrmFselect::openGroup);
    connect(m_process, &QPushButton::clicked, this, &TfrmFselect::process);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_job.get(), &LongJob::progress, this, &TfrmFselect::onProgress);
    // Counts one tick or untick at a time; qMax keeps the count from going below zero if an untick
    // arrives while it is already zero. The handler returns true in every case.
    m_model->setTickHandler([this](int, bool ticked) {
        m_count = ticked ? m_count + 1 : qMax(0, m_count - 1);
        updateCount();
        return true;
    });

    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_model->setRows(m_job->loadRows());
    } catch (const DbError& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    QApplication::restoreOverrideCursor();
    // Connected only after the rows are loaded; the explicit currentMoved call below sets the
    // Group button for the first row whether or not the signal fired.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmFselect::currentMoved);
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 1));
    updateCount();
    currentMoved();
    EnterKeyFilter::install(this);
    resize(640, 560);
}

TfrmFselect::~TfrmFselect() = default;

void TfrmFselect::updateCount()
{
    // Gives "1 record selected" for a count of one, "3 records selected" for three, and "0 records
    // selected" when nothing is ticked.
    m_count_label->setText(QString::number(m_count) + QStringLiteral(" record") +
                           (m_count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" selected"));
    // Process needs at least one tick and no run in progress; process relies on this call to
    // re-enable its button afterwards.
    m_process->setEnabled(m_count > 0 && !m_running);
}

void TfrmFselect::currentMoved()
{
    const QModelIndex i = m_grid->currentIndex();
    // Group is enabled only when the current row is a group; with no current row it stays
    // disabled.
    m_group->setEnabled(i.isValid() && m_model->rowAt(i.row()).group);
}

void TfrmFselect::setAll(bool ticked)
{
    // The current index is saved and put back because resetting every tick may move or clear it.
    const QModelIndex current = m_grid->currentIndex();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->setAllTicks(ticked);
    QApplication::restoreOverrideCursor();
    // The count is set from the row count rather than left to the tick handler: for 40 rows,
    // Select All gives 40 and Deselect All gives 0, whatever the handler counted meanwhile.
    m_count = ticked ? m_model->rowCount() : 0;
    updateCount();
    if (current.isValid())
        m_grid->setCurrentIndex(current);
    m_grid->setFocus();
}

void TfrmFselect::selectAll()
{
    setAll(true);
}

void TfrmFselect::deselectAll()
{
    setAll(false);
}

void TfrmFselect::openGroup()
{
    const QModelIndex i = m_grid->currentIndex();
    // Opens the group's assignment form only for a group row and only when the module access check
    // passes; otherwise only the focus is returned below.
    if (i.isValid() && m_model->rowAt(i.row()).group && CheckModuleAccess(500620)) {
        TfrmAssign form(m_model->rowAt(i.row()).record, this);
        RunModal(form);
    }
    m_grid->setFocus();
}

void TfrmFselect::onProgress(qint64 done, qint64 total, const QString& text)
{
    m_status->setText(text);
    // QProgressBar holds int values, so total is clamped to INT_MAX and done to total; done 5 of
    // total 20 shows a quarter-full bar. A total of 0 or less gives maximum 1 and value 0, an
    // empty bar.
    m_progress->setMaximum(total > 0 ? int(qMin<qint64>(total, INT_MAX)) : 1);
    m_progress->setValue(total > 0 ? int(qMin(done, total)) : 0);
    // Lets the Cancel button and repaints through while the job runs on this thread.
    QCoreApplication::processEvents();
}

bool TfrmFselect::process()
{
    if (m_running || m_count <= 0)
        return false;
    // Ticked rows are split by kind, each by record number: plain contacts go into contacts and
    // groups into groups.
    QVector<int> contacts, groups;
    for (const TickTableModel::Row& r : m_model->rows()) {
        if (r.ticked)
            (r.group ? groups : contacts).append(r.record);
    }
    m_running = true;
    // Cancel is not in this list, so it stays enabled and, through done, asks the running job to
    // stop.
    for (QWidget* w : {static_cast<QWidget*>(m_grid), static_cast<QWidget*>(m_selectAll),
                       static_cast<QWidget*>(m_deselectAll), static_cast<QWidget*>(m_group),
                       static_cast<QWidget*>(m_process)})
        w->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    IndividualSelection::Outcome out;
    QString error;
    try {
        out = m_job->process(contacts, groups);
    } catch (const DbError& e) {
        error = e.userText();
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    QApplication::restoreOverrideCursor();
    m_running = false;
    // Only the grid and the two select buttons are re-enabled directly; Group and Process come
    // back through currentMoved and updateCount, which apply their own conditions now that
    // m_running is false.
    m_grid->setEnabled(true);
    m_selectAll->setEnabled(true);
    m_deselectAll->setEnabled(true);
    currentMoved();
    updateCount();
    m_progress->setValue(0);
    // A database error or any standard exception ends the run with a message and leaves the dialog
    // open with its ticks as they were.
    if (!error.isEmpty()) {
        m_status->clear();
        ShowMessageKind(error, QStringLiteral("error"));
        return false;
    }
    // A cancelled run leaves the dialog open with its ticks, so the user can try again or close.
    if (out.cancelled) {
        m_status->setText(QStringLiteral("Cancelled; the selection is as it was."));
        return false;
    }
    // The rest of the application is told the data changed before the dialog closes as Accepted.
    AppState::instance().dataChanged = true;
    accept();
    return true;
}

bool TfrmFselect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        // Typing searches the contacts' names incrementally.
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Any printable key other than Space feeds the search; Space is left for ticking.
        if (!text.isEmpty() && text.at(0).isPrint() && key->key() != Qt::Key_Space) {
            // Keys more than 1.5 seconds apart start a new search. Typing "j" then "o" quickly
            // searches "jo", while "j", a 2-second pause, then "o" searches "o".
            if (!m_typedAt.isValid() || m_typedAt.elapsed() > 1500)
                m_typed.clear();
            m_typed += text;
            m_typedAt.restart();
            // Searches column 1, the contact's name. With no match the current row stays where it
            // is, but the typed text is still kept.
            const int row = m_model->findPrefix(1, m_typed);
            if (row >= 0)
                m_grid->setCurrentIndex(m_model->index(row, 1));
            // The key is consumed even when nothing matched, so the view's own keyboard search
            // never runs on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFselect::done(int result)
{
    // While processing, every close path (Cancel, Escape, the title bar) only asks the job to
    // cancel; process then sees the cancelled outcome and the dialog stays open.
    if (m_running) {
        m_job->cancel();
        return;
    }
    QDialog::done(result);
}

bool RunIndividualSelection(QWidget* parent)
{
    TfrmFselect form(parent);
    // True only when process succeeded and called accept.
    return RunModal(form) == QDialog::Accepted;
}

} // namespace zephra::gui
