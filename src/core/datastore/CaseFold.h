#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zephra {

// Letter case ignored the one way the program, its SQLite connections and its searches share:
// every character by its lower-case form under Unicode's simple mapping (one character to one,
// so "Ünïcode" and "ÜNÏCODE" both read "ünïcode", and a text keeps its length). The engines'
// own lower() of the register's text columns folds ASCII letters only.
class CaseFold {
public:
    static QString fold(const QString& text);
    // Every character whose folded form is that of `c` (c included), in code order; `c` alone
    // for a character outside the Basic Multilingual Plane.
    static QString variants(QChar c);
    // Registers the function zfold(text) on an open SQLite connection: fold() in SQL,
    // deterministic. False when the connection gives no engine handle.
    static bool registerSqliteFunction(const QSqlDatabase& db);
    // The name of that function in SQL.
    static QString sqliteFunctionName() { return QStringLiteral("zfold"); }
};

} // namespace zephra
