/*
 * Edits one SMS gateway error code inside a list the caller owns, with a code field and a
 * description field, each limited to the store's column width and required to be non-blank.
 * newRecord fills placeholder texts for Adding, loadRecord copies the entry at the given index,
 * and storeRecord writes back only after every field rule passes. The list and the next-new
 * counter are held by reference, so each edit lands directly in the gateway form's copy, and
 * successive additions get successive numbers.
 */
#include "gui/messaging/TfrmSmserrd.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace zephra::gui {

TfrmSmserrd::TfrmSmserrd(Mode mode, QList<SmsErrorCode>& codes, int& nextNewRecord, int index, QWidget* parent)
    : DetailForm(mode, QStringLiteral(" SMS Gateway Error Data"), parent), m_codes(codes), m_nextNew(nextNewRecord),
      m_index(index)
{
    setObjectName(QStringLiteral("TfrmSmserrd"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("edtErrorcode"));
    m_code->setMaximumWidth(130);
    marker()->limitText(m_code, SmsGatewayStore::width("errorcode"));
    m_desc = new QLineEdit(this);
    m_desc->setObjectName(QStringLiteral("edtErrordesc"));
    marker()->limitText(m_desc, SmsGatewayStore::width("errordesc"));
    for (QLineEdit* e : {m_code, m_desc})
        OvertypeFilter::install(e);
    grid->addWidget(buddyLabel(QStringLiteral("&Code:"), m_code, this), 0, 0);
    grid->addWidget(m_code, 0, 1);
    grid->addWidget(buddyLabel(QStringLiteral("&Description:"), m_desc, this), 1, 0);
    grid->addWidget(m_desc, 1, 1);
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);
    body()->addStretch(1);

    marker()->addField(m_code, [this] {
        return m_code->text().trimmed().isEmpty() ? QStringLiteral("Error code cannot be blank") : QString();
    });
    marker()->addField(m_desc, [this] {
        return m_desc->text().trimmed().isEmpty() ? QStringLiteral("Error description cannot be blank") : QString();
    });
    finishForm();
    resize(520, minimumSizeHint().height());
}

void TfrmSmserrd::newRecord()
{
    marker()->clearMarks();
    marker()->setLimitedText(m_code, QStringLiteral("New Code"));
    marker()->setLimitedText(m_desc, QStringLiteral("New Description"));
}

void TfrmSmserrd::loadRecord(int)
{
    marker()->clearMarks();
    // QList::value returns a default-constructed entry when m_index is out of range, for example
    // -1 from a grid with no current row, so the fields come up empty instead of reading past the
    // list.
    const SmsErrorCode e = m_codes.value(m_index);
    m_code->setText(e.code);
    m_desc->setText(e.description);
}

bool TfrmSmserrd::storeRecord()
{
    // checkAll runs both rules registered in the constructor, so a blank or all-space code or
    // description blocks the store.
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;
    if (mode() == Adding) {
        // The new entry takes the shared counter's current value and then advances it, so the next
        // addition in any later run of this dialog gets the following number.
        m_codes.append({m_nextNew++, m_code->text(), m_desc->text()});
    } else if (m_index >= 0 && m_index < m_codes.size()) {
        m_codes[m_index].code = m_code->text();
        m_codes[m_index].description = m_desc->text();
    }
    return true;
}

void TfrmSmserrd::focusFirst()
{
    m_code->setFocus();
    m_code->selectAll();
}

} // namespace zephra::gui
