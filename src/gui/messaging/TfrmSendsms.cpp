/*
 * Builds the three-step window that sends an e-mail or SMS template, or prints mailing labels, to
 * the current recipient selection. The tag decides the kind: it picks the template store and the
 * captions, and for labels it uses a fixed report format in place of a template list. A
 * RecipientListModel lists the selected contacts with a Processed tick each, keyed by the chosen
 * template or the label format, and is reloaded on every change of choice. Start checks the choice
 * and the recipients. It then prints labels itself or passes the template to a start handler
 * registered from outside, and afterwards refreshes the template list and the grid.
 */
#include "gui/messaging/TfrmSendsms.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/messaging/RecipientListModel.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/reports/ReportEngine.h"
#include "core/base/Clock.h"
#include "core/reports/ReportTemplates.h"
#include "core/startup/AppState.h"
#include "gui/contacts/CentredTickDelegate.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/MessagingCommands.h"
#include "gui/messaging/TfrmMailpreview.h"
#include "gui/reports/ReportCommands.h"
#include "gui/security/AccessCheck.h"
#include "gui/selection/TfrmAdvsrch.h"
#include "gui/selection/TfrmFselect.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// The process-wide start handler lives in a function-local static. While it is empty, Start for
// e-mail or SMS only reports that sending is not available.
TfrmSendsms::StartHandler& sendsmsStartHandler()
{
    static TfrmSendsms::StartHandler handler;
    return handler;
}

// Caption of the single combo entry in the labels form.
const QString& sendsmsLabelCaption()
{
    static const QString text = QStringLiteral("Default Mailing Label Template");
    return text;
}

// "n contact(s)" with the singular for exactly one.
QString sendsmsContacts(int n)
{
    // Zero takes the plural: 0 gives "0 contacts".
    return QString::number(n) + (n == 1 ? QStringLiteral(" contact") : QStringLiteral(" contacts"));
}

