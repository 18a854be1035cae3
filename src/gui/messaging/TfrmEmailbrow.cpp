/*
 * Lists the message templates of one kind in a BrowseForm grid and routes its buttons to detail
 * forms, sending, copying and deleting. The tag picks the kind (900000 and above is SMS), whether
 * Send shows (a tag ending in 30), and, through code(), the access codes of the detail actions by
 * replacing its last two digits. reload rebuilds the grid together with m_sent, one sent flag per
 * row, which currentSent reads so updateButtons enables Change only for unsent templates and Add
 * From only for sent ones. The send handler is static state shared by every browse and set from
 * outside through setSendHandler.
 */
#include "gui/messaging/TfrmEmailbrow.h"
#include "core/datastore/DbError.h"
#include "core/base/Conversions.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmEmaildet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QPushButton>
#include <QTableWidget>

namespace zephra::gui {
namespace {
TfrmEmailbrow::SendHandler& emailbrowSendHandler()
{
    // A function-local static, so all browses share one handler; it starts empty, and sendCurrent
    // does nothing while it is.
    static TfrmEmailbrow::SendHandler handler;
    return handler;
}
} // namespace

void TfrmEmailbrow::setSendHandler(SendHandler handler)
{
    emailbrowSendHandler() = std::move(handler);
}

TfrmEmailbrow::TfrmEmailbrow(int tag, QWidget* parent)
    : BrowseForm(parent), m_tag(tag), m_store(tag >= 900000 ? TemplateKind::Sms : TemplateKind::Email)
{
    setObjectName(QStringLiteral("TfrmEmailbrow"));
    const bool sms = m_store.isSms();
    // e.g. 800030 and 900030 show Send; 800000 and 900000 hide it.
    const bool sending = tag % 100 == 30;
    setWindowTitle(sending ? (sms ? QStringLiteral("Send/Maintain SMS Message") : QStringLiteral("Send/Maintain E-Mail Message"))
                           : (sms ? QStringLiteral("Manage SMS Messages") : QStringLiteral("Manage E-Mail Messages")));
    buildGrid("grdEmail", {QStringLiteral("Date Sent"), QStringLiteral("Subject")});
    grid()->setColumnWidth(0, 140);
    m_send = addButton("cmdSend", QStringLiteral("&Send"), [this] { sendCurrent(); });
    m_send->setVisible(sending);
    m_addFrom = addButton("cmdAddFrom", QStringLiteral("Add &From"), [this] { addFrom(); });
    addButton("cmdAdd", QStringLiteral("&Add"), [this] { addRow(); });
    m_change = addButton("cmdChange", QStringLiteral("&Change"), [this] { changeRow(); });
    addButton("cmdDisplay", QStringLiteral("&Display"), [this] { displayRow(); });
    addButton("cmdDelete", QStringLiteral("De&lete"), [this] { deleteRow(); });
    finishButtons();
    connect(grid(), &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });
    resize(700, 440);
    reload();
}

void TfrmEmailbrow::reload(int locate)
{
    // An explicit locate wins over the current record; the old row number also goes to
    // placeCurrent.
    const int keep = locate > 0 ? locate : currentRecord();
    const int oldRow = grid()->currentRow();
    // Signals are blocked so currentCellChanged does not call updateButtons on every step of the
    // rebuild; it runs once at the end.
    const QSignalBlocker block(grid());
    grid()->setRowCount(0);
    QList<MessageTemplate> rows;
    try {
        rows = m_store.list();
    } catch (const DbError& e) {
        // After a failed read the grid is left empty.
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    m_sent.clear();
    grid()->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const MessageTemplate& t = rows[r];
        auto* date = new QTableWidgetItem(t.isSent() ? t.sent.toString(DateFormat() + QLatin1Char(' ') + TimeFormat()) : QString());
        // The template's record number is carried in column 0's UserRole.
        date->setData(Qt::UserRole, t.record);
        grid()->setItem(r, 0, date);
        grid()->setItem(r, 1, new QTableWidgetItem(t.subject));
        // m_sent is appended in row order, so its index matches the grid row.
        m_sent << t.isSent();
    }
    placeCurrent(keep, oldRow);
    updateButtons();
}

