/*
 * Shows and edits one SMS gateway: connection details, a password pair, cost, alias, space
 * character, three processing URLs and the gateway's error codes. Field rules registered with the
 * marker run when a field is left, and all of them run in storeRecord. storeRecord builds an
 * SmsGateway from the loaded record plus the fields and passes it, an optional new password and
 * the code list to SmsGatewayStore::save in one call. A stored password is never shown, only
 * hinted by a placeholder, and it is sent for replacement only once either password field has been
 * edited. Error codes live in m_codes: TfrmSmserrd adds and changes them through references to
 * m_codes and m_nextNew, and deleteCode removes them in place, so nothing about codes reaches the
 * store before the gateway is saved.
 */
#include "gui/messaging/TfrmSmsgated.h"
#include "core/base/Conversions.h"
#include "gui/contacts/BrowseForm.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/messaging/TfrmSmserrd.h"
#include "gui/shell/MessageBox.h"
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace zephra::gui {
namespace {
// Fixed notation with two decimals, so a cost of 1.5 shows as "1.50".
QString smsgatedAmountText(double value)
{
    return QString::number(value, 'f', 2);
}
} // namespace

// Tag 900105 gives Adding and 900115 Displaying; every other tag, 900110 included, gives Changing.
DetailForm::Mode TfrmSmsgated::modeOfTag(int tag)
{
    switch (tag) {
    case 900105:
        return Adding;
    case 900115:
        return Displaying;
    default:
        return Changing;
    }
}

// Builds a line edit with its buddy label on the given grid row. A null field name leaves the text
// without a width limit, which the cost field uses. A bold label marks a field the red notice
// warns about.
QLineEdit* TfrmSmsgated::addField(QGridLayout* grid, int row, const QString& label, const char* name,
                                  const char* field, bool bold, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (field)
        marker()->limitText(e, SmsGatewayStore::width(field));
    OvertypeFilter::install(e);
    QLabel* l = buddyLabel(label, e, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    return e;
}

TfrmSmsgated::TfrmSmsgated(int tag, QWidget* parent)
    : DetailForm(modeOfTag(tag), QStringLiteral(" SMS Gateway Data"), parent)
{
    setObjectName(QStringLiteral("TfrmSmsgated"));
    setProperty("tag", tag);
    setCountTextAfterSave(QStringLiteral(" (Count : "));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* details = new QGroupBox(QStringLiteral("Details"), this);
    details->setObjectName(QStringLiteral("grpDetails"));
    auto* dg = new QGridLayout(details);
    dg->setHorizontalSpacing(10);
    dg->setVerticalSpacing(6);
    m_code = addField(dg, 0, QStringLiteral("&Gateway Code:"), "edtCode", "code", true, details);
    m_name = addField(dg, 1, QStringLiteral("Gateway &Name:"), "edtName", "name", true, details);
    m_server = addField(dg, 2, QStringLiteral("Se&rver Name:"), "edtSmsserver", "smsserver", true, details);
    m_user = addField(dg, 3, QStringLiteral("&User ID:"), "edtSmsuserid", "smsuserid", false, details);
    m_pass = addField(dg, 4, QStringLiteral("User Pa&ssword:"), "edtSmsuserpass", "smsuserpass", false, details);
    // The verification field takes the password column's width, so both fields accept text of the
    // same length.
    m_verify = addField(dg, 5, QStringLiteral("Re-Enter User Pass&word:"), "edtVerify", "smsuserpass", false, details);
    m_cost = addField(dg, 6, QStringLiteral("&Cost Per SMS:"), "edtCostpersms", nullptr, false, details);
    m_alias = addField(dg, 7, QStringLiteral("S&hortcode Alias:"), "edtSmsalias", "smsalias", false, details);
    m_spaces = addField(dg, 8, QStringLiteral("Character For S&paces:"), "edtSpacesep", "spacesep", true, details);
    for (QLineEdit* e : {m_pass, m_verify})
        e->setEchoMode(QLineEdit::Password);
    m_cost->setAlignment(Qt::AlignRight);
    for (QLineEdit* e : {m_code, m_user, m_pass, m_verify, m_cost, m_alias, m_spaces})
        e->setMaximumWidth(170);
    m_name->setMinimumWidth(260);
    dg->setColumnStretch(1, 1);
    top->addWidget(details, 3);

    auto* codes = new QVBoxLayout;
    codes->setSpacing(6);
    m_grid = BrowseForm::newGrid("grdSmserror", {QStringLiteral("Code"), QStringLiteral("Description")}, this);
    m_grid->setColumnWidth(0, 80);
    m_grid->setMinimumWidth(300);
    codes->addWidget(buddyLabel(QStringLiteral("&Error Codes:"), m_grid, this));
    codes->addWidget(m_grid, 1);
    auto* codeButtons = new QHBoxLayout;
    codeButtons->setSpacing(8);
    // Each entry names where the created button is kept, its object name, its caption and the
    // member function its click calls.
    const struct {
        QPushButton** button;
        const char* name;
        const char* text;
        void (TfrmSmsgated::*action)();
    } buttons[] = {{&m_addCode, "cmdAddCode", "&Add", &TfrmSmsgated::addCode},
                   {&m_changeCode, "cmdChangeCode", "&Change", &TfrmSmsgated::changeCode},
                   {&m_deleteCode, "cmdDeleteCode", "De&lete", &TfrmSmsgated::deleteCode}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QLatin1String(b.text), this);
        button->setObjectName(QLatin1String(b.name));
        // NoFocus keeps these buttons out of the tab order, and with autoDefault off a button
        // never becomes the default that Return presses; the grid's own Return and Delete handling
        // in eventFilter stands in for them.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setMinimumWidth(80);
        connect(button, &QPushButton::clicked, this, b.action);
        codeButtons->addWidget(button);
        *b.button = button;
    }
    codeButtons->addStretch(1);
    codes->addLayout(codeButtons);
    top->addLayout(codes, 2);
    body()->addLayout(top, 1);

    auto* urls = new QGroupBox(QStringLiteral("Data Processing URLs"), this);
    urls->setObjectName(QStringLiteral("grpUrls"));
    auto* ug = new QGridLayout(urls);
    ug->setHorizontalSpacing(10);
    ug->setVerticalSpacing(6);
    m_credit = addField(ug, 0, QStringLiteral("Credit Chec&k:"), "edtSmsgetcredit", "smsgetcredit", true, urls);
    m_withAlias = addField(ug, 1, QStringLiteral("Sen&d SMS (+A):"), "edtSmswalias", "smswalias", true, urls);
    m_withoutAlias = addField(ug, 2, QStringLiteral("Send S&MS (-A):"), "edtSmswoalias", "smswoalias", true, urls);
    ug->setColumnStretch(1, 1);
    body()->addWidget(urls);

    m_notice = new QLabel(QStringLiteral("Fields in bold should not be changed unless advised!"), this);
    m_notice->setObjectName(QStringLiteral("lblNotice"));
    QFont nf = m_notice->font();
    nf.setBold(true);
    m_notice->setFont(nf);
    QPalette red = m_notice->palette();
    red.setColor(QPalette::WindowText, QColor(0x99, 0, 0));
    m_notice->setPalette(red);
    body()->addWidget(m_notice);

    // Field rules, applied when a field is left.
    auto notBlank = [](QLineEdit* e, const char* message) {
        return [e, message] { return e->text().trimmed().isEmpty() ? QString::fromLatin1(message) : QString(); };
    };
    // The code check is left to the store, with the current record number, which is 0 while
    // adding.
    marker()->addField(m_code, [this] { return SmsGatewayStore::codeProblem(m_code->text(), currentRecord()); });
    marker()->addField(m_name, notBlank(m_name, "Name cannot be blank"));
    marker()->addField(m_server, notBlank(m_server, "Server name cannot be blank"));
    marker()->addField(m_user, notBlank(m_user, "User ID cannot be blank"));
    // Both password rules depend on passwordTouched, so an untouched stored password passes with
    // empty fields.
    marker()->addField(m_pass, [this] { return passwordProblem(); });
    marker()->addField(m_verify, [this] { return verifyProblem(); });
    marker()->addField(m_cost, [this] { return SmsGatewayStore::costProblem(m_cost->text()); });
    marker()->addField(m_withAlias, notBlank(m_withAlias, "URL for sending SMS with alias cannot be blank"));
    marker()->addField(m_withoutAlias, notBlank(m_withoutAlias, "URL for sending SMS without alias cannot be blank"));

    // Upper-cases the code as it is typed and puts the cursor back, since setText moves it to the
    // end. A programmatic setText does not emit textEdited, so this handler does not re-enter
    // itself.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int pos = m_code->cursorPosition();
            m_code->setText(upper);
            m_code->setCursorPosition(pos);
        }
    });
    for (QLineEdit* e : {m_pass, m_verify}) {
        // The first edit of either field clears both placeholders and marks the password as
        // touched, after which both rules demand a value.
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (!m_passEdited) {
                m_passEdited = true;
                for (QLineEdit* p : {m_pass, m_verify})
                    p->setPlaceholderText(QString());
            }
        });
    }
    // Leaving the password checks its verification again.
    connect(m_pass, &QLineEdit::editingFinished, this, [this] {
        // Re-checking the verification is skipped while FieldMarker reports checks suspended for
        // this form.
        if (!FieldMarker::checksSuspended(this))
            marker()->check(m_verify);
    });
    // The three URL fields and the code grid go through eventFilter, for the URL tooltips and for
    // the grid's keys.
    for (QLineEdit* e : {m_credit, m_withAlias, m_withoutAlias})
        e->installEventFilter(this);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { changeCode(); });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this] {
        // Change and Delete follow the grid's current row and stay off in Displaying mode.
        const bool any = m_grid->currentRow() >= 0 && mode() != Displaying;
        m_changeCode->setEnabled(any);
        m_deleteCode->setEnabled(any);
    });
    // The fields in the order of the table, then the error codes.
    QWidget* order[] = {m_code, m_name, m_server, m_user, m_pass, m_verify, m_cost, m_alias, m_spaces,
                        m_credit, m_withAlias, m_withoutAlias, m_grid};
    // Chains each widget to the next, so Tab runs from the code through the URLs to the code grid.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    finishForm();
    resize(860, 560);
}