// One numbered step of the form: a large figure beside its heading, the controls below.
QVBoxLayout* sendsmsStep(QWidget* parent, QVBoxLayout* column, const QString& number, const QString& heading,
                         const char* name)
{
    // The frame is appended to the steps column, and its own layout is returned so callers add
    // their controls below the heading.
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(8, 6, 8, 8);
    auto* head = new QHBoxLayout;
    auto* figure = new QLabel(number, frame);
    QFont big = figure->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    figure->setFont(big);
    figure->setStyleSheet(QStringLiteral("color: #1f4e8c;"));
    auto* title = new QLabel(heading, frame);
    title->setObjectName(QLatin1String(name) + QStringLiteral("Title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(figure);
    head->addSpacing(6);
    head->addWidget(title, 1);
    box->addLayout(head);
    column->addWidget(frame);
    return box;
}

} // namespace

// Affects every form opened afterwards.
void TfrmSendsms::setStartHandler(StartHandler handler)
{
    sendsmsStartHandler() = std::move(handler);
}

// The store is SMS only for the SMS tag and e-mail for any other tag. The labels form never loads
// templates from it.
TfrmSendsms::TfrmSendsms(int tag, QWidget* parent)
    : QDialog(parent), m_tag(tag), m_store(tag == kSmsTag ? TemplateKind::Sms : TemplateKind::Email)
{
    setObjectName(QStringLiteral("TfrmSendsms"));
    const bool labels = isLabels();
    const bool sms = tag == kSmsTag;
    setWindowTitle(labels ? QStringLiteral("Print Mailing Labels") : sms ? QStringLiteral("Send SMS")
                                                                          : QStringLiteral("Send E-Mail"));
    // The labels flag goes to the model; the model is parented to the form and freed with it.
    m_model = new RecipientListModel(DataStore::current().db(), labels, this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(10, 10, 10, 8);
    auto* body = new QHBoxLayout;
    top->addLayout(body, 1);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(8);
    body->addLayout(steps, 0);

    // 1: what to send
    QVBoxLayout* one = sendsmsStep(this, steps, QStringLiteral("1"),
                                   labels ? QStringLiteral("Select Format") : QStringLiteral("Select Message"), "pnlStep1");
    auto* oneRow = new QHBoxLayout;
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("cboSms"));
    m_combo->setMinimumWidth(220);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_manage = new QPushButton(labels ? QStringLiteral("&Format") : QStringLiteral("&Manage"), this);
    m_manage->setObjectName(QStringLiteral("cmdManage"));
    oneRow->addWidget(m_combo, 1);
    oneRow->addWidget(m_manage);
    one->addLayout(oneRow);
    // A template whose run was stopped or failed: what it reached, in full.
    m_part = new QLabel(this);
    m_part->setObjectName(QStringLiteral("lblPartlySent"));
    m_part->setWordWrap(true);
    m_part->hide();
    one->addWidget(m_part);

    // 2: who gets it
    QVBoxLayout* two = sendsmsStep(this, steps, QStringLiteral("2"), QStringLiteral("Get Recipients"), "pnlStep2");
    auto* twoRow = new QHBoxLayout;
    auto* method = new QGroupBox(QStringLiteral("Selection Method"), this);
    method->setObjectName(QStringLiteral("rdgMethod"));
    auto* methodBox = new QVBoxLayout(method);
    m_individual = new QRadioButton(QStringLiteral("&Individual/Group"), method);
    m_individual->setObjectName(QStringLiteral("rdoIndividual"));
    m_advanced = new QRadioButton(QStringLiteral("&Advanced"), method);
    m_advanced->setObjectName(QStringLiteral("rdoAdvanced"));
    m_individual->setChecked(true);
    methodBox->addWidget(m_individual);
    methodBox->addWidget(m_advanced);
    m_select = new QPushButton(QStringLiteral("Se&lect"), this);
    m_select->setObjectName(QStringLiteral("cmdSelect"));
    twoRow->addWidget(method, 1);
    twoRow->addWidget(m_select, 0, Qt::AlignBottom);
    two->addLayout(twoRow);

    // 3: send or print
    QVBoxLayout* three = sendsmsStep(this, steps, QStringLiteral("3"),
                                     labels ? QStringLiteral("Print Labels") : sms ? QStringLiteral("Send SMS")
                                                                                   : QStringLiteral("Send E-Mail"),
                                     "pnlStep3");
    auto* threeRow = new QHBoxLayout;
    // Skip starts ticked, and its state is read only when Start is pressed.
    m_skip = new QCheckBox(labels ? QStringLiteral("S&kip Printed") : QStringLiteral("S&kip Sent"), this);
    m_skip->setObjectName(QStringLiteral("chkSkip"));
    m_skip->setChecked(true);
    threeRow->addWidget(m_skip, 0, Qt::AlignTop);
    if (labels) {
        auto* to = new QGroupBox(QStringLiteral("To"), this);
        to->setObjectName(QStringLiteral("rdgTo"));
        auto* toBox = new QVBoxLayout(to);
        m_screen = new QRadioButton(QStringLiteral("&Screen"), to);
        m_screen->setObjectName(QStringLiteral("rdoScreen"));
        m_printer = new QRadioButton(QStringLiteral("P&rinter"), to);
        m_printer->setObjectName(QStringLiteral("rdoPrinter"));
        m_screen->setChecked(true);
        toBox->addWidget(m_screen);
        toBox->addWidget(m_printer);
        threeRow->addWidget(to, 1);
    } else {
        threeRow->addStretch(1);
    }
    m_start = new QPushButton(labels ? QStringLiteral("&Print") : QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("cmdStart"));
    threeRow->addWidget(m_start, 0, Qt::AlignBottom);
    three->addLayout(threeRow);
    // Preview and Send Test exist only for the e-mail tag. Elsewhere m_preview and m_try stay
    // unset, which the tab-order code tests.
    if (tag == kEmailTag) {
        // Looking at the message and trying it on oneself before it goes to everybody.
        auto* tryRow = new QHBoxLayout;
        m_preview = new QPushButton(QStringLiteral("Pre&view..."), this);
        m_preview->setObjectName(QStringLiteral("cmdPreview"));
        m_preview->setToolTip(QStringLiteral("The message as the current contact will receive it"));
        m_try = new QPushButton(QStringLiteral("Send &Test..."), this);
        m_try->setObjectName(QStringLiteral("cmdSendTest"));
        m_try->setToolTip(QStringLiteral("Send the message, filled in for a contact, to an address of your own"));
        tryRow->addWidget(m_preview);
        tryRow->addWidget(m_try);
        tryRow->addStretch(1);
        three->addLayout(tryRow);
        connect(m_preview, &QPushButton::clicked, this, [this] { previewMessage(false); });
        connect(m_try, &QPushButton::clicked, this, [this] { previewMessage(true); });
    }
    steps->addStretch(1);

    // The recipients
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdSelect"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The Processed column is a fixed-width centred tick, Contact gets a set width, and the last
    // column takes the remaining width.
    m_grid->setItemDelegateForColumn(RecipientListModel::Processed, new CentredTickDelegate(m_grid));
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setSectionResizeMode(RecipientListModel::Processed, QHeaderView::Fixed);
    m_grid->setColumnWidth(RecipientListModel::Contact, 190);
    m_grid->setColumnWidth(RecipientListModel::Processed, 70);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the grid instead of moving between cells. The event filter installed below
    // handles Space and Enter inside the grid.
    m_grid->setTabKeyNavigation(false);
    m_grid->setMinimumWidth(420);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->installEventFilter(this);
    body->addWidget(m_grid, 1);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("popGrid"));
    QAction* processed = m_popup->addAction(QStringLiteral("Mark Selected Contacts As &Processed"));
    processed->setObjectName(QStringLiteral("mnuMarkProcessed"));
    QAction* unprocessed = m_popup->addAction(QStringLiteral("Mark Selected Contacts As &Unprocessed"));
    unprocessed->setObjectName(QStringLiteral("mnuMarkUnprocessed"));
    // Both actions act on the selected rows, or on the current row when nothing is selected.
    connect(processed, &QAction::triggered, this, [this] { markSelected(true); });
    connect(unprocessed, &QAction::triggered, this, [this] { markSelected(false); });
    // The menu opens at the click point, mapped from viewport to screen coordinates.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_popup->popup(m_grid->viewport()->mapToGlobal(at)); });

    auto* bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_close);
    top->addLayout(bottom);

    connect(m_manage, &QPushButton::clicked, this, &TfrmSendsms::manage);
    connect(m_select, &QPushButton::clicked, this, &TfrmSendsms::selectRecipients);
    connect(m_start, &QPushButton::clicked, this, &TfrmSendsms::start);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // A changed tick marks the application data as changed and refreshes the counts line.
    connect(m_model, &RecipientListModel::processedChanged, this, [this] {
        AppState::instance().dataChanged = true;
        showCounts();
    });
    connect(m_model, &RecipientListModel::writeFailed, this,
            [](const QString& text) { ShowMessageKind(text, QStringLiteral("error")); });
    // The combo's focus-out is watched so an empty choice is corrected and re-checked on leaving
    // it.
    m_combo->installEventFilter(this);

    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] {
        // The marks shown are the chosen template's own.
        if (!isLabels())
            reloadRecipients();
    });
    // Labels have one fixed delivery key, the label template's, set once here. The other kinds
    // take their key from the chosen template in reloadRecipients().
    if (labels) {
        m_model->setKey(DeliveryKey::label(QString::fromLatin1(kLabelTemplate)));
        m_combo->addItem(sendsmsLabelCaption());
        // The label format has no list to choose from.
        m_combo->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }"
                                              "QComboBox::down-arrow { image: none; }"));
    } else {
        reloadTemplates();
    }
    // reloadTemplates() fills the combo with signals blocked, so the recipients are loaded
    // explicitly here.
    reloadRecipients();
    EnterKeyFilter::install(this);
    setTabOrder(m_combo, m_manage);
    setTabOrder(m_manage, m_individual);
    setTabOrder(m_individual, m_advanced);
    setTabOrder(m_advanced, m_select);
    setTabOrder(m_select, m_grid);
    setTabOrder(m_grid, m_skip);
    QWidget* last = m_skip;
    if (labels) {
        setTabOrder(m_skip, m_screen);
        setTabOrder(m_screen, m_printer);
        last = m_printer;
    }
    setTabOrder(last, m_start);
    setTabOrder(m_start, m_close);
    // Places Preview and Send Test right after Skip in the tab chain.
    if (m_preview) {
        setTabOrder(m_skip, m_preview);
        setTabOrder(m_preview, m_try);
    }
    resize(820, 470);
    m_combo->setFocus();
}

