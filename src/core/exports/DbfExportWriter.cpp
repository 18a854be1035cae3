/*
 * Writes export rows to a dBase table through shapelib's DBF functions, at the scratch path of a
 * StagedFile, and the library writes a .cpg code-page file beside it. begin creates the table and
 * its fields from the columns, writeRow writes one record per call at m_row, and finish closes the
 * table, moves the .cpg beside the target and commits the table. The destructor closes an
 * unfinished table and deletes any .cpg left beside the scratch table. Library failures throw
 * ExportError naming the target.
 */
#include "core/exports/DbfExportWriter.h"
#include "core/exports/ExportError.h"
#include "core/base/Text.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <shapefil.h>

namespace zephra {
namespace {
// m_dbf is kept as void*, and this casts it back to the library's handle type.
DBFHandle dbfOf(void* handle)
{
    return static_cast<DBFHandle>(handle);
}
} // namespace

DbfExportWriter::DbfExportWriter() = default;

DbfExportWriter::~DbfExportWriter()
{
    closeTable();
    if (m_table)
        QFile::remove(QFileInfo(m_table->scratchPath()).path() + QLatin1Char('/') +
                      QFileInfo(m_table->scratchPath()).completeBaseName() + QStringLiteral(".cpg"));
}

int DbfExportWriter::textWidth(const ExportColumn& column)
{
    // A width of zero or less gives 10 characters; anything above 254 is capped at 254.
    if (column.width <= 0)
        return 10;
    return std::min(column.width, 254);
}

// The width is in bytes; the cut moves back over UTF-8 continuation bytes (10xxxxxx) so no
// character is split: "é" (C3 A9) cut to 1 byte gives an empty result.
QByteArray DbfExportWriter::cutUtf8(const QByteArray& utf8, int bytes)
{
    if (utf8.size() <= bytes)
        return utf8;
    qsizetype cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

void DbfExportWriter::fail(const QString& what) const
{
    throw ExportError(what + L(" in ") + QDir::toNativeSeparators(m_table ? m_table->target() : QString()));
}

void DbfExportWriter::begin(const QString& target, const QList<ExportColumn>& columns)
{
    m_columns = columns;
    // The library adds ".dbf" and ".cpg" to the name it is given.
    m_table = std::make_unique<StagedFile>(target, QStringLiteral(".dbf"));
    const QFileInfo info(m_table->target());
    // The .cpg takes the letter case of the target's suffix, so "OUT.DBF" gets "OUT.CPG".
    const bool upper = info.suffix() == info.suffix().toUpper();
    m_codePageTarget = info.path() + QLatin1Char('/') + info.completeBaseName() + (upper ? L(".CPG") : L(".cpg"));
    m_dbf = DBFCreateEx(QFile::encodeName(m_table->scratchPath()).constData(), "UTF-8");
    if (!m_dbf)
        fail(L("Unable to create the table"));
    for (const ExportColumn& c : columns) {
        // dBase field names: at most ten characters, upper case.
        const QByteArray name = c.name.left(10).toUpper().toLatin1();
        int added = -1;
        switch (c.type) {
        // Dates take 8 characters as yyyyMMdd, integers 11 digits, logicals one character.
        case ExportField::Type::Date: added = DBFAddNativeFieldType(dbfOf(m_dbf), name.constData(), 'D', 8, 0); break;
        case ExportField::Type::Integer: added = DBFAddField(dbfOf(m_dbf), name.constData(), FTInteger, 11, 0); break;
        case ExportField::Type::Logical: added = DBFAddNativeFieldType(dbfOf(m_dbf), name.constData(), 'L', 1, 0); break;
        default: added = DBFAddField(dbfOf(m_dbf), name.constData(), FTString, textWidth(c), 0); break;
        }
        if (added < 0)
            fail(L("Unable to add the field ") + c.name);
    }
}

void DbfExportWriter::writeRow(const QVariantList& values)
{
    for (int i = 0; i < m_columns.size(); ++i) {
        const ExportColumn& c = m_columns.at(i);
        // values must hold at least one entry per column.
        const QVariant& v = values.at(i);
        int ok = 0;
        switch (c.type) {
        case ExportField::Type::Date: {
            const QDate d = v.toDate();
            // An invalid or null date is written as a dBase NULL instead of a text.
            ok = d.isValid() ? DBFWriteAttributeDirectly(dbfOf(m_dbf), m_row, i, d.toString(L("yyyyMMdd")).toLatin1().data())
                             : DBFWriteNULLAttribute(dbfOf(m_dbf), m_row, i);
            break;
        }
        case ExportField::Type::Integer:
            // The whole number is narrowed to int for the library call.
            ok = DBFWriteIntegerAttribute(dbfOf(m_dbf), m_row, i, static_cast<int>(wholeOf(v)));
            break;
        case ExportField::Type::Logical:
            ok = DBFWriteLogicalAttribute(dbfOf(m_dbf), m_row, i, v.toBool() ? 'T' : 'F');
            break;
        default:
            // Text is cut to the field width in bytes before it is written.
            ok = DBFWriteStringAttribute(dbfOf(m_dbf), m_row, i, cutUtf8(v.toString().toUtf8(), textWidth(c)).constData());
            break;
        }
        if (!ok)
            fail(L("Unable to write record ") + QString::number(m_row + 1));
    }
    // m_row advances only after every field of the record was written.
    ++m_row;
}

void DbfExportWriter::closeTable()
{
    // Clearing the handle makes the destructor's second call do nothing.
    if (m_dbf) {
        DBFClose(dbfOf(m_dbf));
        m_dbf = nullptr;
    }
}

void DbfExportWriter::finish()
{
    closeTable();
    const QFileInfo scratch(m_table->scratchPath());
    const QString codePage = scratch.path() + QLatin1Char('/') + scratch.completeBaseName() + L(".cpg");
    // The code-page file is moved only if the library wrote one, and before the table itself is
    // committed.
    if (QFileInfo::exists(codePage))
        StagedFile::replace(codePage, m_codePageTarget);
    m_table->commit();
}

} // namespace zephra
