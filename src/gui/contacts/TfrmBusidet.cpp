/*
 * Edits one entry of the classification list named in AppState::listName: a name field for every
 * list, plus a CSV file field that is shown and checked only for the group list. FieldMarker
 * limits, checks and marks the fields. newRecord, loadRecord and storeRecord move the fields to
 * and from ClassificationStore, and m_oldName holds the name as last loaded or saved so a rename
 * can be compared and carried to contacts. The search-group list also asks whether to replace its
 * criteria when it is changed.
 */
#include "gui/contacts/TfrmBusidet.h"
#include "core/contacts/FieldRules.h"
#include "core/startup/AppState.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/shell/MessageBox.h"
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
const ClassificationStore::List& busidetCurrentList()
{
    // byName gives null for a name that matches no list.
    const ClassificationStore::List* l = ClassificationStore::byName(AppState::instance().listName);
    // Opened without a list name: the first list, so that the form still works.
    return l ? *l : ClassificationStore::lists().first();
}
} // namespace

TfrmBusidet::TfrmBusidet(Mode mode, QWidget* parent)
    : DetailForm(mode, QLatin1Char(' ') + QLatin1String(busidetCurrentList().detailTitle) + QStringLiteral(" Data"), parent),
      m_list(&busidetCurrentList()), m_isGroup(qstrcmp(m_list->table, "group") == 0)
{
    setObjectName(QStringLiteral("TfrmBusidet"));
    setProperty("helpTopic", m_list->detailHelp);
    const QString table = QLatin1String(m_list->table);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtName"));
    marker()->limitText(m_name, FieldRules::width(table, QStringLiteral("name")));
    OvertypeFilter::install(m_name);
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
    nameLabel->setBuddy(m_name);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_name, 0, 1, 1, 2);

    m_csv = new QLineEdit(this);
    m_csv->setObjectName(QStringLiteral("edtCsvFile"));
    // Lists other than group give the hidden CSV field a fixed limit of 10.
    marker()->limitText(m_csv, m_isGroup ? FieldRules::width(table, QStringLiteral("csvfile")) : 10);
    OvertypeFilter::install(m_csv);
    m_csv->setMaximumWidth(120);
    m_csvLabel = new QLabel(QStringLiteral("&CSV File:"), this);
    m_csvLabel->setBuddy(m_csv);
    m_csvSuffix = new QLabel(QStringLiteral(".CSV"), this);
    auto* csvRow = new QHBoxLayout;
    csvRow->setSpacing(4);
    csvRow->addWidget(m_csv);
    csvRow->addWidget(m_csvSuffix);
    csvRow->addStretch(1);
    grid->addWidget(m_csvLabel, 1, 0);
    grid->addLayout(csvRow, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_message->setPalette(red);
    m_message->hide();
    body()->addWidget(m_message);
    body()->addStretch(1);

    if (!m_isGroup) {
        m_csvLabel->hide();
        m_csv->hide();
        m_csvSuffix->hide();
    }
    if (m_list->upperCase)
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) { forceUpper(m_name, t); });
    // The CSV text is always upper-cased, while the name is upper-cased only for lists that ask
    // for it.
    connect(m_csv, &QLineEdit::textEdited, this, [this](const QString& t) { forceUpper(m_csv, t); });

    marker()->addField(m_name, [this] { return nameError(); });
    if (m_isGroup) {
        // The blank check on the CSV field applies only where the field is visible.
        marker()->addField(m_csv, [this] {
            return m_csv->text().trimmed().isEmpty() ? QStringLiteral("Field cannot be blank") : QString();
        });
    }
    // A corrected name re-enables Save at once.
    for (QLineEdit* e : {m_name, m_csv}) {
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!saveButton()->isEnabled())
                marker()->check(m_name);
        });
        // The form sees focus entering these fields, in eventFilter below.
        e->installEventFilter(this);
    }
    finishForm();
    // The form is as high as its visible fields need.
    resize(440, minimumSizeHint().height());
}

void TfrmBusidet::forceUpper(QLineEdit* edit, const QString& text)
{
    // textEdited fires only for user edits, so the setText below does not call this again.
    const QString upper = text.toUpper();
    // Text that is already upper-case is left alone, keeping the edit's own cursor and undo state.
    if (upper == text)
        return;
    const int pos = edit->cursorPosition();
    edit->setText(upper);
    // setText puts the cursor at the end, so it is moved back; typing "b" between "A" and "C"
    // gives "ABC" with the cursor still at 2.
    edit->setCursorPosition(pos);
}

