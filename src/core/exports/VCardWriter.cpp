/*
 * Writes one vCard per row, finding columns by their lower-cased names. started() builds the name
 * index once the file is open. writeRow() maps the known field names to card properties and
 * gathers every other column into NOTE. Each property text passes through escape(), and line()
 * folds each content line before it reaches the buffer.
 */
#include "core/exports/VCardWriter.h"
#include <QDate>
#include <QSet>

namespace zephra {

void VCardWriter::started()
{
    // If two names differ only in case, the later position wins, since insert() replaces the
    // earlier one.
    for (int i = 0; i < columns().size(); ++i)
        m_index.insert(columns().at(i).name.toLower(), i);
}

QString VCardWriter::escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\\') || ch == QLatin1Char(',') || ch == QLatin1Char(';')) {
            out += QLatin1Char('\\');
            out += ch;
        } else if (ch == QLatin1Char('\r')) {
            // CR LF, a lone CR and a lone LF each become a single \n, so a Windows line break is
            // not doubled.
            out += QLatin1String("\\n");
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (ch == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else {
            out += ch;
        }
    }
    return out;
}

QByteArray VCardWriter::fold(const QByteArray& line)
{
    QByteArray out;
    qsizetype pos = 0;
    // Counts octets: a 200-octet ASCII line gives pieces of 75, 74 and 51, and each continuation
    // line is one octet longer because of its leading blank.
    int room = 75; // the first line; continuation lines give one octet to the leading blank
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        // Never inside a UTF-8 sequence: back off continuation octets.
        while (cut > pos && (static_cast<unsigned char>(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out.append(line.constData() + pos, cut - pos);
        out.append("\r\n ", 3);
        pos = cut;
        room = 74;
    }
    out.append(line.constData() + pos, line.size() - pos);
    out.append("\r\n", 2);
    return out;
}

void VCardWriter::line(const QString& text)
{
    put(fold(text.toUtf8()));
}

void VCardWriter::writeRow(const QVariantList& values)
{
    // Gives empty text when the column was not chosen; values are trimmed, so a blank field counts
    // as missing.
    auto value = [&](const char* name) -> QString {
        const int i = m_index.value(QLatin1String(name), -1);
        return i < 0 ? QString() : values.value(i).toString().trimmed();
    };
    // These fields are taken by properties below and stay out of NOTE, even when they are empty.
    QSet<QString> used;
    for (const char* name : {"cnname", "cnsalute", "cnshtname", "coname", "cndesignat", "cotel1", "cotel2", "cofax",
                             "cnhphone", "cndphone", "cndfax", "cnemail", "coemail", "coadd1", "coadd2", "coadd3",
                             "cotown", "copostcode", "cowebsite", "cnbdate", "sex"})
        used.insert(QLatin1String(name));

    line(QStringLiteral("BEGIN:VCARD"));
    line(QStringLiteral("VERSION:4.0"));
    const QString name = value("cnname");
    // Without a contact name, the card is named after the company.
    line(QStringLiteral("FN:") + escape(name.isEmpty() ? value("coname") : name));
    // For example, name Smith and salutation Mr give N:Smith;;;Mr;.
    if (!name.isEmpty() || !value("cnsalute").isEmpty()) {
        // The register keeps one name field: it stands whole as the family name.
        line(QStringLiteral("N:") + escape(name) + QStringLiteral(";;;") + escape(value("cnsalute")) + QStringLiteral(";"));
    }
    if (!value("cnshtname").isEmpty())
        line(QStringLiteral("NICKNAME:") + escape(value("cnshtname")));
    if (!value("coname").isEmpty())
        line(QStringLiteral("ORG:") + escape(value("coname")));
    if (!value("cndesignat").isEmpty())
        line(QStringLiteral("TITLE:") + escape(value("cndesignat")));

    QSet<QString> written; // the same number or address once per card
    // Compares the finished, escaped text, so the same number in cotel1 and cotel2 appears once,
    // while the same number as cell and as work is kept twice.
    auto once = [&](const QString& property, const QString& v) {
        if (v.isEmpty())
            return;
        const QString text = property + QLatin1Char(':') + escape(v);
        if (!written.contains(text)) {
            written.insert(text);
            line(text);
        }
    };
    once(QStringLiteral("TEL;TYPE=cell"), value("cnhphone"));
    once(QStringLiteral("TEL;TYPE=work,voice"), value("cndphone"));
    once(QStringLiteral("TEL;TYPE=work,voice"), value("cotel1"));
    once(QStringLiteral("TEL;TYPE=work,voice"), value("cotel2"));
    once(QStringLiteral("TEL;TYPE=work,fax"), value("cndfax"));
    once(QStringLiteral("TEL;TYPE=work,fax"), value("cofax"));
    once(QStringLiteral("EMAIL;TYPE=work"), value("cnemail"));
    once(QStringLiteral("EMAIL;TYPE=work"), value("coemail"));

    QStringList street;
    for (const char* f : {"coadd1", "coadd2", "coadd3"}) {
        if (!value(f).isEmpty())
            street << value(f);
    }
    // The street lines are joined by newlines, which escape() turns into \n; ADR is written when
    // any of its parts has a value.
    if (!street.isEmpty() || !value("cotown").isEmpty() || !value("copostcode").isEmpty()) {
        line(QStringLiteral("ADR;TYPE=work:;;") + escape(street.join(QLatin1Char('\n'))) + QLatin1Char(';') +
             escape(value("cotown")) + QStringLiteral(";;") + escape(value("copostcode")) + QLatin1Char(';'));
    }
    if (!value("cowebsite").isEmpty())
        line(QStringLiteral("URL:") + escape(value("cowebsite")));
    // Read directly, not through value(), because the column holds a QDate; 4 March 1980 gives
    // BDAY:19800304.
    const int bday = m_index.value(QStringLiteral("cnbdate"), -1);
    if (bday >= 0 && values.value(bday).toDate().isValid())
        line(QStringLiteral("BDAY:") + values.value(bday).toDate().toString(QStringLiteral("yyyyMMdd")));
    // Only M or F, in either case, becomes GENDER; any other value is dropped, and it does not go
    // to NOTE either, because sex is in the used set.
    const QString sex = value("sex").toUpper();
    if (sex == QLatin1String("M") || sex == QLatin1String("F"))
        line(QStringLiteral("GENDER:") + sex);

    // Everything else, one labelled line each.
    QStringList note;
    for (int i = 0; i < columns().size(); ++i) {
        const ExportColumn& c = columns().at(i);
        if (used.contains(c.name.toLower()))
            continue;
        const QString text = textOf(values.value(i), c.type).trimmed();
        if (!text.isEmpty())
            note << (c.desc.isEmpty() ? c.name : c.desc) + QStringLiteral(": ") + text;
    }
    if (!note.isEmpty())
        line(QStringLiteral("NOTE:") + escape(note.join(QLatin1Char('\n'))));
    line(QStringLiteral("END:VCARD"));
}

} // namespace zephra
