#pragma once
#include "core/base/LongJob.h"
#include <QStringList>

namespace zephra {

// The duplicate check: finds the contacts that share a handphone number, an e-mail address or
// an e-mail domain, and those whose local part is one of the role words, and writes them with
// their reason into `spamchek` (emptied first). A contact is reported once, under the first
// reason that finds it, in the order hphone, email, domain, included. Handphones are compared
// by their digits alone, addresses and domains without regard to case; local parts and
// domains are cut to 30 characters. The keys are worked out by the engine (TextKeys in SQL) and
// the reasons found by grouping, so the run's memory does not grow with the register. Each row carries the key its contacts share (dupkey), so
// the rows of one group can be told apart and merged.
//
// The run works in TEMP tables of a connection of its own, so it can run on a worker thread, and
// replaces the results in one short transaction at its end; cancelling leaves the previous
// results in place.
class DuplicateCheck : public LongJob {
    Q_OBJECT
public:
    static QString reasonHphone() { return QStringLiteral("Duplicate hphone"); }
    static QString reasonEmail() { return QStringLiteral("Duplicate email"); }
    static QString reasonDomain() { return QStringLiteral("Duplicate domain"); }
    static QString reasonIncluded() { return QStringLiteral("Included email"); }
    static constexpr int PartWidth = 30;

    // includeLines: the local parts to report; excludeLines: the domains never compared.
    DuplicateCheck(const QString& dataDir, const QStringList& includeLines, const QStringList& excludeLines,
                   QObject* parent = nullptr);

    // Runs the check; returns the number of rows written to spamchek. Throws DbError (also
    // when cancelled: nothing is then changed).
    int run();

    // The include text: each non-empty line followed by "_" (info_webmaster_support_sales_).
    static QString includeText(const QStringList& lines);
    // True when the local part is not empty and occurs in the include text (case ignored).
    static bool isIncluded(const QString& localPart, const QString& includeText);
    // The comparison keys of the fields.
    static QString handphoneKey(const QString& hphone);
    static QString emailKey(const QString& email);
    // The local part and the domain of an address (its blanks at either end trimmed first),
    // each cut to PartWidth characters.
    static QString localPart(const QString& email);
    static QString domainPart(const QString& email);
    // The lines of a memo, without blanks and empty lines.
    static QStringList memoLines(const QString& memo);

private:
    QString m_dataDir;
    QString m_include;
    QStringList m_exclude;
};

} // namespace zephra
