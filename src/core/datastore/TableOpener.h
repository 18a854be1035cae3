#pragma once
#include <QString>
#include <QStringList>

namespace zephra {

class DataStore;
class StatusSink;

// Opens (or closes) the tables the program works with: "all" at start-up, or one table by
// name. Opening checks the table can be read and completes data older releases left
// behind (seed rows added when missing, module codes, salutation numbers, stored secrets).
// Errors propagate; tables handled before a failure stay open.
void OpenTables(DataStore& store, const QString& name, bool open = true, StatusSink* sink = nullptr);

// The tables in the order OpenTables handles them.
QStringList OpenTableOrder();

} // namespace zephra
