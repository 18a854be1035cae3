/*
 * Shows one contact's name and current company, lets the user pick a new company and type YES,
 * then moves the contact to that company. The constructor loads the contact row once and wires the
 * company combo, the confirmation edit and the Change button; updateChange is the single place
 * that enables Change, and it is re-run whenever the combo is left, the confirmation text changes
 * or the dialog is shown. change() resolves the chosen name to a company record, moves the contact
 * and accepts, or reports the failure and clears the confirmation so YES must be typed again.
 */
#include "gui/contacts/TfrmChgco.h"
#include "core/contacts/ContactStore.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DbError.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/shell/MessageBox.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmChgco::TfrmChgco(int contactRecord, QWidget* parent)
    : QDialog(parent), m_contact(contactRecord), m_marker(new FieldMarker(this))
{
    setObjectName(QStringLiteral("TfrmChgco"));
    setWindowTitle(QStringLiteral("Change Company Name For Contact"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The row supplies the contact's name and its "corecno" company record, whose name fills the
    // read-only Existing Company field.
    const QVariantMap row = ContactStore::load(contactRecord);
    const int company = row.value(QStringLiteral("corecno")).toInt();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(10);
    auto* contact = new QLineEdit(row.value(QStringLiteral("name")).toString(), this);
    contact->setObjectName(QStringLiteral("edtContact"));
    auto* existing = new QLineEdit(LookupTable::nameOf(QStringLiteral("company"), company), this);
    existing->setObjectName(QStringLiteral("edtExisting"));
    // Both fields are display only: no editing, no tab stop, and tooltip colours so they stand
    // apart from the editable fields below.
    for (QLineEdit* e : {contact, existing}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
        e->setPalette(p);
    }
    m_newCompany = new LookupCombo(QStringLiteral("company"), this);
    m_newCompany->setObjectName(QStringLiteral("cboNewCompany"));
    m_newCompany->setMinimumWidth(320);
    m_confirm = new QLineEdit(this);
    m_confirm->setObjectName(QStringLiteral("edtConfirm"));
    m_confirm->setMaxLength(5);
    m_confirm->setMaximumWidth(80);
    OvertypeFilter::install(m_confirm);
    form->addRow(QStringLiteral("Contact:"), contact);
    form->addRow(QStringLiteral("Existing Company:"), existing);
    form->addRow(QStringLiteral("New Compan&y:"), m_newCompany);
    form->addRow(QStringLiteral("Type &YES To Confirm:"), m_confirm);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_change = new QPushButton(QStringLiteral("C&hange"), this);
    m_change->setObjectName(QStringLiteral("cmdChange"));
    // Starts disabled; only updateChange turns it on, once all its conditions hold.
    m_change->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {m_change, close}) {
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);

    m_marker->setSaveButton(nullptr);
    m_marker->addField(m_newCompany, [this] {
        return m_newCompany->currentText().isEmpty() ? QStringLiteral("New company name cannot be blank") : QString();
    }, false);
    // Leaving the combo re-runs the blank check before updateChange, so the button reads the mark
    // for the text just chosen.
    connect(m_newCompany, &LookupCombo::left, this, [this] {
        m_marker->check(m_newCompany);
        updateChange();
    });
    // Lower-case input is rewritten in upper case. setText fires textChanged again with the
    // upper-case text, and that second call reaches updateChange, so the first returns early; the
    // cursor is restored because setText moves it to the end. Typing "yes" ends as "YES" and
    // enables Change.
    connect(m_confirm, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != text.toUpper()) {
            const int pos = m_confirm->cursorPosition();
            m_confirm->setText(text.toUpper());
            m_confirm->setCursorPosition(pos);
            return;
        }
        updateChange();
    });
    connect(m_change, &QPushButton::clicked, this, &TfrmChgco::change);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    EnterKeyFilter::install(this);
    resize(520, sizeHint().height());
}

void TfrmChgco::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Checking at show time marks an empty combo at once and sets the button state before the user
    // types anything.
    m_marker->check(m_newCompany);
    updateChange();
    m_newCompany->setFocus();
}

void TfrmChgco::updateChange()
{
    // All three must hold; the comparison is exact, so "YE" or "YESS" keeps Change disabled, as
    // does "YES" with a blank company.
    m_change->setEnabled(m_confirm->text() == QLatin1String("YES") && !m_marker->isInError(m_newCompany) &&
                         !m_newCompany->currentText().isEmpty());
}

void TfrmChgco::change()
{
    // A result of zero or less means no company has that name and is reported below instead of
    // moving the contact.
    const int company = LookupTable::find(QStringLiteral("company"), m_newCompany->currentText());
    if (company > 0) {
        try {
            ContactStore::moveToCompany(m_contact, company);
            // The dialog is accepted only after the move succeeds; a DbError falls through to the
            // reset below.
            accept();
            return;
        } catch (const DbError& e) {
            ShowMessageKind(QStringLiteral("Unable to save data - ") + e.userText(), QStringLiteral("warning"));
        }
    } else {
        ShowMessageKind(QStringLiteral("Unable to locate record for company name chosen"), QStringLiteral("warning"));
    }
    // Clearing the confirmation fires textChanged, which disables Change until YES is typed again.
    m_confirm->clear();
    m_newCompany->setFocus();
}

} // namespace zephra::gui
