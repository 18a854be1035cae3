/*
 * Implements the spell check dialog over a memo and the RunSpellCheck function that drives it. The
 * constructor builds the fields and buttons and then calls findNext(0), so the first misspelt word
 * is already selected before the dialog is shown; if there is none, the dialog starts out
 * finished. Each button handler acts on the current word m_word and then calls findNext from the
 * offset just past it, so the walk only moves forward through the text. In the shown code,
 * findNext is the only place m_word changes. RunSpellCheck owns the SpellChecker for one run and
 * opens the dialog modally only while a word remains.
 */
#include "gui/messaging/TfrmSpellCheck.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/shell/MessageBox.h"
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace zephra::gui {

// The checker is held by reference, so it must outlive the dialog; RunSpellCheck keeps both on its
// stack for exactly this reason.
TfrmSpellCheck::TfrmSpellCheck(QPlainTextEdit* memo, SpellChecker& checker, QWidget* parent)
    : QDialog(parent), m_memo(memo), m_checker(checker)
{
    setObjectName(QStringLiteral("TfrmSpellCheck"));
    setWindowTitle(QStringLiteral("Spell Check"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* g = new QGridLayout(this);
    g->setContentsMargins(14, 14, 14, 12);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);
    m_notFound = new QLineEdit(this);
    m_notFound->setObjectName(QStringLiteral("edtNotFound"));
    m_notFound->setReadOnly(true);
    m_notFound->setFocusPolicy(Qt::NoFocus);
    // The not-found field takes the tooltip background and dark red text so it reads as a notice;
    // being read-only and unfocusable, Tab skips it and goes to Change to.
    QPalette tip = m_notFound->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, QColor(192, 0, 0));
    m_notFound->setPalette(tip);
    m_change = new QLineEdit(this);
    m_change->setObjectName(QStringLiteral("edtChangeTo"));
    m_suggestions = new QListWidget(this);
    m_suggestions->setObjectName(QStringLiteral("lstSuggestions"));
    m_suggestions->setMinimumHeight(140);
    auto* l1 = new QLabel(QStringLiteral("Not in dictionary:"), this);
    auto* l2 = new QLabel(QStringLiteral("Change &to:"), this);
    l2->setBuddy(m_change);
    auto* l3 = new QLabel(QStringLiteral("Su&ggestions:"), this);
    l3->setBuddy(m_suggestions);
    g->addWidget(l1, 0, 0);
    g->addWidget(m_notFound, 0, 1);
    g->addWidget(l2, 1, 0);
    g->addWidget(m_change, 1, 1);
    g->addWidget(l3, 2, 0, Qt::AlignTop);
    g->addWidget(m_suggestions, 2, 1);

    auto* buttons = new QVBoxLayout;
    // No button is auto-default, so Enter in Change to reaches returnPressed (Replace) instead of
    // pressing a button; a null slot leaves the wiring to the caller, as Close does with reject.
    auto button = [this, buttons](const char* name, const QString& text, void (TfrmSpellCheck::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setMinimumWidth(100);
        buttons->addWidget(b);
        if (slot)
            connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    button("cmdIgnore", QStringLiteral("&Ignore"), &TfrmSpellCheck::ignore);
    button("cmdIgnoreAll", QStringLiteral("Ignore &All"), &TfrmSpellCheck::ignoreAll);
    m_replace = button("cmdReplace", QStringLiteral("&Replace"), &TfrmSpellCheck::replace);
    button("cmdAdd", QStringLiteral("A&dd"), &TfrmSpellCheck::addWord);
    buttons->addStretch(1);
    QPushButton* close = button("cmdClose", QStringLiteral("Close"), nullptr);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    g->addLayout(buttons, 0, 2, 3, 1);
    g->setColumnStretch(1, 1);
    g->setRowStretch(2, 1);

    // Choosing a suggestion copies it into Change to, so Replace always uses that field's text,
    // whether it was typed or picked.
    connect(m_suggestions, &QListWidget::currentTextChanged, m_change, &QLineEdit::setText);
    connect(m_suggestions, &QListWidget::itemDoubleClicked, this, [this] { replace(); });
    connect(m_change, &QLineEdit::returnPressed, this, &TfrmSpellCheck::replace);
    resize(480, 300);
    // With no misspelt word at all, this first search only sets the result to Accepted, and
    // isFinished then tells RunSpellCheck to skip the modal run.
    findNext(0);
}

// When no word is left, the fields are cleared and the dialog ends: accept() when it is visible,
// otherwise only setResult, since no event loop is running yet. Otherwise the word is selected and
// scrolled into view, and Change to gets the first suggestion, or the word itself when there are
// none, fully selected so typing overwrites it.
void TfrmSpellCheck::findNext(int from)
{
    m_word = m_checker.nextMisspelt(m_memo->toPlainText(), from);
    m_suggestions->clear();
    if (!m_word.isValid()) {
        m_notFound->clear();
        m_change->clear();
        if (isVisible())
            accept();
        else
            setResult(QDialog::Accepted);
        return;
    }
    // start and length are character offsets into the memo's plain text; anchoring at start and
    // moving with KeepAnchor to start+length selects exactly the word.
    QTextCursor c(m_memo->document());
    c.setPosition(m_word.start);
    c.setPosition(m_word.start + m_word.length, QTextCursor::KeepAnchor);
    m_memo->setTextCursor(c);
    m_memo->ensureCursorVisible();
    m_notFound->setText(m_word.text);
    const QStringList suggestions = m_checker.suggestions(m_word.text);
    m_suggestions->addItems(suggestions);
    m_change->setText(suggestions.isEmpty() ? m_word.text : suggestions.first());
    if (!suggestions.isEmpty())
        m_suggestions->setCurrentRow(0);
    m_change->setFocus();
    m_change->selectAll();
}

// Moves past the word and changes nothing; once the dialog is finished, it does nothing.
void TfrmSpellCheck::ignore()
{
    if (m_word.isValid())
        findNext(m_word.start + m_word.length);
}

void TfrmSpellCheck::ignoreAll()
{
    if (!m_word.isValid())
        return;
    // The word goes to the checker's ignore handling before the search resumes past it.
    m_checker.ignoreAll(m_word.text);
    findNext(m_word.start + m_word.length);
}

// The span is replaced through a document cursor, and the search resumes after the inserted text
// so the replacement is not checked again. For example, replacing a word at 156 with 7 characters
// in a memo kept to 160 gives min(163, 160) = 160.
void TfrmSpellCheck::replace()
{
    if (!m_word.isValid())
        return;
    const QString with = m_change->text();
    QTextCursor c(m_memo->document());
    c.setPosition(m_word.start);
    c.setPosition(m_word.start + m_word.length, QTextCursor::KeepAnchor);
    c.insertText(with);
    // The memo may have cut the text (an SMS holds 160 characters): go on from what is there.
    findNext(std::min(m_word.start + int(with.size()), int(m_memo->toPlainText().size())));
}

void TfrmSpellCheck::addWord()
{
    if (!m_word.isValid())
        return;
    // If saving the personal list fails, a warning names the file, and the walk still moves on to
    // the next word.
    if (!m_checker.addToPersonal(m_word.text))
        ShowMessageKind(QStringLiteral("Unable to save the word list ") + m_checker.personalFile(),
                        QStringLiteral("warning"));
    findNext(m_word.start + m_word.length);
}

// With no dictionary, the warning names the expected .dic file and the function returns at once,
// without handing focus back to the memo.
void RunSpellCheck(QPlainTextEdit* memo, QWidget* parent)
{
    SpellChecker checker;
    if (!checker.isAvailable()) {
        ShowMessageKind(QStringLiteral("The British English dictionary is not installed (") +
                            SpellChecker::defaultDictionaryBase() + QStringLiteral(".dic)"),
                        QStringLiteral("warning"));
        return;
    }
    TfrmSpellCheck dialog(memo, checker, parent);
    if (!dialog.isFinished())
        RunModal(dialog);
    // isFinished holds only when findNext ran out of words, so closing with words left (reject)
    // shows no completion message.
    if (dialog.isFinished())
        ShowMessageKind(QStringLiteral("Spell check complete"), QStringLiteral("info"));
    memo->setFocus();
}

} // namespace zephra::gui
