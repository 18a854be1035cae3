/*
 * Writes rows as tab- or comma-delimited text into the TextExportWriter buffer. started() adds the
 * title line of field names, for Tab only. writeRow encodes each value straight into the buffer
 * and then checks its bytes. Only when a TAB or line break (Tab) or a quote (Comma) turns up are
 * that value's bytes dropped and written again in cleaned form. Each row ends with endLine(), and
 * the separator goes before every value but the first.
 */
#include "core/exports/DelimitedWriter.h"
#include <QStringList>

namespace zephra {

void DelimitedWriter::started()
{
    // Comma output has no title line, so its first line is already data.
    if (m_kind != Tab)
        return;
    QStringList names;
    for (const ExportColumn& c : columns())
        names << tabValue(c.name);
    put(names.join(QLatin1Char('\t')));
    endLine();
}

QString DelimitedWriter::tabValue(const QString& text)
{
    QString t = text;
    // A CR LF pair is one line break: one blank.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // Runs after the CR LF pass, so a lone CR or LF also becomes one blank: "a\r\nb\tc" gives "a b
    // c".
    for (QChar& ch : t) {
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            ch = QLatin1Char(' ');
    }
    return t;
}

QString DelimitedWriter::quotedValue(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

void DelimitedWriter::writeRow(const QVariantList& values)
{
    const QList<ExportColumn>& cols = columns();
    for (int i = 0; i < cols.size(); ++i) {
        // `values` must hold at least one entry per column, since at() is indexed by column.
        const QVariant& v = values.at(i);
        // Text is read in place; anything else is converted first.
        const QString converted = v.typeId() == QMetaType::QString ? QString() : textOf(v, cols.at(i).type);
        const QString& text = v.typeId() == QMetaType::QString ? *static_cast<const QString*>(v.constData()) : converted;
        if (i > 0)
            put(m_kind == Tab ? '\t' : ',');
        if (m_kind == Comma)
            put('"');
        // Encoded first, then looked at as bytes: the rare value that needs a change is redone.
        const qsizetype start = bufferSize();
        putText(text);
        const QByteArrayView written = bufferTail(start);
        if (m_kind == Tab) {
            bool clean = true;
            for (const char c : written)
                clean = clean && c != '\t' && c != '\n' && c != '\r';
            if (!clean) {
                truncateBuffer(start);
                putText(tabValue(text));
            }
        } else {
            // A quote is doubled inside the opening quote: `5" disk` ends up as `"5"" disk"`, and
            // the closing quote below follows either path.
            if (written.contains('"')) {
                truncateBuffer(start);
                putText(QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")));
            }
            put('"');
        }
    }
    endLine();
}

} // namespace zephra
