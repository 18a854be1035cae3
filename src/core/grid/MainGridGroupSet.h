#pragma once
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

namespace zephra {

class Dialect;

// One group of the main grid's rows grouped by a field.
struct MainGridGroup {
    QString value;         // as shown
    QVariant raw;          // its lowest value other than NULL (invalid: NULL alone)
    int start = 0;         // grouped position of its first row
    int count = 0;
    bool expanded = true;
    bool hasNull = false;  // NULL shows as '' does and shares its group
    bool merged = false;   // several values shown alike: the highest in MainGridGroupSet::high
};

// The groups of the main grid's rows by a field, in the order of its values, with their
// counts: counted by aggregate statements on any connection (the grid's own, or a background
// one after a reload).
class MainGridGroupSet {
public:
    QVector<MainGridGroup> groups;
    QHash<int, QVariant> high; // the highest value of each merged group
    int rows = 0;

    // Counts the rows by the grid field `field`; the companies in `hidden` show no row of their
    // own (alone) until the next reload.
    static MainGridGroupSet count(QSqlDatabase db, const Dialect& dialect, const QString& field,
                                  const QVector<int>& hidden);
    // The condition that keeps the hidden companies' rows alone off ("" when none).
    static QString hiddenFilter(const QVector<int>& hidden);
    // A field's value as the grid shows it.
    static QString display(const QString& field, const QVariant& value);
    // The same groups (values and counts) in the same order.
    bool sameGroups(const MainGridGroupSet& other) const;

private:
    // Adds n rows of the value to its group; a value repeated just after itself adds to it.
    void add(const QString& field, const QVariant& raw, int n);
    bool m_started = false;
    QVariant m_previous;
};

} // namespace zephra
