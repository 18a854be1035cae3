/*
 * Adds, changes or shows one message template in a DetailForm with a details page (subject, body,
 * template codes and, for e-mail, attachments and an HTML preview) and a log page. The tag's last
 * two digits choose the mode (10 add, 15 change, anything else display), and a tag of 900000 or
 * more chooses SMS. DetailForm drives the record flow through newRecord, loadRecord and
 * storeRecord; showTemplate fills the widgets and ends in messageChanged, which enforces the SMS
 * length, recolours the counter and refreshes the preview. Field checks go through the marker, and
 * the form's size is read from preferences on construction and written back in done.
 */
#include "gui/messaging/TfrmEmaildet.h"
#include "core/datastore/DataStore.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/TemplateCodes.h"
#include "core/security/PreferencesStore.h"
#include "core/startup/AppState.h"
#include "core/base/Conversions.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/contacts/PageCycle.h"
#include "gui/messaging/TfrmSpellCheck.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/MessageBox.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// Smallest size the form opens at or stores, in pixels.
constexpr int kEmaildetMinWidth = 643;
constexpr int kEmaildetMinHeight = 449;

void emaildetInfoColours(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
    w->setPalette(p);
}

// An unreadable file gives an empty string.
QString emaildetReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // A stateless decoder means hasError reflects only this buffer; any invalid UTF-8 byte makes
    // the whole file fall back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Not UTF-8: a Windows text file.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Text counts as HTML when it contains an opening html or body tag in any case, e.g. "<HTML>" or
// "<body class=x>".
bool emaildetLooksHtml(const QString& text)
{
    return text.contains(QLatin1String("<html"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("<body"), Qt::CaseInsensitive);
}

} // namespace

DetailForm::Mode TfrmEmaildet::modeOfTag(int tag)
{
    // e.g. 800010 adds, 800015 changes, and 800020 or 800000 displays.
    switch (tag % 100) {
    case 10:
        return Adding;
    case 15:
        return Changing;
    default:
        return Displaying;
    }
}