bool TfrmBusidet::eventFilter(QObject* watched, QEvent* event)
{
    // Entering a field shows it in order until it is left again.
    if (event->type() == QEvent::FocusIn && (watched == m_name || watched == m_csv) && mode() != Displaying)
        marker()->apply(static_cast<QWidget*>(watched), QString());
    return DetailForm::eventFilter(watched, event);
}

QString TfrmBusidet::nameError() const
{
    if (m_name->text().trimmed().isEmpty())
        return QStringLiteral("Name cannot be blank");
    // The row being edited is excluded, so keeping its own name is no duplicate; when adding the
    // record is 0.
    return ClassificationStore::isDuplicateName(*m_list, m_name->text(), currentRecord())
               ? QStringLiteral("Duplicate name found")
               : QString();
}

void TfrmBusidet::newRecord()
{
    // Record 0 marks a new entry; the save returns its number.
    setCurrentRecord(0);
    marker()->clearMarks();
    const QString name = QLatin1String(m_list->defaultName);
    marker()->setLimitedText(m_name, m_list->upperCase ? name.toUpper() : name);
    // Group entries start with a preset CSV name, and others with none.
    m_csv->setText(m_isGroup ? QStringLiteral("MAILCHIM") : QString());
    // An empty old name means a new entry has nothing to carry to contacts.
    m_oldName.clear();
}

void TfrmBusidet::loadRecord(int record)
{
    const ClassificationStore::Row row = ClassificationStore::load(*m_list, record);
    marker()->clearMarks();
    m_name->setText(row.name);
    m_csv->setText(row.csvfile);
    m_oldName = row.name;
}

bool TfrmBusidet::storeRecord()
{
    // Every field is checked and marked at once, and any error stops the save with the marks
    // visible.
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;
    ClassificationStore::Row row{currentRecord(), m_name->text(), m_csv->text()};
    if (m_list->upperCase)
        row.name = row.name.toUpper();
    QVariantMap criteria;
    // Adding a search group always saves its criteria; on a change, a No answer leaves criteria
    // empty and only the name is saved.
    if (qstrcmp(m_list->table, "sgroup") == 0) {
        const bool replace =
            mode() == Adding ||
            ShowMessageKind(QStringLiteral("Replace existing search criteria as well as search group name?"),
                            QStringLiteral("confirm")) == QMessageBox::Yes;
        if (replace)
            criteria = ClassificationStore::searchGroupFields(m_criteria);
    }
    const bool carries = ClassificationStore::renameReachesContacts(*m_list, m_oldName, row.name, row.record);
    // When the rename reaches contacts the save also updates them, so a wait cursor and message
    // are shown first.
    if (carries) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_message->setText(QStringLiteral("Updating data in contact..."));
        m_message->show();
        // The label is painted now, before the blocking save starts.
        m_message->repaint();
    }
    int record = 0;
    try {
        record = ClassificationStore::save(*m_list, row, m_oldName, criteria);
    } catch (...) {
        // The cursor and message are undone, then the exception goes on to the caller.
        if (carries) {
            m_message->hide();
            QGuiApplication::restoreOverrideCursor();
        }
        throw;
    }
    if (carries) {
        m_message->setText(QStringLiteral("Done"));
        m_message->hide();
        QGuiApplication::restoreOverrideCursor();
    }
    // A record of 0 or less counts as a failure to get a new record number.
    if (record <= 0) {
        ShowMessageKind(QStringLiteral("Unable to obtain next record number"), QStringLiteral("error"));
        return false;
    }
    setCurrentRecord(record);
    // The saved name becomes the base for the next rename made in this form.
    m_oldName = row.name;
    return true;
}

void TfrmBusidet::focusFirst()
{
    m_name->setFocus();
    m_name->selectAll();
}

bool TfrmBusidet::closesAfterSave() const
{
    // Changing always closes the form, while adding closes it only for the search-group list.
    return mode() == Changing || qstrcmp(m_list->table, "sgroup") == 0;
}

} // namespace zephra::gui
