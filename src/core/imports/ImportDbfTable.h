#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace zephra {

// A dBase (xBase) table read through shapelib: field names, row count, text and logical
// values. Field lookups ignore case; a missing field reads as empty. Closes with the object.
class ImportDbfTable {
public:
    ImportDbfTable() = default;
    ~ImportDbfTable();
    ImportDbfTable(const ImportDbfTable&) = delete;
    ImportDbfTable& operator=(const ImportDbfTable&) = delete;

    // False when the file cannot be read as a dBase table.
    bool open(const QString& path);
    int rowCount() const;
    QStringList fieldNames() const;
    int fieldIndex(const QString& name) const; // -1 when missing
    bool isDeleted(int row) const;
    QString text(int row, int field) const;   // trimmed; dates as dd/MM/yyyy
    bool logical(int row, int field) const;  // T, t, Y, y are true

private:
    void* m_handle = nullptr;
    std::unique_ptr<QTemporaryDir> m_copy;
};

} // namespace zephra