TfrmEmaildet::TfrmEmaildet(int tag, QWidget* parent)
    : DetailForm(modeOfTag(tag), tag >= 900000 ? QStringLiteral(" SMS Message") : QStringLiteral(" E-Mail Message"), parent),
      m_tag(tag), m_store(tag >= 900000 ? TemplateKind::Sms : TemplateKind::Email)
{
    setObjectName(QStringLiteral("TfrmEmaildet"));
    const bool sms = m_store.isSms();
    const bool editing = mode() != Displaying;
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pagEmail"));
    body()->addWidget(m_pages, 1);

    auto* details = new QWidget(m_pages);
    details->setObjectName(QStringLiteral("tabDetails"));
    auto* g = new QGridLayout(details);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);
    m_date = new QLineEdit(details);
    m_date->setObjectName(QStringLiteral("edtDate"));
    m_date->setReadOnly(true);
    m_date->setFocusPolicy(Qt::NoFocus);
    m_date->setMaximumWidth(160);
    emaildetInfoColours(m_date);
    m_subject = new QLineEdit(details);
    m_subject->setObjectName(QStringLiteral("edtSubject"));
    marker()->limitText(m_subject, m_store.subjectWidth());
    OvertypeFilter::install(m_subject);
    m_message = new QPlainTextEdit(details);
    m_message->setObjectName(QStringLiteral("memMessage"));
    m_message->setTabChangesFocus(true);
    m_preview = new QTextBrowser(details);
    m_preview->setObjectName(QStringLiteral("txtPreview"));
    m_preview->setOpenLinks(false);
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->setToolTip(QStringLiteral("How the HTML message will look"));
    m_split = new QSplitter(Qt::Horizontal, details);
    m_split->setObjectName(QStringLiteral("splMessage"));
    m_split->addWidget(m_message);
    m_split->addWidget(m_preview);
    m_split->setChildrenCollapsible(false);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    m_preview->setMinimumWidth(240);
    m_preview->hide();
    // Source and preview half each until the user moves the divider; the split is laid out
    // again once the window has its real size.
    connect(m_split, &QSplitter::splitterMoved, this, [this] { m_splitMoved = true; });
    // The filter sees the split's resize and show events to rebalance it.
    m_split->installEventFilter(this);
    m_messageLabel = buddyLabel(editing ? QStringLiteral("&Message (F2):") : QStringLiteral("&Message:"), m_message, details);
    m_messageLabel->setObjectName(QStringLiteral("lblMessage"));
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_codes = new QListWidget(details);
    m_codes->setObjectName(QStringLiteral("lstCodes"));
    m_codes->addItems({TemplateCodes::salutationCode(), TemplateCodes::shortnameCode(), TemplateCodes::nameCode()});
    m_codes->setFocusPolicy(Qt::NoFocus);
    m_codes->setMaximumWidth(130);
    // Tall enough for exactly three code rows plus 8 pixels.
    m_codes->setMaximumHeight(m_codes->sizeHintForRow(0) * 3 + 8);
    m_codes->setToolTip(QStringLiteral("Double-click a code to put it into the message"));

    int r = 0;
    g->addWidget(new QLabel(QStringLiteral("Date/Time Sent:"), details), r, 0);
    g->addWidget(m_date, r++, 1, Qt::AlignLeft);
    g->addWidget(buddyLabel(QStringLiteral("&Subject:"), m_subject, details), r, 0);
    g->addWidget(m_subject, r++, 1, 1, 2);
    g->addWidget(m_messageLabel, r, 0);
    g->addWidget(m_split, r, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Template Codes:-"), details));
    side->addWidget(m_codes);
    // Only SMS gets the maximum and counter labels; for e-mail m_max and m_counter stay null,
    // which messageChanged checks.
    if (sms) {
        m_max = new QLabel(QStringLiteral("Max. 160 chars."), details);
        m_max->setObjectName(QStringLiteral("lblMax"));
        m_counter = new QLabel(details);
        m_counter->setObjectName(QStringLiteral("lblCounter"));
        QFont f = m_counter->font();
        f.setBold(true);
        m_counter->setFont(f);
        side->addSpacing(12);
        side->addWidget(m_max);
        side->addWidget(m_counter);
    }
    side->addStretch(1);
    g->addLayout(side, r++, 2);
    // The message row takes three times the stretch of the attachments row.
    g->setRowStretch(r - 1, 3);
    // Only e-mail gets attachments; for SMS m_files stays null, which filesError, showTemplate,
    // storeRecord, applyDisplayMode and addFiles check.
    if (!sms) {
        m_files = new QPlainTextEdit(details);
        m_files->setObjectName(QStringLiteral("memFiles"));
        m_files->setTabChangesFocus(true);
        m_files->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_files->setMinimumHeight(60);
        m_filesLabel = buddyLabel(QStringLiteral("&Attachment(s):"), m_files, details);
        m_filesLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_filesButton = new QPushButton(QStringLiteral("&File(s)"), details);
        m_filesButton->setObjectName(QStringLiteral("cmdFiles"));
        m_filesButton->setMinimumWidth(88);
        g->addWidget(m_filesLabel, r, 0);
        g->addWidget(m_files, r, 1);
        g->addWidget(m_filesButton, r, 2, Qt::AlignTop | Qt::AlignLeft);
        g->setRowStretch(r++, 1);
        connect(m_filesButton, &QPushButton::clicked, this, &TfrmEmaildet::addFiles);
        m_files->installEventFilter(this);
        marker()->addField(m_files, [this] { return filesError(); });
    }
    g->setColumnStretch(1, 1);
    m_pages->addTab(details, QStringLiteral("Details  "));

    auto* logPage = new QWidget(m_pages);
    logPage->setObjectName(QStringLiteral("tabLog"));
    auto* lg = new QVBoxLayout(logPage);
    m_counts = new QLabel(logPage);
    m_counts->setObjectName(QStringLiteral("lblCounts"));
    m_counts->setToolTip(QStringLiteral("What became of this template's messages: sent, refused by the server, "
                                        "bounced and unsubscribed (Tools > Process the Mailbox)"));
    lg->addWidget(m_counts);
    m_log = new QPlainTextEdit(logPage);
    m_log->setObjectName(QStringLiteral("memLog"));
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    emaildetInfoColours(m_log);
    lg->addWidget(m_log);
    m_pages->addTab(logPage, QStringLiteral("Log  "));

    m_spell = new QPushButton(QStringLiteral("Spell Check"), this);
    m_spell->setObjectName(QStringLiteral("cmdSpell"));
    m_next = new QPushButton(QStringLiteral("&Next"), this);
    m_next->setObjectName(QStringLiteral("cmdNext"));
    for (QPushButton* b : {m_spell, m_next})
        b->setMinimumWidth(88);
    buttonRow()->insertWidget(0, m_spell);
    buttonRow()->insertWidget(1, m_next);
    connect(m_spell, &QPushButton::clicked, this, &TfrmEmaildet::spellCheck);
    connect(m_next, &QPushButton::clicked, this, &TfrmEmaildet::nextPage);
    connect(m_codes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Codes are inserted only while editing; in display mode a double-click does nothing
        // though the list is enabled.
        if (mode() == Displaying)
            return;
        m_message->insertPlainText(item->text());
        m_message->setFocus();
    });
    connect(m_message, &QPlainTextEdit::textChanged, this, &TfrmEmaildet::messageChanged);

    // Adding and changing hide the log page and Next; only display mode shows them.
    if (editing) {
        m_pages->setTabVisible(1, false);
        m_next->hide();
    }
    marker()->addField(m_subject, [this] { return subjectError(); });
    marker()->addField(m_message, [this] { return messageError(); });
    m_subject->installEventFilter(this);
    m_message->installEventFilter(this);
    m_log->installEventFilter(this);

    // The stored size of this form, never below its designed size.
    QSize stored;
    try {
        // A missing stored size leaves stored invalid at -1 by -1, and any exception is ignored,
        // so the max below gives the minimum 643 by 449.
        stored = PreferencesStore::messageFormSize();
    } catch (const std::exception&) {
    }
    resize(std::max(kEmaildetMinWidth, stored.width()), std::max(kEmaildetMinHeight, stored.height()));
    finishForm();
}

