#include "core/imports/ImportDbfTable.h"
#include "core/base/ProcessScratch.h"
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <shapefil.h>

namespace zephra {

ImportDbfTable::~ImportDbfTable()
{
    if (m_handle)
        DBFClose(static_cast<DBFHandle>(m_handle));
}

bool ImportDbfTable::open(const QString& path)
{
    if (m_handle)
        DBFClose(static_cast<DBFHandle>(m_handle));
    m_handle = nullptr;
    QString readable = path;
    if (QFileInfo(path).suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) != 0) {
        // shapelib opens a table by its base name with ".dbf" added: a customer file named
        // "ARDATA.DAT" is read from a private copy under that name.
        m_copy = ProcessScratch::makeTempDir(QStringLiteral("import"));
        readable = m_copy->filePath(QStringLiteral("table.dbf"));
        if (!m_copy->isValid() || !QFile::copy(path, readable))
            return false;
    }
    // shapelib reads a record past the end of a cut-short file as blanks (and only complains on
    // stderr): such a file is refused whole rather than imported with made-up rows.
    QFile file(readable);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12)
        return false;
    auto le = [&head](int at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(head.at(at + i));
        return v;
    };
    const quint64 rows = le(4, 4), headerLength = le(8, 2), rowLength = le(10, 2);
    if (headerLength + rows * rowLength > quint64(file.size()))
        return false;
    file.close();
    m_handle = DBFOpen(QFile::encodeName(readable).constData(), "rb");
    if (!m_handle)
        return false;
    // Fields that do not fit in the record would be read past it: such a header is refused.
    auto h = static_cast<DBFHandle>(m_handle);
    quint64 widths = 1; // the deletion flag
    for (int i = 0; i < DBFGetFieldCount(h); ++i) {
        int width = 0;
        DBFGetFieldInfo(h, i, nullptr, &width, nullptr);
        widths += quint64(qMax(0, width));
    }
    if (widths > rowLength) {
        DBFClose(h);
        m_handle = nullptr;
        return false;
    }
    return true;
}

int ImportDbfTable::rowCount() const
{
    return m_handle ? DBFGetRecordCount(static_cast<DBFHandle>(m_handle)) : 0;
}

QStringList ImportDbfTable::fieldNames() const
{
    QStringList names;
    if (!m_handle)
        return names;
    auto h = static_cast<DBFHandle>(m_handle);
    for (int i = 0; i < DBFGetFieldCount(h); ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DBFGetFieldInfo(h, i, name, nullptr, nullptr);
        names << QString::fromLatin1(name).trimmed();
    }
    return names;
}

int ImportDbfTable::fieldIndex(const QString& name) const
{
    const QStringList names = fieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool ImportDbfTable::isDeleted(int row) const
{
    return m_handle && DBFIsRecordDeleted(static_cast<DBFHandle>(m_handle), row);
}

QString ImportDbfTable::text(int row, int field) const
{
    if (!m_handle || field < 0)
        return {};
    auto h = static_cast<DBFHandle>(m_handle);
    if (DBFIsAttributeNULL(h, row, field))
        return {};
    const char* raw = DBFReadStringAttribute(h, row, field);
    if (!raw)
        return {};
    QByteArray bytes(raw);
    QString value = QString::fromUtf8(bytes);
    if (value.contains(QChar::ReplacementCharacter))
        value = QString::fromLatin1(bytes);
    value = value.trimmed();
    if (DBFGetNativeFieldType(h, field) == 'D' && value.size() == 8) {
        const QDate d = QDate::fromString(value, QStringLiteral("yyyyMMdd"));
        if (d.isValid())
            return d.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return value;
}

bool ImportDbfTable::logical(int row, int field) const
{
    const QString v = text(row, field).toUpper();
    return v == QLatin1String("T") || v == QLatin1String("Y");
}

} // namespace zephra
