#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

namespace zephra {

// The spell checker of the message forms: Hunspell with the British English dictionary and
// the user's own word list. Learned words are kept in "spell-words.txt" in the user's
// configuration directory (QStandardPaths::AppConfigLocation), one word a line.
// Words inside HTML tags, HTML entities, template codes ("^name^"), e-mail and web addresses
// and words with digits are not checked.
class SpellChecker {
public:
    struct Word {
        int start = -1;
        int length = 0;
        QString text;
        bool isValid() const { return start >= 0; }
    };

    // `dictionaryBase` is the path without ".aff"/".dic"; empty means the installed en_GB.
    explicit SpellChecker(const QString& dictionaryBase = {}, const QString& personalFile = {});
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    static QString defaultDictionaryBase();
    static QString defaultPersonalFile();

    bool isAvailable() const { return m_hunspell != nullptr; }
    const QString& personalFile() const { return m_personalFile; }
    bool isCorrect(const QString& word) const;
    QStringList suggestions(const QString& word) const;
    // The first misspelt word starting at or after `from`; invalid when there is none.
    Word nextMisspelt(const QString& text, int from) const;
    // Ignored for the life of this checker.
    void ignoreAll(const QString& word);
    // Learned for good: added to the personal word list file.
    bool addToPersonal(const QString& word);

private:
    std::string encode(const QString& word) const;
    QString decode(const std::string& word) const;

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
    QString m_personalFile;
    QSet<QString> m_ignored;
};

} // namespace zephra