TfrmSendsms::~TfrmSendsms() = default;

// Maps the combo index into m_templateRecords, which reloadTemplates() fills in the same order.
// The result is 0 for labels or for an index out of range such as -1.
int TfrmSendsms::chosenTemplate() const
{
    if (isLabels())
        return 0;
    const int i = m_combo->currentIndex();
    return i >= 0 && i < m_templateRecords.size() ? m_templateRecords.at(i) : 0;
}

QString TfrmSendsms::statusText() const
{
    return m_status->text();
}

void TfrmSendsms::setStatus(const QString& text)
{
    m_status->setText(text);
}

// Rebuilds the list of unsent templates. The previously chosen record stays selected when it is
// still listed; otherwise the first entry is chosen, and an empty list leaves no selection. A read
// error is shown and yields an empty list.
void TfrmSendsms::reloadTemplates()
{
    const int keep = chosenTemplate();
    QList<MessageTemplate> unsent;
    try {
        unsent = m_store.unsent();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    // Signals are blocked while refilling so currentIndexChanged does not reload the recipients
    // once per item. Callers reload them when needed.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    m_templateRecords.clear();
    int at = 0;
    for (const MessageTemplate& t : unsent) {
        if (t.record == keep)
            at = int(m_templateRecords.size());
        // A run that was stopped or failed leaves its template here, noted as partly sent.
        const QString part = t.partText();
        // The part text becomes both a caption suffix and the item's tooltip, where
        // reloadRecipients() reads it back. Example: subject S with part text P is listed as "S
        // (P)".
        m_combo->addItem(part.isEmpty() ? t.subject : t.subject + QStringLiteral(" (") + part + QLatin1Char(')'));
        m_combo->setItemData(int(m_templateRecords.size()), part, Qt::ToolTipRole);
        m_templateRecords << t.record;
    }
    // The first template's subject is remembered so that focus-out can fall back to index 0.
    m_defaultSubject = unsent.isEmpty() ? QString() : unsent.first().subject;
    m_combo->setCurrentIndex(unsent.isEmpty() ? -1 : at);
    checkCombo();
}

// Labels always sit on their single entry. For templates, no selection or blank text paints the
// combo yellow, sets the warning tooltip and disables Start. A valid choice restores the
// application palette's colours.
void TfrmSendsms::checkCombo()
{
    if (isLabels()) {
        m_combo->setCurrentIndex(0);
        return;
    }
    const bool blank = m_combo->currentIndex() < 0 || m_combo->currentText().trimmed().isEmpty();
    QPalette p = m_combo->palette();
    const QPalette normal = QApplication::palette(m_combo);
    p.setColor(QPalette::Base, blank ? QColor(255, 255, 0) : normal.color(QPalette::Base));
    p.setColor(QPalette::Button, blank ? QColor(255, 255, 0) : normal.color(QPalette::Button));
    m_combo->setPalette(p);
    m_combo->setToolTip(blank ? QStringLiteral("Message cannot be blank") : QString());
    m_start->setEnabled(!blank);
}

// Shows the partly-sent note from the current entry's tooltip data. It then re-keys the model to
// the chosen template (record 0 when none) and reloads it. A load error is reported and the counts
// still update. The first row becomes current so Preview has a contact.
void TfrmSendsms::reloadRecipients()
{
    const QString part = isLabels() ? QString() : m_combo->currentData(Qt::ToolTipRole).toString();
    m_part->setText(part.isEmpty() ? QString() : QStringLiteral("Partly sent: ") + part);
    m_part->setVisible(!part.isEmpty());
    if (!isLabels())
        m_model->setKey(m_store.isSms() ? DeliveryKey::sms(chosenTemplate()) : DeliveryKey::email(chosenTemplate()));
    try {
        m_model->reload();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    showCounts();
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, RecipientListModel::Contact));
}