QString TfrmEmaildet::subjectError() const
{
    return m_store.subjectProblem(m_subject->text(), currentRecord());
}

QString TfrmEmaildet::messageError() const
{
    return m_store.messageProblem(m_message->toPlainText());
}

QString TfrmEmaildet::filesError() const
{
    return m_files ? TemplateStore::attachmentProblem(m_files->toPlainText()) : QString();
}

QString TfrmEmaildet::counterText() const
{
    // Counts UTF-16 units of the body, e.g. "Cur. 42 chars.".
    return QStringLiteral("Cur. ") + QString::number(m_message->toPlainText().size()) + QStringLiteral(" chars.");
}

void TfrmEmaildet::messageChanged()
{
    // m_limiting stops the edits below, which emit textChanged again, from re-entering this block.
    if (m_store.isSms() && !m_limiting) {
        const QString text = m_message->toPlainText();
        if (text.size() > TemplateStore::kSmsLength) {
            // Nothing beyond 160 characters: what does not fit is dropped where it was typed.
            m_limiting = true;
            QTextCursor c = m_message->textCursor();
            const int pos = c.position();
            const int excess = int(text.size()) - TemplateStore::kSmsLength;
            // The excess is cut just before the cursor; e.g. a 165-character text with the cursor
            // at 100 gives excess 5 and removes positions 95 to 100, and a 170-character text with
            // the cursor at its end removes 160 to 170.
            const int from = std::max(0, std::min(pos - excess, TemplateStore::kSmsLength));
            c.setPosition(from);
            c.setPosition(std::min(int(text.size()), from + excess), QTextCursor::KeepAnchor);
            c.removeSelectedText();
            // If the cut left the text still too long, it is truncated to the first 160
            // characters.
            if (m_message->toPlainText().size() > TemplateStore::kSmsLength)
                m_message->setPlainText(m_message->toPlainText().left(TemplateStore::kSmsLength));
            m_message->setTextCursor(c);
            m_limiting = false;
        }
    }
    if (m_counter) {
        const int n = int(m_message->toPlainText().size());
        m_counter->setText(counterText());
        QPalette p = m_counter->palette();
        p.setColor(QPalette::WindowText,
                   n >= 160 ? QColor(255, 0, 0) : n >= 150 ? QColor(128, 0, 0) : QColor(0, 128, 0));
        m_counter->setPalette(p);
    }
    // Runs on every change; returns at once for SMS.
    updatePreview();
}

