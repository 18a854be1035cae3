/*
 * The shared frame of the add, change and display forms: a body layout for the subclass's fields,
 * a record navigator and the Save and Cancel buttons. The subclass fills the body and calls
 * finishForm; on first showing the mode decides whether newRecord or loadRecord fills the fields,
 * and Displaying also locks every input. Save calls storeRecord and then either closes or clears
 * the form for another record; the navigator walks m_records through moveTo, loadRecord and
 * afterMove.
 */
#include "gui/contacts/DetailForm.h"
#include "core/datastore/DbError.h"
#include "core/startup/AppState.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/shell/MessageBox.h"
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// Swallows every event by which a check box or a list could change its value.
class DetailFormReadOnlyGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true consumes the event, so the watched widget never sees these keys, clicks,
        // wheel turns or shortcut activations.
        switch (event->type()) {
        case QEvent::Shortcut:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};
} // namespace

DetailForm::DetailForm(Mode mode, const QString& entityWords, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_entity(entityWords), m_marker(new FieldMarker(this))
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    root->setSpacing(10);
    m_body = new QVBoxLayout;
    // The body gets stretch 1 so extra height goes to the fields, not the button row.
    root->addLayout(m_body, 1);

    auto* bottom = new QHBoxLayout;
    m_navigator = new QWidget(this);
    m_navigator->setObjectName(QStringLiteral("navRecords"));
    auto* nav = new QHBoxLayout(m_navigator);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(2);
    const struct {
        const char* name;
        const char* text;
        const char* tip;
    } navButtons[] = {{"navFirst", "|\u25C0", "Move to first record"},
                      {"navPrior", "\u25C0", "Move to prior record"},
                      {"navNext", "\u25B6", "Move to next record"},
                      {"navLast", "\u25B6|", "Move to last record"}};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(m_navigator);
        b->setObjectName(QLatin1String(navButtons[i].name));
        b->setText(QString::fromUtf8(navButtons[i].text));
        b->setToolTip(QLatin1String(navButtons[i].tip));
        // The navigator buttons take no focus, so Tab never lands on them.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(32);
        nav->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] {
            const int at = int(m_records.indexOf(m_record));
            const int last = int(m_records.size()) - 1;
            // Index 0 first, 1 prior, 2 next, 3 last, clamped to the list: with records {5, 8, 12}
            // and current 8, at is 1 and the targets are {0, 0, 2, 2}; a record not in the list
            // gives at -1, so prior and next both go to the first.
            const int target[] = {0, std::max(0, at - 1), std::min(last, at + 1), last};
            moveTo(target[i]);
        });
    }
    m_navigator->hide();
    bottom->addWidget(m_navigator);
    bottom->addStretch(1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_save = new QPushButton(QStringLiteral("Sa&ve"), this);
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {m_save, m_cancel})
        b->setMinimumWidth(88);
    m_buttons->addWidget(m_save);
    m_buttons->addWidget(m_cancel);
    bottom->addLayout(m_buttons);
    root->addLayout(bottom);
    m_marker->setSaveButton(m_save);

    connect(m_save, &QPushButton::clicked, this, &DetailForm::save);
    connect(m_cancel, &QPushButton::clicked, this, &DetailForm::reject);
}

QString DetailForm::modeWord(Mode mode)
{
    switch (mode) {
    case Adding:
        return QStringLiteral("Adding");
    case Changing:
        return QStringLiteral("Changing");
    case Displaying:
        break;
    }
    return QStringLiteral("Displaying");
}

QString DetailForm::caption(bool afterSave) const
{
    QString text = captionLead() + m_entity;
    // Only Adding shows a count; after a save, m_countAfterSave replaces " (Count: " before the
    // number.
    if (m_mode == Adding)
        text += (afterSave ? m_countAfterSave : QStringLiteral(" (Count: ")) + QString::number(m_count) + QLatin1Char(')');
    return text;
}

void DetailForm::setRecords(const QList<int>& records, int current)
{
    // Nothing is loaded here; the current record is read at first showing or through the
    // navigator.
    m_records = records;
    m_record = current;
}

void DetailForm::finishForm()
{
    EnterKeyFilter::install(this);
    setWindowTitle(caption(false));
}

void DetailForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing fills the form, so hiding and showing it again keeps what was typed.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // Cleared here because done sets it when the form closes.
    setProperty("zephraClosing", false);
    // Save is neither default nor auto-default, so the dialog does not turn Enter into a Save
    // click.
    m_save->setDefault(false);
    m_save->setAutoDefault(false);
    setWindowTitle(caption(false));
    switch (m_mode) {
    case Adding:
        newRecord();
        focusFirst();
        break;
    case Changing:
        loadRecord(m_record);
        focusFirst();
        break;
    case Displaying:
        loadRecord(m_record);
        applyDisplayMode();
        m_save->hide();
        m_cancel->setText(QStringLiteral("Close"));
        m_cancel->setFocus();
        // The navigator shows only in Displaying, outside a single-record run, and only when there
        // are records to move through.
        m_navigator->setVisible(!AppState::instance().singleRecord && !m_records.isEmpty());
        break;
    }
}

void DetailForm::applyDisplayMode()
{
    auto* guard = new DetailFormReadOnlyGuard(this);
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // LookupCombo is tested before QComboBox so it gets its own read-only mode rather than the
        // plain combo handling.
        if (auto* combo = qobject_cast<LookupCombo*>(w)) {
            combo->setReadOnly(true);
        } else if (auto* plain = qobject_cast<QComboBox*>(w)) {
            SetComboReadOnly(plain, true);
            plain->installEventFilter(guard);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The line edit inside a combo box or spin box is left to its parent's handling.
            if (!qobject_cast<QComboBox*>(edit->parentWidget()) && !qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
                edit->setReadOnly(true);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            memo->setReadOnly(true);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            spin->setReadOnly(true);
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            // Neither a click, a key nor the caption's shortcut may change it.
            check->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            check->setFocusPolicy(Qt::NoFocus);
            check->installEventFilter(guard);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            // Lists are disabled outright.
            list->setEnabled(false);
        }
    }
}

void DetailForm::reportSaveFailure(const DbError& error)
{
    ShowMessageKind(QStringLiteral("Unable to save data - ") + error.userText(), QStringLiteral("warning"));
}

void DetailForm::save()
{
    if (m_mode == Displaying)
        return;
    try {
        // A false return leaves the form open as it is, with nothing shown here.
        if (!storeRecord())
            return;
    } catch (const DbError& e) {
        reportSaveFailure(e);
        // After a database error the form goes back to its first page and first field, keeping
        // what was typed.
        showFirstPage();
        focusFirst();
        return;
    }
    if (closesAfterSave()) {
        accept();
        return;
    }
    ++m_count;
    setWindowTitle(caption(true));
    // The form stays open: m_record is set to 0 before newRecord, so the next save adds another
    // record and the count goes up by one.
    m_record = 0;
    newRecord();
    showFirstPage();
    focusFirst();
}

void DetailForm::moveTo(int index)
{
    // An index out of range, including any index on an empty list, or the record already shown
    // loads nothing.
    if (index < 0 || index >= m_records.size() || m_records.at(index) == m_record)
        return;
    m_record = m_records.at(index);
    loadRecord(m_record);
    afterMove();
}

void DetailForm::done(int result)
{
    // Leaving fields while the form closes checks and asks nothing.
    setProperty("zephraClosing", true);
    QDialog::done(result);
}

QLabel* DetailForm::buddyLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // The buddy makes the label's shortcut move focus to the given field.
    l->setBuddy(buddy);
    return l;
}

} // namespace zephra::gui