// Example: 5 rows with 2 marked gives "5 contacts selected, 2 already sent this message"; 1 row
// with none marked gives "1 contact selected".
void TfrmSendsms::showCounts()
{
    const int n = m_model->rowCount();
    const int marked = m_model->markedCount();
    QString text = n == 0 ? QStringLiteral("No recipients selected") : sendsmsContacts(n) + QStringLiteral(" selected");
    if (n > 0 && marked > 0)
        text += QStringLiteral(", ") + QString::number(marked) +
                (isLabels() ? QStringLiteral(" already printed with this format") : QStringLiteral(" already sent this message"));
    setStatus(text);
}

// After the template editor closes, the list is rebuilt and the first template is chosen even if
// another was chosen before. Recipients are reloaded because the combo's signal was blocked.
void TfrmSendsms::manage()
{
    if (isLabels()) {
        OpenReportDesigner(QString::fromLatin1(kLabelTemplate), this);
    } else {
        OpenMessageTemplates(this, m_store.isSms() ? 900000 : 800000);
        reloadTemplates();
        if (!m_templateRecords.isEmpty())
            m_combo->setCurrentIndex(0);
        reloadRecipients();
    }
    m_combo->setFocus();
}

// Selection runs only when the access check passes, and focus returns to the grid either way. The
// advanced search is told the channel that matches the kind.
void TfrmSendsms::selectRecipients()
{
    if (CheckModuleAccess(200300)) {
        if (m_advanced->isChecked())
            RunAdvancedSearchForChannel(this, isLabels() ? QStringLiteral("label")
                                                         : m_store.isSms() ? QStringLiteral("sms") : QStringLiteral("email"));
        else
            RunIndividualSelection(this);
        AppState::instance().dataChanged = true;
        reloadRecipients();
    }
    m_grid->setFocus();
}