bool TfrmSmsgated::eventFilter(QObject* watched, QEvent* event)
{
    // For a URL field not marked in error or cut, the tooltip shows the whole text, or hides any
    // tooltip when the field is empty, and the event is consumed. In every other case the event
    // goes on to DetailForm::eventFilter.
    if (event->type() == QEvent::ToolTip) {
        // A URL field shows its whole text, unless it is marked in error.
        auto* e = qobject_cast<QLineEdit*>(watched);
        if (e && (e == m_credit || e == m_withAlias || e == m_withoutAlias) && !marker()->isInError(e) &&
            !marker()->isCut(e)) {
            const auto* help = static_cast<QHelpEvent*>(event);
            if (e->text().isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), e->text(), e);
            return true;
        }
    }
    // Return or Enter in the grid changes the current code and Delete removes it; both are
    // consumed before the grid or the dialog sees them.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeCode();
            return true;
        }
        if (key == Qt::Key_Delete) {
            deleteCode();
            return true;
        }
    }
    return DetailForm::eventFilter(watched, event);
}

// The fields are always cleared, so a stored password never reaches the screen. The placeholder is
// "(stored)" in Displaying, storedNotice() in the other modes, and none when no password is
// stored.
void TfrmSmsgated::resetPasswords(bool stored)
{
    m_passStored = stored;
    m_passEdited = false;
    for (QLineEdit* p : {m_pass, m_verify}) {
        p->clear();
        p->setPlaceholderText(!stored ? QString() : mode() == Displaying ? QStringLiteral("(stored)") : storedNotice());
    }
}

