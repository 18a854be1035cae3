/*
 * Adds, changes and displays one company on a DetailForm with two tabs: Details for name, address,
 * phones, town, area, web and remarks, and Others for five business types. Plain text edits are
 * created and loaded and stored through m_texts, while remarks, town, area and business combos are
 * handled by hand in loadRecord and storeRecord. Town and area cascade: leaving an empty town
 * fills it from the last town used, and an empty area takes the town's name. g_codetLastTown is
 * shared by every instance of the form, so a new company starts on the town the previous one used.
 * storeRecord resolves pending lookups, runs all marker checks and saves only when no field is in
 * error.
 */
#include "gui/contacts/TfrmCodet.h"
#include "core/contacts/CompanyStore.h"
#include "core/contacts/FieldRules.h"
#include "core/contacts/LookupTable.h"
#include "core/startup/AppState.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/shell/MessageBox.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// The town the town list last stood on, kept for the next new company.
int g_codetLastTown = 0;
} // namespace

TfrmCodet::TfrmCodet(Mode mode, QWidget* parent)
    : DetailForm(mode, QStringLiteral(" Company Data"), parent), m_texts(QStringLiteral("company"), marker(), this)
{
    setObjectName(QStringLiteral("TfrmCodet"));
    setCountTextAfterSave(QStringLiteral(" (Count : "));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcCompany"));
    body()->addWidget(m_pages);

    // Details page, in tab order.
    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("tabDetails"));
    auto* g = new QGridLayout(details);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);
    // Edits created by m_texts are loaded and stored by m_texts.load and m_texts.store, so only
    // the widgets built directly here need handling by hand.
    m_name = m_texts.add("edtName", "name");
    m_code = m_texts.add("edtCode", "code");
    QLineEdit* add1 = m_texts.add("edtAdd1", "add1");
    QLineEdit* add2 = m_texts.add("edtAdd2", "add2");
    QLineEdit* add3 = m_texts.add("edtAdd3", "add3");
    m_postcode = m_texts.add("edtPostcode", "postcode");
    m_town = new LookupCombo(QStringLiteral("town"), this);
    m_town->setObjectName(QStringLiteral("cboTown"));
    QLineEdit* tel1 = m_texts.add("edtTel1", "tel1");
    QLineEdit* tel2 = m_texts.add("edtTel2", "tel2");
    QLineEdit* fax = m_texts.add("edtFax", "fax");
    m_area = new LookupCombo(QStringLiteral("area"), this);
    m_area->setObjectName(QStringLiteral("cboArea"));
    m_email = m_texts.add("edtEmail", "email");
    QLineEdit* website = m_texts.add("edtWebsite", "website");
    QLineEdit* contact = m_texts.add("edtContact", "contact");
    m_remarks = new QPlainTextEdit(this);
    m_remarks->setObjectName(QStringLiteral("memRemarks"));
    // Without this, Tab would insert a tab character into remarks instead of moving on.
    m_remarks->setTabChangesFocus(true);
    m_remarks->setMinimumHeight(70);

    m_postcode->setMaximumWidth(90);
    m_code->setMaximumWidth(200);
    for (QLineEdit* e : {tel1, tel2, fax})
        e->setMinimumWidth(140);

    // r advances only on the last widget placed in a row, so Postcode and Town, Telephone 1 and 2,
    // and Facsimile and Area each share one grid row.
    int r = 0;
    g->addWidget(buddyLabel(QStringLiteral("N&ame:"), m_name, details), r, 0);
    g->addWidget(m_name, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Code:"), m_code, details), r, 0);
    g->addWidget(m_code, r++, 1, 1, 2);
    g->addWidget(buddyLabel(QStringLiteral("A&ddress:"), add1, details), r, 0);
    g->addWidget(add1, r++, 1, 1, 4);
    g->addWidget(add2, r++, 1, 1, 4);
    g->addWidget(add3, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Postcode:"), m_postcode, details), r, 0);
    g->addWidget(m_postcode, r, 1);
    g->addWidget(buddyLabel(QStringLiteral("T&own:"), m_town, details), r, 3);
    g->addWidget(m_town, r++, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Telephone 1:"), tel1, details), r, 0);
    g->addWidget(tel1, r, 1, 1, 2);
    g->addWidget(buddyLabel(QStringLiteral("&2:"), tel2, details), r, 3);
    g->addWidget(tel2, r++, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Facsimile:"), fax, details), r, 0);
    g->addWidget(fax, r, 1, 1, 2);
    g->addWidget(buddyLabel(QStringLiteral("A&rea:"), m_area, details), r, 3);
    g->addWidget(m_area, r++, 4);
    g->addWidget(buddyLabel(QStringLiteral("&E-Mail:"), m_email, details), r, 0);
    g->addWidget(m_email, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Web Site:"), website, details), r, 0);
    g->addWidget(website, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Main Contact:"), contact, details), r, 0);
    g->addWidget(contact, r++, 1, 1, 4);
    auto* remarksLabel = buddyLabel(QStringLiteral("Remar&ks:"), m_remarks, details);
    remarksLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    g->addWidget(remarksLabel, r, 0);
    g->addWidget(m_remarks, r++, 1, 1, 4);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(4, 1);
    g->setColumnMinimumWidth(2, 10);
    // r was incremented past the remarks row, so r - 1 is that row; it takes all spare height.
    g->setRowStretch(r - 1, 1);
    m_pages->addTab(details, QStringLiteral("Details"));

    // Others page.
    auto* others = new QWidget;
    others->setObjectName(QStringLiteral("tabOthers"));
    auto* ov = new QVBoxLayout(others);
    auto* group = new QGroupBox(QStringLiteral("Business Types"), others);
    auto* bg = new QGridLayout(group);
    // Combo i is stored in the i-th of busirecno, busirecno2 to busirecno5 by loadRecord and
    // storeRecord, so this count and those column lists must match.
    for (int i = 0; i < 5; ++i) {
        auto* c = new LookupCombo(QStringLiteral("business"), this);
        c->setObjectName(QStringLiteral("cboBusiness%1").arg(i + 1));
        c->setAddQuestion(QStringLiteral("Business type not found. Do you wish to add?"));
        c->setMaxLength(FieldRules::width(QStringLiteral("business"), QStringLiteral("name")));
        bg->addWidget(buddyLabel(QStringLiteral("&%1:").arg(i + 1), c, group), i, 0);
        bg->addWidget(c, i, 1);
        m_business << c;
    }
    bg->setColumnStretch(1, 1);
    ov->addWidget(group);
    auto* forRow = new QHBoxLayout;
    m_for = new QLineEdit(others);
    m_for->setObjectName(QStringLiteral("edtFor"));
    m_for->setReadOnly(true);
    m_for->setFocusPolicy(Qt::NoFocus);
    QPalette tip = m_for->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    m_for->setPalette(tip);
    forRow->addWidget(new QLabel(QStringLiteral("For:"), others));
    forRow->addWidget(m_for, 1);
    ov->addLayout(forRow);
    ov->addStretch(1);
    m_pages->addTab(others, QStringLiteral("Others"));

    m_next = new QPushButton(QStringLiteral("&Next"), this);
    m_next->setObjectName(QStringLiteral("cmdNext"));
    m_next->setMinimumWidth(88);
    buttonRow()->insertWidget(0, m_next);
    connect(m_next, &QPushButton::clicked, this, &TfrmCodet::nextPage);
    connect(m_pages, &QTabWidget::currentChanged, this, &TfrmCodet::pageShown);
    connect(m_name, &QLineEdit::textChanged, m_for, &QLineEdit::setText);

    // Lookups and the town/area cascade.
    m_town->setUpperCase(true);
    m_town->setMaxLength(FieldRules::width(QStringLiteral("town"), QStringLiteral("name")));
    m_town->setAddQuestion(QStringLiteral("Town not found. Do you wish to add?"));
    // A town added from the combo is created through CompanyStore::addTown, which also returns an
    // area record. When both records are above zero the area list is reloaded and set to that
    // area; the town record is returned to the combo either way.
    m_town->setAdder([this](const QString& name) {
        const auto [town, area] = CompanyStore::addTown(name);
        if (town > 0 && area > 0) {
            m_area->reload();
            m_area->setRecord(area);
        }
        return town;
    });
    m_area->setUpperCase(true);
    m_area->setMaxLength(FieldRules::width(QStringLiteral("area"), QStringLiteral("name")));
    m_area->setAddQuestion(QStringLiteral("Area not found. Do you wish to add?"));
    // Town and area fill in defaults on leave; storeRecord calls the same methods so values typed
    // without leaving the field behave the same.
    connect(m_town, &LookupCombo::left, this, &TfrmCodet::townLeft);
    connect(m_area, &LookupCombo::left, this, &TfrmCodet::areaLeft);

    // Marked fields.
    marker()->addField(m_name, [this] { return nameError(); });
    marker()->addField(m_code, [this] {
        // The current record is passed in, and it is 0 for a new company because newRecord sets it
        // so.
        return CompanyStore::isDuplicateCode(m_code->text(), currentRecord()) ? QStringLiteral("Duplicate code not allowed")
                                                                               : QString();
    });
    marker()->addField(m_postcode, [this] { return FieldRules::postcodeError(m_postcode->text()); });
    marker()->addField(m_email, [this] { return FieldRules::emailError(m_email->text()); });

    resize(640, 540);
    finishForm();
}

QString TfrmCodet::nameError() const
{
    // The blank or format rule comes first; the duplicate lookup runs only for a name that passes
    // it.
    const QString blank = FieldRules::nameError(m_name->text());
    if (!blank.isEmpty())
        return blank;
    return CompanyStore::isDuplicateName(m_name->text(), currentRecord()) ? QStringLiteral("Duplicate name found")
                                                                           : QString();
}

bool TfrmCodet::closesAfterSave() const
{
    // Saving ends the form when changing, when requested by setCloseAfterSave, or while the
    // application's list name is "quickcontact"; otherwise adding carries on.
    return mode() == Changing || m_closeAfterSave ||
           AppState::instance().listName == QLatin1String("quickcontact");
}

void TfrmCodet::townLeft()
{
    // An empty town takes the remembered town, or the combo's list record when none is remembered
    // yet.
    if (m_town->currentText().isEmpty())
        m_town->setRecord(g_codetLastTown > 0 ? g_codetLastTown : m_town->listRecord());
    // Only a resolved town (record above zero) is remembered for the next new company.
    if (m_town->record() > 0)
        g_codetLastTown = m_town->record();
    // The area is given the town's text, not a record; for example town LEEDS with an empty area
    // leaves "LEEDS" in the area edit for resolving.
    if (m_area->currentText().isEmpty())
        m_area->setEditText(m_town->currentText());
}

void TfrmCodet::areaLeft()
{
    // An empty area falls back to the area combo's list record.
    if (m_area->currentText().isEmpty())
        m_area->setRecord(m_area->listRecord());
}

void TfrmCodet::newRecord()
{
    // Record 0 marks the form as adding; the duplicate checks pass it on.
    setCurrentRecord(0);
    marker()->clearMarks();
    m_texts.clear();
    m_remarks->clear();
    marker()->setLimitedText(m_name, m_defaultName.isEmpty() ? QStringLiteral("New Company") : m_defaultName);
    // Lists are reloaded before the remembered town is looked up, so a town removed since the last
    // use is detected by findData and replaced by the list record.
    m_town->reload();
    m_area->reload();
    if (g_codetLastTown <= 0 || m_town->findData(g_codetLastTown) < 0)
        g_codetLastTown = m_town->listRecord();
    m_town->setRecord(g_codetLastTown);
    // The area is found by the town's name in the area table, following the same town-to-area
    // pairing as townLeft.
    m_area->setRecord(LookupTable::find(QStringLiteral("area"), m_town->currentText()));
    for (LookupCombo* c : std::as_const(m_business)) {
        c->reload();
        c->setRecord(0);
    }
    // A default name that already exists is marked at once.
    marker()->check(m_name);
}

void TfrmCodet::loadRecord(int record)
{
    const QVariantMap row = CompanyStore::load(record);
    // Marks are cleared first so errors from the previous record do not stay on this one.
    marker()->clearMarks();
    m_texts.load(row);
    m_remarks->setPlainText(row.value(QStringLiteral("remarks")).toString());
    // Each combo is reloaded before setRecord so entries added elsewhere since the last load can
    // be selected.
    m_town->reload();
    m_area->reload();
    m_town->setRecord(row.value(QStringLiteral("townrecno")).toInt());
    m_area->setRecord(row.value(QStringLiteral("arearecno")).toInt());
    const char* busi[] = {"busirecno", "busirecno2", "busirecno3", "busirecno4", "busirecno5"};
    for (int i = 0; i < 5; ++i) {
        m_business[i]->reload();
        m_business[i]->setRecord(row.value(QLatin1String(busi[i])).toInt());
    }
}

bool TfrmCodet::storeRecord()
{
    // Values still being typed are resolved as when their field is left.
    if (m_town->currentText().isEmpty() || !m_town->isResolved()) {
        if (!m_town->isResolved() && !m_town->resolve())
            return false;
        townLeft();
    }
    for (LookupCombo* c : {m_area, m_business[0], m_business[1], m_business[2], m_business[3], m_business[4]}) {
        if (!c->isResolved() && !c->resolve())
            return false;
    }
    if (m_area->currentText().isEmpty())
        areaLeft();
    // Every marked field is rechecked here, since a field never left may hold an unchecked value.
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;

    QVariantMap row;
    m_texts.store(row);
    row.insert(QStringLiteral("remarks"), m_remarks->toPlainText());
    row.insert(QStringLiteral("townrecno"), m_town->record());
    row.insert(QStringLiteral("arearecno"), m_area->record());
    const char* busi[] = {"busirecno", "busirecno2", "busirecno3", "busirecno4", "busirecno5"};
    for (int i = 0; i < 5; ++i)
        row.insert(QLatin1String(busi[i]), m_business[i]->record());
    // Only an existing company carries its record; a new one gets its record from
    // CompanyStore::save.
    if (currentRecord() > 0)
        row.insert(QStringLiteral("record"), currentRecord());
    const int record = CompanyStore::save(row);
    // A result of zero or less is treated as failure and the form keeps its data.
    if (record <= 0) {
        ShowMessageKind(QStringLiteral("Unable to obtain next record number"), QStringLiteral("error"));
        return false;
    }
    // The saved record becomes current, so later duplicate checks exclude it and the caller can
    // read it through currentRecord.
    setCurrentRecord(record);
    return true;
}

void TfrmCodet::focusFirst()
{
    m_pages->setCurrentIndex(0);
    m_name->setFocus();
    // Selecting the name lets typing replace it, such as the "New Company" default.
    m_name->selectAll();
}

void TfrmCodet::showFirstPage()
{
    m_pages->setCurrentIndex(0);
}

void TfrmCodet::applyDisplayMode()
{
    DetailForm::applyDisplayMode();
    // "&Next" takes the place of the hidden Save.
    buttonRow()->removeWidget(m_next);
    buttonRow()->insertWidget(1, m_next);
}

void TfrmCodet::nextPage()
{
    // Wraps after the last page: with two pages, index 1 goes back to 0.
    m_pages->setCurrentIndex((m_pages->currentIndex() + 1) % m_pages->count());
}

void TfrmCodet::pageShown(int index)
{
    // In display mode the tab change leaves focus where it is; otherwise focus goes to the first
    // editable field of the page shown.
    if (mode() == Displaying)
        return;
    if (index == 0)
        m_name->setFocus();
    else
        m_business.first()->setFocus();
}

} // namespace zephra::gui
