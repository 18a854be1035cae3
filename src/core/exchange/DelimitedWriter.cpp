/*
 * Writes export rows as delimited text: either tab-separated, with a first line of column names,
 * or comma-separated, with every value in double quotes. started() writes the header only for the
 * tab kind. writeRow turns each column's value into text with textOf, then escapes it for the
 * kind.
 */
#include "core/exchange/DelimitedWriter.h"
#include <QStringList>

namespace zephra {

void DelimitedWriter::started()
{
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
    for (QChar& ch : t) {
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            ch = QLatin1Char(' ');
    }
    return t;
}

QString DelimitedWriter::quotedValue(const QString& text)
{
    QString t = text;
    // Inner quotes are doubled, so say "hi" becomes "say ""hi""".
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

void DelimitedWriter::writeRow(const QVariantList& values)
{
    QString line;
    const QList<ExportColumn>& cols = columns();
    for (int i = 0; i < cols.size(); ++i) {
        if (i > 0)
            line += m_kind == Tab ? QLatin1Char('\t') : QLatin1Char(',');
        // A row with fewer values than columns gets an invalid QVariant for the missing ones.
        const QString text = textOf(values.value(i), cols.at(i).type);
        line += m_kind == Tab ? tabValue(text) : quotedValue(text);
    }
    put(line);
    endLine();
}

} // namespace zephra