void TfrmSendsms::start()
{
    // A blank choice, or a template form without a template record, stops first; an empty
    // recipient list stops next.
    if (m_combo->currentText().trimmed().isEmpty() || (!isLabels() && chosenTemplate() <= 0)) {
        ShowMessageKind(QStringLiteral("Message cannot be blank"), QStringLiteral("warning"));
        return;
    }
    // The Skip state is read here and passed on unchanged.
    const bool skip = m_skip->isChecked();
    if (m_model->rowCount() == 0) {
        ShowMessageKind(QStringLiteral("No recipients selected"), QStringLiteral("warning"));
        return;
    }
    if (isLabels()) {
        printLabels();
    } else if (sendsmsStartHandler()) {
        // Another workstation may have sent it meanwhile.
        const int record = chosenTemplate();
        bool sent = false;
        try {
            const MessageTemplate t = m_store.load(record);
            // A load that returns record 0 is treated like a sent template: it is not started and
            // the list is refreshed.
            sent = t.record == 0 || t.isSent();
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
            return;
        }
        if (sent) {
            ShowMessageKind(m_store.kindWord() + QStringLiteral(" already sent"), QStringLiteral("warning"));
            reloadTemplates();
            return;
        }
        // Once the handler returns, the data is flagged as changed and the template list and grid
        // are refreshed.
        sendsmsStartHandler()(this, m_tag, record, skip);
        AppState::instance().dataChanged = true;
        // A template that went out is no longer offered.
        reloadTemplates();
        reloadRecipients();
    } else {
        ShowMessageKind(QStringLiteral("Sending is not available."), QStringLiteral("warning"));
    }
    m_grid->setFocus();
}

void TfrmSendsms::previewMessage(bool test)
{
    // The contact is the record of the grid's current row, or 0 with no current row; the preview
    // then starts on the first contact of the selection. `test` opens it with the cursor in the
    // test address.
    const int record = chosenTemplate();
    if (record <= 0) {
        ShowMessageKind(QStringLiteral("Message cannot be blank"), QStringLiteral("warning"));
        return;
    }
    const QModelIndex current = m_grid->currentIndex();
    const int contact = current.isValid() && current.row() < m_model->recipients().size()
                            ? m_model->recipients().at(current.row()).record
                            : 0;
    TfrmMailpreview::open(this, record, contact, test);
    m_grid->setFocus();
}