// Untouched means a password is stored and neither field has been edited since the last reset; a
// gateway without a stored password, such as a new one, counts as touched from the start.
bool TfrmSmsgated::passwordTouched() const
{
    return m_passEdited || !m_passStored;
}

QString TfrmSmsgated::passwordProblem() const
{
    if (passwordTouched() && m_pass->text().isEmpty())
        return QStringLiteral("User password cannot be blank");
    return {};
}

QString TfrmSmsgated::verifyProblem() const
{
    if (!passwordTouched())
        return {};
    if (m_verify->text().isEmpty())
        return QStringLiteral("Verification password cannot be blank");
    // With a touched password "abc", an empty verification gives the blank message first, and
    // "abd" gives "Passwords do not match".
    return m_verify->text() == m_pass->text() ? QString() : QStringLiteral("Passwords do not match");
}

// Signals are blocked so that the currentCellChanged handler does not run for every row; the code
// buttons are set at the end instead. The requested row is clamped: with 3 codes, 5 selects row 2
// and -1 selects row 0. An empty list leaves no current cell and disables Change and Delete.
void TfrmSmsgated::fillCodes(int current)
{
    const QSignalBlocker block(m_grid);
    m_grid->setRowCount(int(m_codes.size()));
    for (int r = 0; r < m_codes.size(); ++r) {
        m_grid->setItem(r, 0, new QTableWidgetItem(m_codes[r].code));
        m_grid->setItem(r, 1, new QTableWidgetItem(m_codes[r].description));
    }
    if (!m_codes.isEmpty())
        m_grid->setCurrentCell(std::clamp(current, 0, int(m_codes.size()) - 1), 0);
    const bool any = !m_codes.isEmpty() && mode() != Displaying;
    m_changeCode->setEnabled(any);
    m_deleteCode->setEnabled(any);
}

