#include "gui/contacts/TfrmBusibrow.h"
#include "core/datastore/DbError.h"
#include "core/shell/AppState.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmAssign.h"
#include "gui/contacts/TfrmBusidet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {

QPushButton* TfrmBusibrow::addButton(const char* name, const QString& text, void (TfrmBusibrow::*action)())
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus); // the buttons are not in the tab order
    b->setAutoDefault(false);
    b->setMinimumWidth(88);
    if (action)
        connect(b, &QPushButton::clicked, this, action);
    return b;
}

TfrmBusibrow::TfrmBusibrow(int moduleCode, QWidget* parent) : QDialog(parent)
{
    m_list = ClassificationStore::byBrowseCode(moduleCode);
    if (!m_list)
        m_list = &ClassificationStore::lists().first();
    const bool group = qstrcmp(m_list->table, "group") == 0;
    setObjectName(QStringLiteral("TfrmBusibrow"));
    setProperty("helpTopic", m_list->browseHelp);
    setWindowTitle(QLatin1String(m_list->browseCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    m_grid = new QTableWidget(0, group ? 2 : 1, this);
    m_grid->setObjectName(QStringLiteral("grdList"));
    m_grid->setHorizontalHeaderLabels(group ? QStringList{QStringLiteral("Name"), QStringLiteral("CSV File")}
                                            : QStringList{QStringLiteral("Name")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setAlternatingRowColors(true);
    m_grid->setTabKeyNavigation(false);
    if (group)
        m_grid->setColumnWidth(0, 260);
    root->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(addButton("cmdAdd", QStringLiteral("&Add"), &TfrmBusibrow::addRow));
    buttons->addWidget(addButton("cmdChange", QStringLiteral("&Change"), &TfrmBusibrow::changeRow));
    buttons->addWidget(addButton("cmdDelete", QStringLiteral("De&lete"), &TfrmBusibrow::deleteRow));
    if (group)
        buttons->addWidget(addButton("cmdContacts", QStringLiteral("C&ontacts"), &TfrmBusibrow::groupContacts));
    buttons->addStretch(1);
    QPushButton* close = addButton("cmdClose", QStringLiteral("Close"), nullptr);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    root->addLayout(buttons);

    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { changeRow(); });
    resize(group ? 560 : 460, 440);
    reload();
}

int TfrmBusibrow::currentRecord() const
{
    const int row = m_grid->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_grid->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TfrmBusibrow::reload(int locate)
{
    const int keep = locate > 0 ? locate : currentRecord();
    const int oldRow = m_grid->currentRow();
    m_grid->setRowCount(0);
    QList<ClassificationStore::Row> rows;
    try {
        rows = ClassificationStore::rows(*m_list);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    m_grid->setRowCount(int(rows.size()));
    int at = -1;
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].name);
        name->setData(Qt::UserRole, rows[r].record);
        m_grid->setItem(r, 0, name);
        if (m_grid->columnCount() > 1)
            m_grid->setItem(r, 1, new QTableWidgetItem(rows[r].csvfile));
        if (rows[r].record == keep)
            at = r;
    }
    if (at < 0 && !rows.isEmpty())
        at = std::clamp(oldRow, 0, int(rows.size()) - 1);
    if (at >= 0)
        m_grid->setCurrentCell(at, 0);
}

void TfrmBusibrow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    m_grid->setFocus();
}

bool TfrmBusibrow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeRow();
            return true;
        }
        if (key == Qt::Key_Delete) {
            deleteRow();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmBusibrow::openDetail(int mode)
{
    AppState& state = AppState::instance();
    const int code = mode == DetailForm::Adding ? m_list->addCode : m_list->changeCode;
    state.listName = QLatin1String(m_list->listName);
    int located = -1;
    if ((mode == DetailForm::Adding || currentRecord() > 0) && CheckModuleAccess(code)) {
        TfrmBusidet form(static_cast<DetailForm::Mode>(mode), this);
        form.setRecord(currentRecord());
        RunModal(form);
        located = form.currentRecord();
    }
    state.listName = QStringLiteral("N/A");
    reload(located);
    m_grid->setFocus();
}

void TfrmBusibrow::addRow()
{
    openDetail(DetailForm::Adding);
}

void TfrmBusibrow::changeRow()
{
    openDetail(DetailForm::Changing);
}

void TfrmBusibrow::deleteRow()
{
    const int record = currentRecord();
    if (record > 0) {
        bool inUse = false;
        try {
            inUse = ClassificationStore::isInUse(*m_list, record);
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
            inUse = true;
        }
        const QString word = QLatin1String(m_list->word);
        if (inUse) {
            ShowMessageKind(QStringLiteral("Cannot delete ") + word + QStringLiteral(" data because it is in use"),
                            QStringLiteral("warning"));
        } else if (CheckModuleAccess(m_list->deleteCode)) {
            RunDeleteSequence(QStringLiteral("Are you sure you want to delete this ") + word + QStringLiteral("'s data?"),
                              [this, record] { ClassificationStore::remove(*m_list, record); }, [this] { reload(); });
        }
    }
    m_grid->setFocus();
}

void TfrmBusibrow::groupContacts()
{
    const int record = currentRecord();
    if (record > 0 && CheckModuleAccess(500620)) {
        TfrmAssign form(record, this);
        RunModal(form);
    }
    m_grid->setFocus();
}

} // namespace zephra::gui
