/*
 * Checks message text with Hunspell, using a dictionary loaded from a base path plus the user's
 * personal word list. nextMisspelt walks the text, skips HTML tags, entities, ^codes^ and tokens
 * that look like addresses or hold digits, and hands each remaining word to isCorrect. Words
 * passed to ignoreAll live only in this object's set. addToPersonal adds a word to Hunspell and
 * appends it to the personal file, so later checkers load it. When the dictionary files are
 * missing there is no Hunspell, and every word counts as correct.
 */
#include "core/messaging/SpellChecker.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <hunspell.hxx>

namespace zephra {
namespace {

bool spellWordChar(QChar c)
{
    // Letters plus the straight and typographic apostrophes make up a word, so "don't" is read as
    // one word.
    return c.isLetter() || c == QLatin1Char('\'') || c == QChar(0x2019);
}

// Characters that make the run around them not a word to check (addresses, codes, numbers).
bool spellTokenChar(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('<') && c != QLatin1Char('>') && c != QLatin1Char(',') &&
           c != QLatin1Char(';') && c != QLatin1Char('(') && c != QLatin1Char(')') && c != QLatin1Char('"');
}

} // namespace

QString SpellChecker::defaultDictionaryBase()
{
    return QStringLiteral("/usr/share/hunspell/en_GB");
}

QString SpellChecker::defaultPersonalFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/spell-words.txt");
}

SpellChecker::SpellChecker(const QString& dictionaryBase, const QString& personalFile)
    : m_personalFile(personalFile.isEmpty() ? defaultPersonalFile() : personalFile)
{
    const QString base = dictionaryBase.isEmpty() ? defaultDictionaryBase() : dictionaryBase;
    const QString aff = base + QStringLiteral(".aff");
    const QString dic = base + QStringLiteral(".dic");
    // Both the .aff and .dic files are needed; without them the Hunspell pointer stays null and
    // isAvailable() is false.
    if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic))
        return;
    m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    // Words go to Hunspell as UTF-8 only when the dictionary declares that encoding, otherwise as
    // Latin-1 (see encode and decode).
    m_utf8 = QString::fromStdString(m_hunspell->get_dict_encoding()).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
    QFile words(m_personalFile);
    if (words.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The file is read as UTF-8, one word a line; blank lines are skipped, and an unreadable
        // or missing file adds nothing.
        const QStringList lines = QString::fromUtf8(words.readAll()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QString w = line.trimmed();
            if (!w.isEmpty())
                m_hunspell->add(encode(w));
        }
    }
}

SpellChecker::~SpellChecker() = default;

std::string SpellChecker::encode(const QString& word) const
{
    return m_utf8 ? word.toStdString() : word.toLatin1().toStdString();
}

QString SpellChecker::decode(const std::string& word) const
{
    return m_utf8 ? QString::fromStdString(word) : QString::fromLatin1(word.data(), qsizetype(word.size()));
}

bool SpellChecker::isCorrect(const QString& word) const
{
    if (!m_hunspell || word.isEmpty() || m_ignored.contains(word))
        return true;
    QString w = word;
    // The typographic apostrophe is turned into a straight one, so "don’t" is looked up as
    // "don't".
    w.replace(QChar(0x2019), QLatin1Char('\''));
    return m_hunspell->spell(encode(w));
}

QStringList SpellChecker::suggestions(const QString& word) const
{
    QStringList out;
    if (!m_hunspell)
        return out;
    for (const std::string& s : m_hunspell->suggest(encode(word)))
        out << decode(s);
    return out;
}

SpellChecker::Word SpellChecker::nextMisspelt(const QString& text, int from) const
{
    const int n = int(text.size());
    int i = std::max(0, from);
    // Skip what lies inside a tag or a template code started before `from`.
    while (i < n) {
        const QChar c = text.at(i);
        // An unclosed "<" jumps to the end of the text, so nothing after it is checked.
        if (c == QLatin1Char('<')) { // an HTML tag or comment
            const int end = int(text.indexOf(QLatin1Char('>'), i));
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Only "&" followed by letters, digits or "#" and closed by ";" counts as an entity; any
        // other "&" falls through and is stepped over as a non-word character.
        if (c == QLatin1Char('&')) { // an HTML entity
            int j = i + 1;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('#')))
                ++j;
            if (j < n && text.at(j) == QLatin1Char(';')) {
                i = j + 1;
                continue;
            }
        }
        // With a partner caret the whole code is skipped, e.g. "^name^ hi" resumes at the space. A
        // lone caret is stepped over like punctuation.
        if (c == QLatin1Char('^')) { // a template code
            const int end = int(text.indexOf(QLatin1Char('^'), i + 1));
            if (end > i) {
                i = end + 1;
                continue;
            }
        }
        if (!spellWordChar(c) || c == QLatin1Char('\'')) {
            ++i;
            continue;
        }
        // The whole token (up to blanks): an address, a web name or a word with digits is left alone.
        int tokenEnd = i;
        while (tokenEnd < n && spellTokenChar(text.at(tokenEnd)))
            ++tokenEnd;
        const QString token = text.mid(i, tokenEnd - i);
        int end = i;
        while (end < n && spellWordChar(text.at(end)))
            ++end;
        // Trailing apostrophes are trimmed, so "dogs'" is checked as "dogs".
        while (end > i && (text.at(end - 1) == QLatin1Char('\'') || text.at(end - 1) == QChar(0x2019)))
            --end;
        const bool skipToken = token.contains(QLatin1Char('@')) || token.contains(QLatin1String("://")) ||
                               token.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ||
                               std::any_of(token.cbegin(), token.cend(), [](QChar ch) { return ch.isDigit(); });
        if (skipToken) {
            i = tokenEnd;
            continue;
        }
        const QString word = text.mid(i, end - i);
        if (!isCorrect(word))
            return Word{i, end - i, word};
        // A word made only of apostrophes trims to length 0; max still moves on by one character.
        i = std::max(end, i + 1);
    }
    // Default Word has start -1, so isValid() is false.
    return {};
}

void SpellChecker::ignoreAll(const QString& word)
{
    m_ignored.insert(word);
}

bool SpellChecker::addToPersonal(const QString& word)
{
    const QString w = word.trimmed();
    if (w.isEmpty())
        return false;
    // The word takes effect in this checker at once, even if the file write below fails.
    if (m_hunspell)
        m_hunspell->add(encode(w));
    // The configuration directory may not exist yet; mkpath creates it before the append.
    QDir().mkpath(QFileInfo(m_personalFile).absolutePath());
    QFile file(m_personalFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // UTF-8, one word a line, matching how the constructor reads the file; duplicates are not
    // filtered.
    file.write(w.toUtf8() + '\n');
    return true;
}

} // namespace zephra
