#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zephra {

class ImportCsvReader;
class ImportDbfTable;
class ImportVcardReader;
class XlsxSheetReader;

// Any file the import wizard takes, read as a table of texts: delimited text (comma,
// semicolon or TAB, character set detected, through the address-book import's reader), an
// Excel workbook (.xlsx, first sheet), a dBase table (.dbf) or a vCard file (.vcf, one row per
// card with the address-book items as columns). The column names are the first row's texts
// when it holds headings (text and workbook), the field names (dBase), the item captions
// (vCard), else "Field1", "Field2" ... Files are read row by row, never whole: memory follows
// the row being read. Rows a workbook leaves out come as empty rows; empty rows at its end do not.
class ImportTableFile {
public:
    enum class Format { Text, Workbook, Dbase, Vcard };

    ImportTableFile();
    ~ImportTableFile();
    ImportTableFile(const ImportTableFile&) = delete;
    ImportTableFile& operator=(const ImportTableFile&) = delete;

    static Format formatOf(const QString& path);
    // Whether the format can have a heading row (text and workbook).
    static bool mayHaveHeadings(Format format) { return format == Format::Text || format == Format::Workbook; }

    // False (with faultText) when the file cannot be read at all.
    bool open(const QString& path, bool firstRowHeadings);
    Format format() const { return m_format; }
    const QStringList& columnNames() const { return m_names; }
    // The next data row; false at the end or on a fault. A row may hold fewer texts than
    // there are columns: the missing ones are empty.
    bool next(QStringList& row);
    const QString& faultText() const { return m_fault; }
    // What the file is, for the wizard: "UTF-8 text, comma-separated", "Excel workbook" ...
    QString description() const;
    // Rows read and the total when known (0 when not), for the progress bar.
    qint64 progressDone() const;
    qint64 progressTotal() const;

private:
    bool readRaw(QStringList& row);
    bool readSheetRow(QStringList& row);

    Format m_format = Format::Text;
    QStringList m_names;
    QString m_fault;
    QList<QStringList> m_pending; // rows read ahead (the first row when it holds no headings)
    std::unique_ptr<ImportCsvReader> m_csv;
    std::unique_ptr<ImportDbfTable> m_dbf;
    std::unique_ptr<ImportVcardReader> m_vcard;
    std::unique_ptr<XlsxSheetReader> m_sheet;
    qint64 m_sheetRow = 0;        // the number of the last row the sheet gave
    qint64 m_blankRows = 0;       // empty rows to give before the held row
    std::optional<QStringList> m_heldRow;
    qint64 m_position = 0;
    qint64 m_rows = 0;
};

} // namespace zephra
