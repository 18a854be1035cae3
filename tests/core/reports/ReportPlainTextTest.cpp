// Plain one-line texts are set from the font's character map; everything else takes the shaper.
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPlainText.h"
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra::reports;

TEST(ReportPlainText, PlainTextsAreMeasuredAsTheShaperDoesAndOthersAreLeftToIt)
{
    ReportElement e;
    e.fontFamily = QStringLiteral("Arial");
    e.fontSize = 8;
    const QFont font = ReportEngine::fontOf(e);
    QTemporaryDir dir;
    QPdfWriter device(dir.filePath(QStringLiteral("m.pdf")));
    device.setResolution(1200);
    const ReportPlainText plain(font, 8 * 1200 / 72.0);
    ASSERT_TRUE(plain.isValid());
    const QFontMetricsF shaped(font, &device);
    const struct {
        const char* text;
        bool plain;
    } cases[] = {{"Remarks: Regular customer", true},
                 {"Søren Ågren, Łukasz Čapek – 1,000.00 €", true},
                 {"Ελένη Иванова", true},
                 {"", true},
                 {"e\xcc\x81t\xc3\xa9", false},       // a combining accent
                 {"\xe6\x9d\xb1\xe4\xba\xac", false}, // Han: another font holds it
                 {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", false}, // Arabic joins its letters
                 {"soft\xc2\xadhyphen", false},
                 {"tab\there", false}};
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        double width = -1;
        EXPECT_EQ(plain.width(text, &width), c.plain) << c.text;
        if (!c.plain || text.isEmpty())
            continue;
        // Within half a percent of the shaper's width (it places glyphs on whole pixels).
        const double expected = shaped.horizontalAdvance(text);
        EXPECT_NEAR(width, expected, expected * 0.005) << c.text;
        QGlyphRun run;
        double runWidth = 0;
        ASSERT_TRUE(plain.glyphRun(text, &run, &runWidth));
        EXPECT_EQ(run.glyphIndexes().size(), text.size());
        EXPECT_DOUBLE_EQ(runWidth, width);
    }
}