void TfrmEmaildet::updatePreview()
{
    if (m_store.isSms())
        return;
    const QString text = m_message->toPlainText();
    const bool html = emaildetLooksHtml(text);
    if (html)
        m_preview->setHtml(text);
    else
        m_preview->clear();
    // Visibility changes only when the text switches between HTML and plain, and the split is
    // balanced only when the preview appears, so typing in an HTML message keeps the sizes.
    if (html == m_preview->isVisibleTo(this))
        return;
    m_preview->setVisible(html);
    if (html)
        balancePreview();
}

void TfrmEmaildet::balancePreview()
{
    if (m_splitMoved || !m_preview->isVisibleTo(this))
        return;
    // e.g. a 700-pixel split gives 350 each; a 400-pixel split gives 240, the preview's minimum,
    // since 200 is smaller.
    const int half = std::max(m_preview->minimumWidth(), m_split->width() / 2);
    m_split->setSizes({half, half});
}

void TfrmEmaildet::showTemplate(const MessageTemplate& t)
{
    // Marks are cleared first so errors of the previous record do not remain.
    marker()->clearMarks();
    m_date->setText(t.isSent() ? t.sent.toString(DateFormat() + QLatin1Char(' ') + TimeFormat()) : QString());
    marker()->setLimitedText(m_subject, t.subject);
    m_message->setPlainText(t.message);
    if (m_files)
        m_files->setPlainText(t.files);
    m_log->setPlainText(t.log);
    const DeliveryKey key = m_store.isSms() ? DeliveryKey::sms(t.record) : DeliveryKey::email(t.record);
    // Delivery counts are read only for saved templates; a new template (record 0) shows none.
    m_counts->setText(t.record > 0 ? DeliveryRecords::countsOf(DataStore::current().db(), key).text() : QString());
    // Runs the same refresh as an edit: SMS limit, counter and preview.
    messageChanged();
}

void TfrmEmaildet::newRecord()
{
    // Record 0 marks a template not yet saved.
    setCurrentRecord(0);
    MessageTemplate t;
    t.subject = QStringLiteral("New Subject");
    t.message = TemplateStore::defaultMessage();
    showTemplate(t);
    // The default subject is checked at once so any problem shows before typing.
    marker()->check(m_subject);
}

void TfrmEmaildet::loadRecord(int record)
{
    const MessageTemplate t = m_store.load(record);
    showTemplate(t);
    // The subject is checked when changing, not when displaying.
    if (mode() == Changing)
        marker()->check(m_subject);
}

bool TfrmEmaildet::storeRecord()
{
    // Every field is checked again; any error keeps the form open with nothing saved.
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;
    MessageTemplate t;
    t.record = currentRecord();
    t.subject = m_subject->text();
    t.message = m_message->toPlainText();
    if (m_files)
        t.files = m_files->toPlainText();
    // save returns the record number, new for an added template; it becomes current and is kept as
    // lastSaved for the browse to relocate to.
    const int record = m_store.save(t);
    setCurrentRecord(record);
    m_lastSaved = record;
    return true;
}

void TfrmEmaildet::focusFirst()
{
    m_pages->setCurrentIndex(0);
    m_subject->setFocus();
    m_subject->selectAll();
}

void TfrmEmaildet::showFirstPage()
{
    m_pages->setCurrentIndex(0);
}

void TfrmEmaildet::applyDisplayMode()
{
    DetailForm::applyDisplayMode();
    // m_files may be null for SMS and is then skipped.
    for (QWidget* w : std::initializer_list<QWidget*>{m_subject, m_message, m_files})
        if (w)
            emaildetInfoColours(w);
    // The codes list stays enabled in display mode; its double-click handler ignores it there.
    m_codes->setEnabled(true);
    m_spell->hide();
    if (m_filesButton)
        m_filesButton->hide();
}

void TfrmEmaildet::afterMove()
{
    // Moving to another record while displaying (a tag ending in 20) returns from the log page to
    // the details page.
    if (m_tag % 100 == 20 && m_pages->currentIndex() == 1)
        m_pages->setCurrentIndex(0);
}

void TfrmEmaildet::nextPage()
{
    ShowNextVisiblePage(m_pages);
}

