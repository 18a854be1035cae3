#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace zephra {

// Reads the first worksheet of an Office Open XML workbook (.xlsx) as rows of texts: the
// sheet XML is taken from the zip and walked with a stream reader. Shared strings (rich text
// runs joined), inline strings, formula results, Booleans, numbers (without a trailing ".0")
// and dates (cells whose number format is a date format, as dd/MM/yyyy) come out as text.
// Gaps between cells and rows are kept as empty texts and empty rows.
class XlsxSheetReader {
public:
    // False (with faultText) when the file is not a readable workbook.
    bool open(const QString& path);
    const QList<QStringList>& rows() const { return m_rows; }
    const QString& faultText() const { return m_fault; }

    // "C12" -> 2 (0-based column), -1 when the reference holds no column letters.
    static int columnOfReference(const QString& reference);
    // Whether a number format code shows a date (d, m, y outside quotes, brackets and escapes).
    static bool isDateFormat(const QString& code);
    // A cell's number as the sheet shows it: an integral value without decimals.
    static QString numberText(double value);

private:
    QString m_fault;
    QList<QStringList> m_rows;
};

} // namespace zephra
