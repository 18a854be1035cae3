#pragma once
#include "core/selection/TickTableModel.h"
#include "core/base/LongJob.h"
#include <QSqlDatabase>
#include <QVector>

namespace zephra {

// The individual/group selection: every contact and every group as rows to tick, and
// "&Process", which makes the ticked contacts and the members of the ticked groups the
// selection (all in one transaction) and writes the e-mail list "MAILCHIM.CSV".
class IndividualSelection : public LongJob {
    Q_OBJECT
public:
    static QString csvFileName() { return QStringLiteral("MAILCHIM.CSV"); }
    // The text of the rows standing for a whole group.
    static QString groupRowText() { return QStringLiteral(">> All contacts in group"); }

    // `dataDir`: where "MAILCHIM.CSV" is written.
    IndividualSelection(QSqlDatabase db, const QString& dataDir, QObject* parent = nullptr);

    // Every contact by name (texts: contact's name, company's name), then one row per group
    // (texts: ">> All contacts in group", the group's name; group = true). Nothing ticked.
    QVector<TickTableModel::Row> loadRows();

    struct Outcome {
        bool cancelled = false;
        int selected = 0;      // contacts selected
        int written = 0;       // lines in MAILCHIM.CSV (0: the file was removed)
    };
    // Replaces the selection: every contact's selected and processed flags are cleared, then
    // the ticked contacts and the members of the ticked groups are selected; a contact ticked
    // twice counts once. Throws DbError (nothing changed) or std::runtime_error when the file
    // cannot be written (nothing changed either).
    Outcome process(const QVector<int>& contacts, const QVector<int>& groups);

    // One line of the e-mail list: "email,name" as standard CSV (a field holding a comma,
    // a quote or a line break is quoted, quotes doubled), without the line break.
    static QString csvLine(const QString& email, const QString& name);

private:
    QSqlDatabase m_db;
    QString m_dataDir;
};

} // namespace zephra
