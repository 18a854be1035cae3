/*
 * Shows a modal list of every contact with its company name, so one can be picked. KeysetListModel
 * receives the contact-company join, the a.name and a.record columns and two column titles, and
 * KeysetTableView shows it. The dialog reads and writes AppState's lookupText: the first show
 * jumps the grid to that text, and a pick overwrites it with the name, "[" and the record number
 * before accepting. ShowContactLookup runs the dialog modally and reports whether a contact was
 * picked.
 */
#include "gui/contacts/TfrmHelpform.h"
#include "core/contacts/KeysetListModel.h"
#include "core/startup/AppState.h"
#include "gui/contacts/KeysetTableView.h"
#include "gui/contacts/ModalRunner.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmHelpform::TfrmHelpform(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmHelpform"));
    setWindowTitle(QStringLiteral("Help Display for Contacts"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    m_model = new KeysetListModel({QStringLiteral("SELECT a.record, a.name, b.name FROM contact a JOIN company b"
                                                  " ON (a.corecno = b.record)"),
                                   QStringLiteral("a.name"), QStringLiteral("a.record"),
                                   {QStringLiteral("Contact"), QStringLiteral("Company")}},
                                  this);
    m_grid = new KeysetTableView(m_model, this);
    m_grid->setObjectName(QStringLiteral("grdHelp"));
    m_grid->setColumnWidth(0, 240);
    root->addWidget(m_grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* selectButton = new QPushButton(QStringLiteral("&Select"), this);
    selectButton->setObjectName(QStringLiteral("cmdSelect"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {selectButton, close}) {
        // With autoDefault off, no button takes Return in the grid; eventFilter turns it into a
        // pick instead.
        b->setAutoDefault(false);
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    connect(selectButton, &QPushButton::clicked, this, &TfrmHelpform::select);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, &TfrmHelpform::select);
    m_grid->installEventFilter(this);
    resize(560, 440);
}

void TfrmHelpform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show jumps to lookupText; later shows keep the row the user left, but the
    // grid always gets focus.
    if (m_firstShow) {
        m_firstShow = false;
        m_grid->jumpTo(AppState::instance().lookupText);
    }
    m_grid->setFocus();
}

bool TfrmHelpform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Return keys pick and are consumed; every other key reaches the grid unchanged.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            select();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmHelpform::select()
{
    const int row = m_grid->currentIndex().row();
    // With no current row nothing happens and the dialog stays open.
    if (row < 0)
        return;
    // For example, a contact named "ABC" with record 42 writes "ABC[42"; no closing bracket is
    // added.
    AppState::instance().lookupText = m_model->nameAt(row) + QLatin1Char('[') + QString::number(m_model->recordAt(row));
    accept();
}

bool ShowContactLookup(QWidget* parent)
{
    TfrmHelpform form(parent);
    // Only select() accepts the dialog, so true means lookupText now holds a pick.
    return RunModal(form) == QDialog::Accepted;
}

} // namespace zephra::gui
