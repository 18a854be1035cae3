#include "gui/contacts/TfrmHelpform.h"
#include "core/contacts/ContactStore.h"
#include "core/shell/AppState.h"
#include "gui/contacts/ModalRunner.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmHelpform::TfrmHelpform(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmHelpform"));
    setWindowTitle(QStringLiteral("Help Display for Contacts"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(QStringLiteral("grdHelp"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Contact"), QStringLiteral("Company")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setAlternatingRowColors(true);
    m_grid->setColumnWidth(0, 240);
    const QList<ContactStore::LookupRow> rows = ContactStore::lookupRows();
    m_grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].contact);
        name->setData(Qt::UserRole, rows[r].conrecno);
        m_grid->setItem(r, 0, name);
        m_grid->setItem(r, 1, new QTableWidgetItem(rows[r].company));
    }
    root->addWidget(m_grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* selectButton = new QPushButton(QStringLiteral("&Select"), this);
    selectButton->setObjectName(QStringLiteral("cmdSelect"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {selectButton, close}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    connect(selectButton, &QPushButton::clicked, this, &TfrmHelpform::select);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &TfrmHelpform::select);
    m_grid->installEventFilter(this);
    resize(560, 440);
}

void TfrmHelpform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QString text = AppState::instance().lookupText;
    if (!text.isEmpty()) {
        for (int r = 0; r < m_grid->rowCount(); ++r) {
            if (m_grid->item(r, 0)->text() == text) {
                m_grid->setCurrentCell(r, 0);
                break;
            }
        }
    }
    m_grid->setFocus();
}

bool TfrmHelpform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            select();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmHelpform::select()
{
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem* item = m_grid->item(row, 0);
    AppState::instance().lookupText = item->text() + QLatin1Char('[') + QString::number(item->data(Qt::UserRole).toInt());
    accept();
}

bool ShowContactLookup(QWidget* parent)
{
    TfrmHelpform form(parent);
    return RunModal(form) == QDialog::Accepted;
}

} // namespace zephra::gui
