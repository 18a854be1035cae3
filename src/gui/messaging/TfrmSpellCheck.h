#pragma once
#include "core/messaging/SpellChecker.h"
#include <QDialog>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace zephra::gui {

// "Spell Check": walks the misspelt words of a memo one by one, each selected in the memo,
// with the dictionary's suggestions; Ignore, Ignore All, Replace, Add (to the user's own word
// list) or Close. The memo is changed in place, one undo step per replacement.
class TfrmSpellCheck : public QDialog {
    Q_OBJECT
public:
    TfrmSpellCheck(QPlainTextEdit* memo, SpellChecker& checker, QWidget* parent = nullptr);
    // The word shown now (empty once the text is done).
    QString currentWord() const { return m_word.text; }
    bool isFinished() const { return !m_word.isValid(); }

    void ignore();
    void ignoreAll();
    void replace();
    void addWord();

private:
    // Finds the next misspelt word from `from`; closes the dialog at the end of the text.
    void findNext(int from);

    QPlainTextEdit* m_memo;
    SpellChecker& m_checker;
    SpellChecker::Word m_word;
    QLineEdit* m_notFound;
    QLineEdit* m_change;
    QListWidget* m_suggestions;
    QPushButton* m_replace;
};

// Runs the spell check over a memo: a warning when no dictionary is installed, otherwise the
// dialog while misspelt words remain, then "Spell check complete".
void RunSpellCheck(QPlainTextEdit* memo, QWidget* parent);

} // namespace zephra::gui
