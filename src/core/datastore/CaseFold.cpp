/*
 * Folds letter case one UTF-16 unit or surrogate pair at a time with Qt's lower-case mapping. The
 * same fold is offered to SQLite as zfold, so SQL comparisons agree with the program's own.
 * variants builds, once, a reverse table from each folded BMP character to every character that
 * folds to it. SQLite functions belong to one connection, so registerSqliteFunction is needed on
 * each connection before its SQL calls zfold.
 */
#include "core/datastore/CaseFold.h"
#include "core/datastore/Dialect.h"
#include <QHash>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>
#include <algorithm>

namespace zephra {
namespace {

// zfold(text): ASCII text is folded in place without leaving the engine's bytes; other text
// through the program's own fold, so that both give the same answer for every name.
void caseFoldSqlite(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // NULL in gives NULL out.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    // A non-NULL value whose text cannot be produced is reported as out of memory.
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    bool ascii = true;
    bool upper = false;
    // The scan stops at the first byte of 0x80 or above; `upper` only matters when every byte is
    // ASCII.
    for (int i = 0; i < bytes && ascii; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        ascii = c < 0x80;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    // Lower-case ASCII such as "smith" is returned unchanged; SQLITE_TRANSIENT makes SQLite copy
    // it.
    if (ascii && !upper) {
        sqlite3_result_text(ctx, text, bytes, SQLITE_TRANSIENT);
        return;
    }
    if (ascii) {
        auto* out = static_cast<char*>(sqlite3_malloc(bytes + 1));
        if (!out) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        // Only A–Z are shifted, so "McKay" becomes "mckay" with the same byte count.
        for (int i = 0; i < bytes; ++i)
            out[i] = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] + ('a' - 'A')) : text[i];
        out[bytes] = '\0';
        // sqlite3_free is passed so that SQLite owns and frees the buffer.
        sqlite3_result_text(ctx, out, bytes, sqlite3_free);
        return;
    }
    // Any non-ASCII byte sends the whole text through fold(), for example "ÜNÏCODE" to "ünïcode";
    // it is copied because `folded` dies on return.
    const QByteArray folded = CaseFold::fold(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

QString CaseFold::fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is lowered as one code point; a lone surrogate falls through to
        // the single-unit path.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t folded = QChar::toLower(QChar::surrogateToUcs4(c, text.at(i + 1)));
            out += QString::fromUcs4(&folded, 1);
            ++i;
            continue;
        }
        out += QChar(QChar::toLower(c.unicode()));
    }
    return out;
}

QString CaseFold::variants(QChar c)
{
    // Built once: for every character of the Basic Multilingual Plane, the characters that
    // fold to the same one.
    static const QHash<char16_t, QString> table = [] {
        QHash<char16_t, QString> t;
        // Surrogate units are skipped because they are not characters on their own.
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            const auto folded = static_cast<char16_t>(QChar::toLower(u));
            // Only characters that change are recorded: 'A' lowers to 'a', so t['a'] receives 'A'.
            if (folded != u)
                t[folded] += QChar(static_cast<char16_t>(u));
        }
        // Each list holds the folded character itself too, in code order.
        for (auto it = t.begin(); it != t.end(); ++it) {
            // Continuing the example, t['a'] becomes "Aa", so variants('A') and variants('a') both
            // return "Aa".
            it.value() += QChar(it.key());
            std::sort(it.value().begin(), it.value().end());
        }
        return t;
    }();
    // Half of a surrogate pair is returned alone.
    if (c.isSurrogate())
        return QString(c);
    const auto it = table.constFind(static_cast<char16_t>(QChar::toLower(c.unicode())));
    // A character with no other case form, such as '1', has no entry and comes back alone.
    return it == table.cend() ? QString(c) : it.value();
}

bool CaseFold::registerSqliteFunction(const QSqlDatabase& db)
{
    sqlite3* engine = Dialect::sqliteHandle(db);
    if (!engine)
        return false;
    // DETERMINISTIC lets SQLite reuse results and use zfold in indexed expressions; INNOCUOUS
    // allows it in schema and views. False also when registration fails.
    return sqlite3_create_function_v2(engine, "zfold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      caseFoldSqlite, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace zephra
