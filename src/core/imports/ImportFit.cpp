/*
 * Makes imported values fit the register. Static helpers strip control characters and find a cut
 * length that keeps surrogate pairs whole. fitText() and fitEmail() cut or drop over-long values
 * and record each one under its field caption. Counts and the first Named examples are kept in two
 * pairs of lists, one pair for cut texts and one for left-out addresses, and summary() turns each
 * non-empty pair into a paragraph.
 */
#include "core/imports/ImportFit.h"
#include <QStringList>
#include <algorithm>

namespace zephra {
namespace {

bool fitIsControl(char16_t u)
{
    // C0 controls below 0x20, plus DEL and the C1 range 0x7f to 0x9f, count as control characters.
    return u < 0x20 || (u >= 0x7f && u < 0xa0);
}

// `value` without the control characters `drop` selects; unchanged (and not copied) when it
// holds none.
template <typename Drop>
QString fitWithout(const QString& value, Drop drop)
{
    const QChar* b = value.constData();
    const QChar* e = b + value.size();
    // A first pass looks for any character to drop, so a value without one is returned as it is
    // and no new string is built.
    if (std::none_of(b, e, [&drop](QChar c) { return drop(c.unicode()); }))
        return value;
    QString out;
    out.reserve(value.size());
    for (const QChar* c = b; c != e; ++c)
        if (!drop(c->unicode()))
            out += *c;
    return out;
}

// A value as the summary quotes it: at most 60 characters.
QString fitQuoted(const QString& value)
{
    return QLatin1Char('"') + (value.size() > 60 ? value.left(57) + QStringLiteral("...") : value) + QLatin1Char('"');
}

} // namespace

QString ImportFit::oneLine(const QString& value)
{
    return fitWithout(value, fitIsControl);
}

QString ImportFit::memo(const QString& value)
{
    return fitWithout(value, [](char16_t u) { return fitIsControl(u) && u != u'\r' && u != u'\n' && u != u'\t'; });
}

qsizetype ImportFit::cutLength(const QString& value, int width)
{
    if (value.size() <= width)
        return value.size();
    qsizetype n = qMax(0, width);
    // A cut that would leave a high surrogate as the last unit drops it too. With width 5 on a
    // value whose fifth unit begins an emoji, 4 units are kept.
    if (n > 0 && value.at(n - 1).isHighSurrogate())
        --n;
    return n;
}

int ImportFit::total(const QList<Count>& counts)
{
    int n = 0;
    for (const Count& c : counts)
        n += c.count;
    return n;
}

bool ImportFit::add(QList<Count>& counts, QList<Example>& examples, const QString& field, const QString& where,
                    const QString& value)
{
    auto it = std::find_if(counts.begin(), counts.end(), [&field](const Count& c) { return c.field == field; });
    // A field's first hit opens its counter. A repeat at the same non-empty place returns false
    // without counting, so one address stored in two fields of one row counts once.
    if (it == counts.end()) {
        counts.append({field, 0, {}});
        it = counts.end() - 1;
    } else if (!where.isEmpty() && it->lastWhere == where) {
        return false;
    }
    ++it->count;
    it->lastWhere = where;
    // Examples are kept for the first Named hits across all fields of this kind, not per field.
    if (examples.size() < Named)
        examples.append({where, field, value});
    return true;
}

QString ImportFit::fitText(const QString& value, int width, const QString& field, const QString& where)
{
    const qsizetype keep = cutLength(value, width);
    // When cutLength gives the full size, nothing is cut or counted.
    if (keep == value.size())
        return value;
    add(m_cut, m_cutExamples, field, where, value);
    return value.left(keep);
}

QString ImportFit::fitEmail(const QString& value, int width, const QString& field, const QString& where)
{
    // An address even one character too long is dropped whole and counted, never shortened.
    if (value.size() <= width)
        return value;
    add(m_leftOut, m_leftOutExamples, field, where, value);
    return {};
}

int ImportFit::cutCount(const QString& field) const
{
    for (const Count& c : m_cut)
        if (c.field == field)
            return c.count;
    return 0;
}

QString ImportFit::paragraph(const QString& lead, const QList<Count>& counts, const QList<Example>& examples)
{
    // With no counts nothing of this kind was recorded, and summary() leaves the paragraph out.
    if (counts.isEmpty())
        return {};
    QStringList parts;
    for (const Count& c : counts)
        parts << c.field + QLatin1Char(' ') + QString::number(c.count);
    QStringList named;
    for (const Example& e : examples)
        named << (e.where.isEmpty() ? QString() : e.where + QLatin1Char(' ')) + e.field + QLatin1Char(' ') +
                     fitQuoted(e.value);
    return lead + parts.join(QStringLiteral(", ")) + QStringLiteral(".\nFirst: ") + named.join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

QString ImportFit::summary() const
{
    QStringList out;
    const QString cut = paragraph(QStringLiteral("Values longer than their field were cut to fit: "), m_cut,
                                  m_cutExamples);
    if (!cut.isEmpty())
        out << cut;
    const QString left = paragraph(QStringLiteral("E-mail addresses longer than their field were left out: "),
                                   m_leftOut, m_leftOutExamples);
    if (!left.isEmpty())
        out << left;
    return out.join(QStringLiteral("\n\n"));
}

} // namespace zephra