void TfrmEmailbrow::showEvent(QShowEvent* event)
{
    BrowseForm::showEvent(event);
    // Only the first show makes the last row current; later shows keep the position.
    if (m_shown)
        return;
    m_shown = true;
    // The last row is current on opening.
    if (grid()->rowCount() > 0)
        grid()->setCurrentCell(grid()->rowCount() - 1, 0);
    updateButtons();
}

bool TfrmEmailbrow::currentSent() const
{
    const int row = grid()->currentRow();
    // Rows beyond m_sent, or no current row, count as not sent.
    return row >= 0 && row < m_sent.size() && m_sent.at(row);
}

void TfrmEmailbrow::updateButtons()
{
    const bool any = currentRecord() > 0;
    m_change->setEnabled(any && !currentSent());
    m_addFrom->setEnabled(any && currentSent());
}

void TfrmEmailbrow::sendCurrent()
{
    if (currentRecord() > 0) {
        if (currentSent()) {
            ShowMessageKind(m_store.kindWord() + QStringLiteral(" already sent"), QStringLiteral("warning"));
        } else if (emailbrowSendHandler()) {
            const int record = currentRecord();
            // The list is reloaded on the same template after the sending form returns, so a newly
            // set sent date shows.
            emailbrowSendHandler()(this, m_tag, record);
            reload(record);
        }
    }
    grid()->setFocus();
}

void TfrmEmailbrow::addFrom()
{
    const int record = currentRecord();
    if (record > 0) {
        if (!currentSent()) {
            ShowMessageKind(m_store.kindWord() + QStringLiteral(" not sent yet"), QStringLiteral("warning"));
        } else if (CheckModuleAccess(code(5))) {
            try {
                // addFrom returns the new record, which reload makes current.
                reload(m_store.addFrom(record));
            } catch (const DbError& e) {
                ShowMessageKind(QStringLiteral("Unable to save data - ") + e.userText(), QStringLiteral("error"));
            }
        }
    }
    grid()->setFocus();
}

void TfrmEmailbrow::openDetail(int detailTag)
{
    int located = -1;
    if (CheckModuleAccess(detailTag)) {
        TfrmEmaildet form(detailTag, this);
        if (TfrmEmaildet::modeOfTag(detailTag) == DetailForm::Displaying)
            form.setRecords(records(), currentRecord());
        else
            form.setRecord(currentRecord());
        RunModal(form);
        // The browse relocates to the last saved record, else to the record the form ended on.
        located = form.lastSaved() > 0 ? form.lastSaved() : form.currentRecord();
    }
    // reload runs even when access was refused; -1 keeps the current record.
    reload(located);
    grid()->setFocus();
}

void TfrmEmailbrow::addRow()
{
    openDetail(code(10));
}

void TfrmEmailbrow::changeRow()
{
    // The enabled check also covers changeCurrent, so a sent template cannot be opened for change
    // from any route.
    if (currentRecord() > 0 && m_change->isEnabled())
        openDetail(code(15));
    grid()->setFocus();
}

void TfrmEmailbrow::displayRow()
{
    if (currentRecord() > 0)
        openDetail(code(20));
    grid()->setFocus();
}

void TfrmEmailbrow::deleteRow()
{
    const int record = currentRecord();
    if (record > 0 && CheckModuleAccess(code(25))) {
        // Removal and refresh are handed to RunDeleteSequence as callbacks, with the question
        // naming the kind in lower case.
        RunDeleteSequence(QStringLiteral("Are you sure you want to delete this ") + m_store.kindWordLower() +
                              QStringLiteral(" message?"),
                          [this, record] { m_store.remove(record); }, [this] { reload(); });
    }
    grid()->setFocus();
}

} // namespace zephra::gui