void TfrmEmaildet::loadFromFile()
{
    if (mode() == Displaying)
        return;
    QString filter = QStringLiteral("Text files (*.txt *.TXT)");
    if (!m_store.isSms())
        filter += QStringLiteral(";;HTM files (*.htm *.HTM);;HTML files (*.html *.HTML)");
    // The file dialog starts in the application's data directory, or in the working directory when
    // none is set.
    const QString dataDir = AppState::instance().dataDir.isEmpty() ? QDir::currentPath() : AppState::instance().dataDir;
    const QString path = ChooseFile(this, FileChoice::Open, QStringLiteral("Open"), dataDir, filter);
    if (path.isEmpty())
        return;
    const QString question = QStringLiteral("Are you sure you want to replace the contents of this message with ") +
                             QFileInfo(path).fileName().toUpper() + QLatin1Char('?');
    if (ShowMessageKind(question, QStringLiteral("confirm")) != QMessageBox::Yes)
        return;
    // Checked after the confirmation; a directory or a vanished file is reported and the message
    // is kept.
    if (!QFileInfo(path).isFile()) {
        ShowMessageKind(QStringLiteral("Unable to read ") + path, QStringLiteral("error"));
        return;
    }
    m_message->setPlainText(emaildetReadText(path));
    marker()->check(m_message);
    m_message->setFocus();
}

void TfrmEmaildet::addFiles()
{
    if (!m_files || mode() == Displaying)
        return;
    const QString dataDir = AppState::instance().dataDir.isEmpty() ? QDir::currentPath() : AppState::instance().dataDir;
    const QStringList paths = ChooseFiles(this, QStringLiteral("Attachments"), dataDir);
    QString text = m_files->toPlainText();
    for (const QString& p : paths) {
        const QString path = QDir::toNativeSeparators(p);
        // A substring test, so a path already written or contained in a longer listed path is
        // skipped.
        if (text.contains(path))
            continue;
        // A newline is added before appending when the text does not end with one; each added path
        // ends with a newline.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += path + QLatin1Char('\n');
    }
    m_files->setPlainText(text);
    marker()->check(m_files);
    m_files->setFocus();
    m_files->moveCursor(QTextCursor::End);
}

void TfrmEmaildet::spellCheck()
{
    if (mode() == Displaying)
        return;
    RunSpellCheck(m_message, this);
    marker()->check(m_message);
}

bool TfrmEmaildet::eventFilter(QObject* watched, QEvent* event)
{
    // Resizing or showing the split rebalances it; balancePreview returns early when the preview
    // is hidden or the divider was moved.
    if (watched == m_split && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        balancePreview();
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // F2 loads a file only from the subject or body; loadFromFile itself returns in display
        // mode.
        if (key == Qt::Key_F2 && (watched == m_subject || watched == m_message)) {
            loadFromFile();
            return true;
        }
        // Escape on these fields closes the form directly and is consumed.
        if (key == Qt::Key_Escape && (watched == m_subject || watched == m_message || watched == m_files || watched == m_log)) {
            reject();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && mode() != Displaying) {
        // Entering the attachments (or an SMS body) clears its mark until it is left again.
        if (watched == m_files || (watched == m_message && m_store.isSms()))
            marker()->apply(static_cast<QWidget*>(watched), QString());
    }
    return DetailForm::eventFilter(watched, event);
}

void TfrmEmaildet::done(int result)
{
    const QSize client = size();
    // 4000 by 4000 is used when no screen is known.
    QSize avail(4000, 4000);
    if (const QScreen* s = screen())
        avail = s->geometry().size();
    else if (const QScreen* p = QGuiApplication::primaryScreen())
        avail = p->geometry().size();
    // e.g. a 1920 by 1080 screen and a 2000 by 1100 window store 1820 by 930; a 500 by 300 window
    // stores 643 by 449.
    const int height = std::min(avail.height() - 150, std::max(kEmaildetMinHeight, client.height()));
    const int width = std::min(avail.width() - 100, std::max(kEmaildetMinWidth, client.width()));
    try {
        PreferencesStore::saveMessageFormSize(QSize(width, height));
    } catch (const std::exception&) {
        // The size is a convenience; closing goes on.
    }
    // The size is stored before the dialog finishes closing.
    DetailForm::done(result);
}

} // namespace zephra::gui