void TfrmSmsgated::newRecord()
{
    // Record 0 marks a gateway not yet stored. The defaults fill the code, name, cost and space
    // character, the other fields are cleared, the codes are emptied and the counter for new codes
    // restarts at -1.
    setCurrentRecord(0);
    marker()->clearMarks();
    m_loaded = SmsGatewayStore::defaults();
    marker()->setLimitedText(m_code, m_loaded.code);
    marker()->setLimitedText(m_name, m_loaded.name);
    for (QLineEdit* e : {m_server, m_user, m_alias, m_credit, m_withAlias, m_withoutAlias})
        e->clear();
    m_cost->setText(smsgatedAmountText(m_loaded.cost));
    marker()->setLimitedText(m_spaces, m_loaded.spaceSep);
    resetPasswords(false);
    m_codes.clear();
    m_nextNew = -1;
    fillCodes();
    // The verification rule runs at once, and with the password required and both fields empty it
    // reports the blank verification.
    marker()->check(m_verify);
}

void TfrmSmsgated::loadRecord(int record)
{
    marker()->clearMarks();
    // Of the stored password only its presence is used; its text never reaches the fields. The
    // error codes are read again from the store, which replaces any unsaved code edits.
    m_loaded = SmsGatewayStore::load(record);
    marker()->setLimitedText(m_code, m_loaded.code);
    marker()->setLimitedText(m_name, m_loaded.name);
    marker()->setLimitedText(m_server, m_loaded.server);
    marker()->setLimitedText(m_user, m_loaded.userId);
    m_cost->setText(smsgatedAmountText(m_loaded.cost));
    marker()->setLimitedText(m_alias, m_loaded.alias);
    marker()->setLimitedText(m_spaces, m_loaded.spaceSep);
    marker()->setLimitedText(m_credit, m_loaded.creditUrl);
    marker()->setLimitedText(m_withAlias, m_loaded.withAliasUrl);
    marker()->setLimitedText(m_withoutAlias, m_loaded.withoutAliasUrl);
    // Long addresses show from their start.
    for (QLineEdit* e : {m_credit, m_withAlias, m_withoutAlias})
        e->setCursorPosition(0);
    resetPasswords(!m_loaded.storedPass.isEmpty());
    m_codes = SmsGatewayStore::errorCodes(record);
    m_nextNew = -1;
    fillCodes();
    // Only Changing re-checks the verification on load; Displaying leaves the fields unmarked.
    if (mode() == Changing)
        marker()->check(m_verify);
}

