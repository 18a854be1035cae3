#pragma once
#include <QList>
#include <QString>
#include <QVariant>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace zephra {

// A spreadsheet of one table: a bold title row that stays in view while scrolling, one
// column per field with its width, then the rows with typed cells (text, numbers, dates as
// real date cells, logicals). Written in the library's constant-memory mode: each row goes
// to disk as it comes, so memory does not grow with the number of rows; rows only ever move
// forward. Throws ExportError on failure.
class XlsxTableWriter {
public:
    enum class CellType { Text, Number, Date, Boolean };
    struct Column {
        QString title;
        CellType type = CellType::Text;
        double width = 0; // in characters; 0 sizes the column from its title
    };
    static constexpr qint64 kMaxRows = 1048576; // rows of a worksheet, the title row included

    explicit XlsxTableWriter(const QString& path, const QString& sheetName = QStringLiteral("Sheet1"),
                             const QString& dateFormat = QStringLiteral("dd/mm/yyyy"));
    ~XlsxTableWriter();
    XlsxTableWriter(const XlsxTableWriter&) = delete;
    XlsxTableWriter& operator=(const XlsxTableWriter&) = delete;

    // Sets the columns and writes the title row; call once, before the first row.
    void setColumns(const QList<Column>& columns);
    // One row, values in column order. A null value leaves its cell empty; a value that does
    // not fit its column's type is written as text.
    void writeRow(const QVariantList& values);
    // Writes the file; the writer cannot be used afterwards.
    void close();
    qint64 rowsWritten() const { return m_row - 1; }

    // Text as a cell takes it: line breaks as LF, other control characters as blanks, at most
    // 32,767 characters.
    static QString cellText(const QString& text);

private:
    void check(int error, const char* what) const;
    void writeText(int col, const QString& text);

    QString m_path;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_titleFormat = nullptr;
    lxw_format* m_dateFormat = nullptr;
    QList<Column> m_columns;
    qint64 m_row = 0;
};

} // namespace zephra
