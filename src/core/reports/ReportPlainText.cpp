#include "core/reports/ReportPlainText.h"

namespace zephra::reports {

namespace {
// The font's own (design) advances, as a PDF file places glyphs, not those rounded for a screen.
QFont rptUnhinted(QFont font)
{
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
} // namespace

ReportPlainText::ReportPlainText(const QFont& font, double pixelSize)
    : m_raw(QRawFont::fromFont(rptUnhinted(font))),
      m_spacing(font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() : 0)
{
    if (m_raw.isValid())
        m_raw.setPixelSize(pixelSize);
}

bool ReportPlainText::isPlain(char16_t c)
{
    if (c >= 0x20 && c < 0x7f)
        return true;
    if (c >= 0xa0 && c <= 0x24f) // Latin-1 and Latin Extended-A/B, the soft hyphen excepted
        return c != 0xad;
    return (c >= 0x370 && c <= 0x3ff) ||   // Greek
           (c >= 0x400 && c <= 0x4ff) ||   // Cyrillic
           (c >= 0x1e00 && c <= 0x1eff) || // Latin Extended Additional
           (c >= 0x2010 && c <= 0x2027) || // dashes, quotes, bullets, ellipsis
           (c >= 0x2030 && c <= 0x205e) || // per mille, primes, other punctuation
           (c >= 0x20a0 && c <= 0x20bf) || // currency signs
           (c >= 0x2100 && c <= 0x214f);   // letterlike symbols (℃, №, ™)
}

bool ReportPlainText::glyphs(const QString& text, QList<quint32>& indexes, QList<QPointF>& advances) const
{
    if (!m_raw.isValid())
        return false;
    for (const QChar c : text)
        if (!isPlain(c.unicode()))
            return false;
    indexes = m_raw.glyphIndexesForString(text);
    if (indexes.size() != text.size())
        return false;
    for (const quint32 g : indexes)
        if (g == 0) // the font lacks it: another font would be found by the shaped way
            return false;
    advances = m_raw.advancesForGlyphIndexes(indexes, QRawFont::KernedAdvances);
    return advances.size() == indexes.size();
}

bool ReportPlainText::width(const QString& text, double* width) const
{
    QList<quint32> indexes;
    QList<QPointF> advances;
    if (!glyphs(text, indexes, advances))
        return false;
    double w = 0;
    for (const QPointF& a : advances)
        w += a.x() + m_spacing;
    *width = w;
    return true;
}

bool ReportPlainText::glyphRun(const QString& text, QGlyphRun* run, double* width) const
{
    QList<quint32> indexes;
    QList<QPointF> advances;
    if (!glyphs(text, indexes, advances))
        return false;
    QList<QPointF> positions;
    positions.reserve(indexes.size());
    double x = 0;
    for (const QPointF& a : advances) {
        positions.append(QPointF(x, 0));
        x += a.x() + m_spacing;
    }
    run->setRawFont(m_raw);
    run->setGlyphIndexes(indexes);
    run->setPositions(positions);
    *width = x;
    return true;
}

} // namespace zephra::reports