// Reads the label rows for the model's key, honouring Skip Printed, and reports who was left out.
// It then either previews on screen without marking anyone, or prints and marks exactly the
// contacts on the printed pages.
void TfrmSendsms::printLabels()
{
    const QString templateName = QString::fromLatin1(kLabelTemplate);
    if (!CheckReportFile(templateName))
        return;
    MailingLabelRows labels;
    try {
        labels = MailingLabelRows::read(DataStore::current().db(), m_skip->isChecked(), m_model->key());
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    // Who was left out and why, also when labels were printed.
    QStringList leftOutParts;
    // Example: 3 already printed and 1 without consent gives "3 contacts left out: …" then "1
    // contact left out: …", joined by a space.
    if (labels.alreadyPrinted > 0)
        leftOutParts << sendsmsContacts(labels.alreadyPrinted) +
                            QStringLiteral(" left out: already printed with this format (Skip Printed).");
    if (labels.withoutConsent > 0)
        leftOutParts << sendsmsContacts(labels.withoutConsent) + QStringLiteral(" left out: no consent to mailing labels.");
    const QString leftOut = leftOutParts.join(QLatin1Char(' '));
    // With no rows, the message box lists the reasons one per line while the status line joins
    // them with spaces.
    if (labels.rows.isEmpty()) {
        QStringList why{QStringLiteral("There are no labels to print.")};
        why << leftOutParts;
        ShowMessageKind(why.join(QLatin1Char('\n')), QStringLiteral("info"));
        setStatus(why.join(QLatin1Char(' ')));
        return;
    }
    const QString printedCount =
        QString::number(labels.rows.size()) + (labels.rows.size() == 1 ? QStringLiteral(" label") : QStringLiteral(" labels"));
    if (m_screen->isChecked()) {
        // The preview marks nobody as printed.
        PrintReport(templateName, labels.rows, reports::ReportParams{}, ReportDevice::Screen, {}, this);
        setStatus((printedCount + QStringLiteral(" shown on the screen. ") + leftOut).trimmed());
        return;
    }
    // Printing lays the document out here because marking uses that document's page-to-row
    // mapping.
    reports::ReportTemplate tpl;
    QString error;
    if (!reports::ReportTemplates::load(AppState::instance().dataDir, templateName, tpl, &error)) {
        ShowMessageKind(error, QStringLiteral("error"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const reports::ReportDocument doc = reports::ReportEngine(tpl, labels.rows).run();
    QApplication::restoreOverrideCursor();
    const PrintedPages printed = PrintReportPages(doc, this, true, QStringLiteral("LABELS.PDF"));
    // A cancelled or empty print marks nobody.
    if (!printed.any()) {
        setStatus(printed.cancelled ? QStringLiteral("Printing cancelled; nobody was marked as printed.")
                                    : QStringLiteral("Nothing was printed."));
        return;
    }
    // Exactly the contacts whose labels went out are marked, once the print has completed.
    QList<Delivery> done;
    const QDateTime at = Clock::now();
    // printed.first and printed.last are 1-based inclusive page numbers, hence p - 1. Each page
    // lists indices into labels.rows, whose "record" value is the contact. Example: pages 2 to 3
    // printed, with page 2 holding rows 4 and 5 and page 3 holding row 6, yields three deliveries
    // sharing one time.
    for (int p = printed.first; p <= printed.last; ++p) {
        for (qsizetype row : doc.pages.at(p - 1).rows) {
            Delivery d;
            d.contact = labels.rows.at(row).value(QStringLiteral("record")).toInt();
            d.outcome = DeliveryRecords::printed();
            d.at = at;
            done << d;
        }
    }
    // A recording failure is reported, but the grid is still reloaded and the status still counts
    // the labels printed.
    try {
        DeliveryRecords::record(DataStore::current().db(), m_model->key(), done);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    AppState::instance().dataChanged = true;
    reloadRecipients();
    setStatus((QString::number(done.size()) + (done.size() == 1 ? QStringLiteral(" label") : QStringLiteral(" labels")) +
               QStringLiteral(" printed. ") + leftOut)
                  .trimmed());
}

// Uses the selected rows, or the current row when none is selected, and hands the list to the
// model as it stands. On a write error the grid is reloaded so the ticks match the stored state
// again.
void TfrmSendsms::markSelected(bool processed)
{
    QList<int> rows;
    const QModelIndexList selected = m_grid->selectionModel()->selectedRows();
    for (const QModelIndex& i : selected)
        rows << i.row();
    if (rows.isEmpty() && m_grid->currentIndex().isValid())
        rows << m_grid->currentIndex().row();
    try {
        m_model->markRows(rows, processed);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        reloadRecipients();
    }
}

bool TfrmSendsms::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the combo with nothing chosen selects the first template when there is one, then
    // re-validates.
    if (watched == m_combo && event->type() == QEvent::FocusOut) {
        if (!isLabels() && m_combo->currentIndex() < 0 && !m_defaultSubject.isEmpty())
            m_combo->setCurrentIndex(0);
        checkCombo();
    } else if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Space without modifiers flips the current row's Processed tick through the model and is
        // consumed even when there is no current row.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = m_grid->currentIndex();
            if (current.isValid()) {
                const QModelIndex tick = current.siblingAtColumn(RecipientListModel::Processed);
                const bool on = tick.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                m_model->setData(tick, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
            return true;
        }
        // Return and Enter in the grid move focus to the next control and are consumed.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Opens the send form modally for the given tag.
void OpenSendDialog(QWidget* parent, int tag)
{
    TfrmSendsms form(tag, parent);
    RunModal(form);
}

} // namespace zephra::gui
