/*
 * Computes the text keys in C++ and registers SQLite functions that compute the same keys inside
 * queries. Each SQL function reads the engine's UTF-8 argument. NULL gives NULL, plain ASCII is
 * handled by a byte loop, and any other text is decoded and passed to the matching TextKeys
 * function, so SQL and C++ agree. The digit, lower, fold and space tables are built once, on first
 * call, by scanning code points, and are then kept in function-local statics.
 */
#include "core/datastore/TextKeys.h"
#include "core/datastore/Dialect.h"
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>
#include <cstring>
#include <string_view>

namespace zephra {
namespace {

// The argument's bytes, or null for NULL (the functions then give NULL).
const char* textKeysArg(sqlite3_value* v, int& bytes)
{
    // SQL NULL is detected by type before any conversion and yields a null pointer, which callers
    // turn into a NULL result.
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    // The byte count is read after sqlite3_value_text, since converting the value to text can
    // change it; the count excludes the terminating zero.
    bytes = sqlite3_value_bytes(v);
    return text ? text : "";
}

bool textKeysAscii(const char* text, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so a single such byte means
        // the text is not plain ASCII.
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

void textKeysResult(sqlite3_context* ctx, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is freed when this function
    // returns.
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A one-argument function: NULL gives NULL; ASCII text is read in place by `ascii`, without
// leaving the engine's bytes; other text goes through the program's own `unicode` function, so
// both give the same answer for every text.
template <typename Ascii>
void textKeysUnary(sqlite3_context* ctx, sqlite3_value* arg, QString (*unicode)(const QString&), Ascii ascii)
{
    int bytes = 0;
    const char* text = textKeysArg(arg, bytes);
    if (!text) {
        sqlite3_result_null(ctx);
        return;
    }
    if (!textKeysAscii(text, bytes)) {
        textKeysResult(ctx, unicode(QString::fromUtf8(text, bytes)));
        return;
    }
    ascii(text, bytes);
}

void textKeysDigits(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    textKeysUnary(ctx, argv[0], &TextKeys::digits, [ctx](const char* text, int bytes) {
        std::string out;
        out.reserve(static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i) {
            // Only the bytes '0' to '9' are kept, matching TextKeys::digits on ASCII input:
            // "012-345 6789" gives "0123456789".
            if (text[i] >= '0' && text[i] <= '9')
                out += text[i];
        }
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    });
}

bool textKeysAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void textKeysTrim(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    textKeysUnary(ctx, argv[0], &TextKeys::trimmed, [ctx](const char* text, int bytes) {
        int begin = 0, end = bytes;
        while (begin < end && textKeysAsciiSpace(text[begin]))
            ++begin;
        while (end > begin && textKeysAsciiSpace(text[end - 1]))
            --end;
        // Text made only of blanks leaves begin equal to end and gives an empty string, not NULL.
        sqlite3_result_text(ctx, text + begin, end - begin, SQLITE_TRANSIENT);
    });
}

void textKeysLower(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    textKeysUnary(ctx, argv[0], &TextKeys::lower, [ctx](const char* text, int bytes) {
        std::string out(text, static_cast<size_t>(bytes));
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    });
}

void textKeysContains(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    int hBytes = 0, nBytes = 0;
    const char* haystack = textKeysArg(argv[0], hBytes);
    const char* needle = textKeysArg(argv[1], nBytes);
    if (!haystack || !needle) {
        sqlite3_result_null(ctx);
        return;
    }
    // If either side is non-ASCII, both go through containsFolded, so mixed input follows the
    // Unicode rules rather than the byte comparison.
    if (!textKeysAscii(haystack, hBytes) || !textKeysAscii(needle, nBytes)) {
        sqlite3_result_int(ctx, TextKeys::containsFolded(QString::fromUtf8(haystack, hBytes),
                                                         QString::fromUtf8(needle, nBytes)));
        return;
    }
    auto lowered = [](const char* text, int bytes) {
        std::string out(text, static_cast<size_t>(bytes));
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    };
    const std::string h = lowered(haystack, hBytes), n = lowered(needle, nBytes);
    // Both sides are lowered, then searched byte by byte: "Hello World" and "WORLD" give 1, and an
    // empty needle is found at position 0, so it also gives 1.
    sqlite3_result_int(ctx, std::string_view(h).find(n) != std::string_view::npos ? 1 : 0);
}

QString textKeysChar(char32_t u)
{
    return QString::fromUcs4(&u, 1);
}

} // namespace

QString TextKeys::digits(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isDigit())
            out += QChar(u'0' + c.digitValue());
    }
    return out;
}

QString TextKeys::fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Folding by code point keeps a character outside the Basic Multilingual Plane whole, instead
    // of folding its two surrogate halves separately.
    for (const char32_t u : text.toUcs4())
        out += textKeysChar(QChar::toCaseFolded(u));
    return out;
}

