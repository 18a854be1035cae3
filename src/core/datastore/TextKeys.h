#pragma once
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

namespace zephra {

// The readings of a text that records are compared by (the duplicate check's keys), the same in
// C++ and in SQL on both engines: SQLite runs these functions themselves, registered on every
// connection; PostgreSQL runs expressions (the dialect's) built from the character tables here,
// which are taken from the same Unicode data.
class TextKeys {
public:
    // Each decimal digit, of any script, as its ASCII digit; every other character dropped
    // ("012-345 6789" gives "0123456789"). Characters outside the Basic Multilingual Plane
    // are never digits here.
    static QString digits(const QString& text);
    // Without white space at either end.
    static QString trimmed(const QString& text) { return text.trimmed(); }
    // Every letter in lower case, under Unicode's full mapping (a character may become two).
    static QString lower(const QString& text) { return text.toLower(); }
    // Every character by its simple case folding (one character to one).
    static QString fold(const QString& text);
    // The first `count` characters (a character outside the Basic Multilingual Plane counts once
    // and is never cut in two).
    static QString left(const QString& text, int count);
    // True when `needle` occurs in `haystack` with letter case ignored (by case folding).
    static bool containsFolded(const QString& haystack, const QString& needle)
    {
        return haystack.contains(needle, Qt::CaseInsensitive);
    }

    // A character mapping for an engine's translate(): the character at each position of `from`
    // becomes the one at the same position of `to`; `longer` maps the characters that become more
    // than one (applied after translate()).
    struct CharMap {
        QString from;
        QString to;
        QList<QPair<QString, QString>> longer;
    };
    // The non-ASCII digits; lower(); fold(). ASCII text reads the same through the engine's own
    // ASCII functions, so the tables are only needed for other text.
    static const CharMap& digitMap();
    static const CharMap& lowerMap();
    static const CharMap& foldMap();
    // Every character trimmed() removes.
    static const QString& spaceChars();

    // Registers zdigits(t), ztrim(t), zlower(t) and zcontains(haystack, needle) (1 or 0) on an
    // open SQLite connection. False when the connection gives no engine handle.
    static bool registerSqliteFunctions(const QSqlDatabase& db);
};

} // namespace zephra