bool TfrmSmsgated::storeRecord()
{
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;
    // Starting from m_loaded carries over the fields this form does not edit. The code is trimmed
    // and upper-cased, the server and URLs are trimmed, and the name, user ID and alias are kept
    // as typed.
    SmsGateway g = m_loaded;
    g.record = currentRecord();
    g.code = m_code->text().trimmed().toUpper();
    g.name = m_name->text();
    g.server = m_server->text().trimmed();
    g.userId = m_user->text();
    g.cost = StrToAmount(m_cost->text());
    g.alias = m_alias->text();
    // An empty space field falls back to the store's default separator instead of saving an empty
    // one.
    g.spaceSep = m_spaces->text().isEmpty() ? SmsGatewayStore::defaultSpaceSep() : m_spaces->text();
    g.creditUrl = m_credit->text().trimmed();
    g.withAliasUrl = m_withAlias->text().trimmed();
    g.withoutAliasUrl = m_withoutAlias->text().trimmed();
    // An empty optional tells save to keep the stored password. When it is set, passwordProblem
    // has already ensured the text is not empty.
    std::optional<QString> newPass;
    if (passwordTouched())
        newPass = m_pass->text();
    const int record = SmsGatewayStore::save(g, newPass, m_codes);
    // A non-positive record from save is reported as a numbering failure and storeRecord returns
    // false. Otherwise the saved record is kept in m_lastSaved, which the browse form reads to
    // locate it.
    if (record <= 0) {
        ShowMessageKind(QStringLiteral("Unable to obtain next record number"), QStringLiteral("error"));
        return false;
    }
    setCurrentRecord(record);
    m_lastSaved = record;
    return true;
}

void TfrmSmsgated::focusFirst()
{
    m_code->setFocus();
    m_code->selectAll();
}

// After the base class has applied its display mode, the notice is hidden and all three code
// buttons are disabled.
void TfrmSmsgated::applyDisplayMode()
{
    DetailForm::applyDisplayMode();
    m_notice->hide();
    for (QPushButton* b : {m_addCode, m_changeCode, m_deleteCode})
        b->setEnabled(false);
}

// The row is the grid's current row, -1 when there is none. The grid is refilled whether or not
// the dialog stored anything: after Adding it moves to the last code, the one just appended,
// otherwise it stays on the same row.
void TfrmSmsgated::openCode(Mode mode)
{
    const int row = m_grid->currentRow();
    TfrmSmserrd form(mode, m_codes, m_nextNew, row, this);
    RunModal(form);
    fillCodes(mode == Adding ? int(m_codes.size()) - 1 : row);
    m_grid->setFocus();
}

void TfrmSmsgated::addCode()
{
    if (mode() != Displaying)
        openCode(Adding);
}

void TfrmSmsgated::changeCode()
{
    if (mode() != Displaying && m_grid->currentRow() >= 0)
        openCode(Changing);
}

void TfrmSmsgated::deleteCode()
{
    const int row = m_grid->currentRow();
    // The guards are repeated here because the Delete key reaches this method straight from
    // eventFilter, even when the button is disabled.
    if (mode() == Displaying || row < 0 || row >= m_codes.size())
        return;
    if (ShowMessageKind(QStringLiteral("Are you sure you want to delete this SMS gateway error code?"),
                        QStringLiteral("confirm")) == QMessageBox::Yes) {
        m_codes.removeAt(row);
        // The same row index is selected again, so the code below moves up into place; removing
        // the last code clamps the selection to the new last row.
        fillCodes(row);
    }
    m_grid->setFocus();
}

} // namespace zephra::gui