QString TextKeys::left(const QString& text, int count)
{
    qsizetype end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        // A valid surrogate pair counts as one character and advances two units, while a lone
        // surrogate counts as one. So 'a', a character above U+FFFF, then 'b', with count 2, ends
        // at unit 3.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

const TextKeys::CharMap& TextKeys::digitMap()
{
    static const CharMap map = [] {
        CharMap m;
        // The scan starts at 0x80 because ASCII digits need no mapping, and stops at U+FFFF like
        // digits(), which reads UTF-16 units. from and to each grow by one unit, so their
        // positions stay paired.
        for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
            const QChar c(static_cast<char16_t>(u));
            if (!c.isSurrogate() && c.isDigit()) {
                m.from += c;
                m.to += QChar(u'0' + c.digitValue());
            }
        }
        return m;
    }();
    return map;
}

const TextKeys::CharMap& TextKeys::lowerMap()
{
    static const CharMap map = [] {
        CharMap m;
        // Every code point is tried except surrogates, which are not characters on their own.
        for (char32_t u = 0; u <= 0x10FFFF; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            const QString one = textKeysChar(u);
            const QString low = one.toLower();
            if (low == one)
                continue;
            // Results of one character go to the translate() pair, and results of several
            // characters go to longer.
            if (low.toUcs4().size() == 1) {
                m.from += one;
                m.to += low;
            } else {
                m.longer.append({one, low});
            }
        }
        return m;
    }();
    return map;
}

const TextKeys::CharMap& TextKeys::foldMap()
{
    static const CharMap map = [] {
        CharMap m;
        for (char32_t u = 0; u <= 0x10FFFF; ++u) {
            const char32_t f = QChar::toCaseFolded(u);
            // Characters that fold to themselves are left out, so the table holds only changes.
            if (f != u && !QChar::isSurrogate(u)) {
                m.from += textKeysChar(u);
                m.to += textKeysChar(f);
            }
        }
        return m;
    }();
    return map;
}

const QString& TextKeys::spaceChars()
{
    static const QString spaces = [] {
        QString s;
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            const QChar c(static_cast<char16_t>(u));
            if (!c.isSurrogate() && c.isSpace())
                s += c;
        }
        return s;
    }();
    return spaces;
}

bool TextKeys::registerSqliteFunctions(const QSqlDatabase& db)
{
    sqlite3* engine = Dialect::sqliteHandle(db);
    if (!engine)
        return false;
    // Deterministic lets SQLite use the functions in indexes and constraints; innocuous lets them
    // run in schema, views and triggers when the schema is not trusted.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Function {
        const char* name;
        int args;
        void (*call)(sqlite3_context*, int, sqlite3_value**);
    };
    for (const Function& f : {Function{"zdigits", 1, textKeysDigits}, Function{"ztrim", 1, textKeysTrim},
                              Function{"zlower", 1, textKeysLower}, Function{"zcontains", 2, textKeysContains}}) {
        // Registration stops at the first failure; functions registered before it stay on the
        // connection.
        if (sqlite3_create_function_v2(engine, f.name, f.args, flags, nullptr, f.call, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace zephra
