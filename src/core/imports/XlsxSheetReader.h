#pragma once
#include <QString>
#include <QStringList>
#include <memory>

namespace zephra {

// Reads the first worksheet of an Office Open XML workbook (.xlsx) row by row: the sheet XML
// is unpacked from the zip as it is parsed, so memory follows one row, never the size of the
// sheet or the coordinates its cells claim. Shared strings (rich text runs joined), inline
// strings, formula results, Booleans, numbers (without a trailing ".0") and dates (cells whose
// number format is a date format, as dd/MM/yyyy) come out as text.
// A sheet past the format's own limits (MaxRows, MaxColumns) or past the caps of Limits is
// refused with a message; so is a part of the zip that does not unpack.
class XlsxSheetReader {
public:
    static constexpr qint64 MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;
    struct Limits {
        qint64 sheetBytes = 256ll * 1024 * 1024; // the worksheet's XML, unpacked
        qint64 partBytes = 64ll * 1024 * 1024;   // the shared texts, unpacked
        qint64 runBytes = 1024 * 1024;            // one text or tag (a cell holds at most 32,767 characters)
        qint64 rowChars = 4 * 1024 * 1024;        // the texts of one row together
    };

    XlsxSheetReader();
    ~XlsxSheetReader();
    XlsxSheetReader(const XlsxSheetReader&) = delete;
    XlsxSheetReader& operator=(const XlsxSheetReader&) = delete;

    // Smaller caps than the defaults, for a test; set before open().
    void setLimits(const Limits& limits) { m_limits = limits; }
    // False (with faultText) when the file is not a readable workbook.
    bool open(const QString& path);
    // The next row the sheet holds, in order: its number (1-based; rows the sheet leaves out
    // are passed over) and its cells by column, gaps as empty texts, no empty text at the end.
    // False at the end of the sheet or on a fault (faultText then says why).
    bool nextRow(qint64& number, QStringList& cells);
    const QString& faultText() const { return m_fault; }
    // How much of the sheet's XML is read, and its size as the archive states it (for a
    // progress bar only).
    qint64 bytesRead() const;
    qint64 bytesTotal() const;

    // "C12" -> 2 (0-based column), -1 when the reference holds no column letters or more than three.
    static int columnOfReference(const QString& reference);
    // Whether a number format code shows a date (d, m, y outside quotes, brackets and escapes).
    static bool isDateFormat(const QString& code);
    // A cell's number as the sheet shows it: an integral value without decimals.
    static QString numberText(double value);

private:
    struct Open;
    bool readRow(qint64& number, QStringList& cells);
    QString cellValue(const QString& type, int style);
    void fail(const QString& why);

    Limits m_limits;
    std::unique_ptr<Open> m_open;
    QStringList m_shared;
    QList<bool> m_dateStyles;
    qint64 m_lastRow = 0;
    QString m_fault;
};

} // namespace zephra
