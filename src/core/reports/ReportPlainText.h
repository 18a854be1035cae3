#pragma once
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>

namespace zephra::reports {

// One-line texts that need no shaping, measured and set straight from the font's character map.
// A text qualifies when every character is a letter, digit or sign of a left-to-right script
// without joining or combining marks and the font itself holds it: the glyphs are then the ones
// the shaper would choose (report fonts have ligatures off), at a fraction of its cost. Any
// other text answers false and goes the shaped way.
class ReportPlainText {
public:
    ReportPlainText() = default;
    // `pixelSize`: the font's size in the device's pixels (points × dots per inch / 72).
    ReportPlainText(const QFont& font, double pixelSize);

    bool isValid() const { return m_raw.isValid(); }
    // The advance width of `text` in device pixels.
    bool width(const QString& text, double* width) const;
    // The glyphs of `text` positioned from the origin on the baseline, and their width.
    bool glyphRun(const QString& text, QGlyphRun* run, double* width) const;

    // Whether a character can be set without shaping (the font must still hold it).
    static bool isPlain(char16_t c);

private:
    bool glyphs(const QString& text, QList<quint32>& indexes, QList<QPointF>& advances) const;

    QRawFont m_raw;
    double m_spacing = 0;
};

} // namespace zephra::reports
