#pragma once
#include "core/imports/ImportPersonSource.h"
#include "core/imports/ImportTextDecoder.h"
#include <QFile>
#include <QStringList>
#include <array>
#include <deque>
#include <memory>
#include <optional>

struct csv_parser;

namespace zephra {

// Reads an address book's CSV file row by row: character set and delimiter (comma, semicolon
// or TAB) detected from the file, quoted fields with delimiters, quotes and line breaks inside
// (libcsv, strict), line ends CR LF, LF or CR alone. The file is read once, piece by piece, in
// time linear in its size and memory bounded by its longest record; a record longer than
// MaxRecordBytes or with more than MaxFields fields stops the reader. The first row is the
// heading line unless it looks like data (isHeadingLine). A malformed row stops the reader with
// its line number.
class ImportCsvReader : public ImportPersonSource {
public:
    static constexpr qint64 MaxRecordBytes = 4ll * 1024 * 1024;
    static constexpr int MaxFields = 16384; // as many as a worksheet has columns

    explicit ImportCsvReader(const QString& path);
    ~ImportCsvReader() override;
    ImportCsvReader(const ImportCsvReader&) = delete;
    ImportCsvReader& operator=(const ImportCsvReader&) = delete;

    // The delimiter most consistent over the first lines of a text (comma when none).
    static char detectDelimiter(const QByteArray& utf8Head);

    // Whether the first row of a file is a heading line: it is unless it names no known column
    // and holds a value only data has (an e-mail address, a number of five digits or more).
    static bool isHeadingLine(const QStringList& fields);

    // Which file column feeds which item (ImportColumns::columnsOf); a heading row is skipped.
    void setColumns(const std::array<int, ImportFieldCount>& columns) { m_columns = columns; }

    bool open() override;
    QString faultText() const override { return m_fault; }
    qint64 progressDone() const override { return m_bytesRead; }
    qint64 progressTotal() const override { return m_size; }

    // The next row of the file as its fields (the heading row first); false at the end or a fault.
    bool readFields(QStringList& fields);
    // The next data row under the columns (a heading row skipped), with the line it began on.
    bool nextPerson(ImportPersonRow& row) override;
    const QStringList& headings() const { return m_headings; }
    qint64 rowLine() const { return m_rowLine; }
    const QString& encoding() const { return m_encoding; }
    char delimiter() const { return m_delimiter; }

private:
    struct ParsedRow {
        QStringList fields;
        qint64 line = 0;
    };
    static void onField(void* data, size_t len, void* self);
    static void onRowEnd(int terminator, void* self);
    bool fill();
    bool feedText(const QByteArray& text);
    bool feedSegment(const char* data, qsizetype len);
    void fail(qint64 line, const QString& why);

    QString m_path;
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_bytesRead = 0;
    QString m_encoding;
    char m_delimiter = ',';
    std::unique_ptr<ImportTextDecoder> m_decoder;
    std::unique_ptr<csv_parser> m_parser;
    std::deque<ParsedRow> m_ready;
    QStringList m_current;
    qint64 m_line = 1;       // the physical line being fed
    qint64 m_rowStart = 0;   // the line the row being parsed began on (0: none yet)
    qint64 m_recordBytes = 0; // bytes of the row being parsed
    bool m_lastWasCr = false;
    bool m_tooManyFields = false;
    bool m_finished = false;
    bool m_headingRead = false;
    QStringList m_headings;
    std::optional<ParsedRow> m_firstData; // the first row, when it is data rather than headings
    qint64 m_rowLine = 0;
    QString m_fault;
    std::array<int, ImportFieldCount> m_columns{};
};

} // namespace zephra
