#pragma once
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace zephra::reports {

// One printable element of a band. Positions and sizes are millimetres from the band's
// top-left corner (for labels: from the label's top-left corner).
struct ReportElement {
    enum class Kind { Text, Rule, Frame };
    Kind kind = Kind::Text;
    QString name;
    double x = 0, y = 0, w = 30, h = 4;
    // Text elements: exactly one source gives the text, tried in this order.
    QString func;    // a named text function of the engine ("nContactGetText")
    QString field;   // a column of the data
    QString var;     // "page", "date", "title", "company", "line" (running number), "sum"
    QString expr;    // fields in braces: "{cnsalute} {cnname}" (no code, only substitution)
    QString text;    // fixed text
    QString format;  // "###,##0.00", "dd/mm/yyyy"
    QString onPrint; // a named visibility rule ("lblbdayadjPrint")
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 8;
    bool bold = false;
    enum class Align { Left, Center, Right };
    Align align = Align::Left;
    bool stretch = false; // multi-line: wraps and grows the band
    bool visible = true;
    double lineWidth = 0.75; // rules and frames, in points; a frame with 0 prints no border
};

struct ReportBand {
    enum class Type { PageHeader, PageFooter, GroupHeader, GroupFooter, Detail, Summary };
    Type type = Type::Detail;
    QString name;
    double height = 5;
    bool visible = true;
    QString beforeGenerate; // a named event run before the band is generated
    QList<ReportElement> elements;

    ReportElement* element(const QString& elementName);
    const ReportElement* element(const QString& elementName) const;
};

struct ReportGroup {
    QString field;
    bool keepTogether = false;
    bool reprintOnNewPage = false;
    ReportBand header;
    ReportBand footer;
};

struct PageSetup {
    // "Default": the paper of the system locale (LC_PAPER); the width and height are then the
    // size the layout was designed on. Any other name: exactly that paper.
    QString paper = QStringLiteral("Letter");
    double paperWidth = 215.9, paperHeight = 279.4;
    bool landscape = false;
    double marginLeft = 6.35, marginTop = 6.35, marginRight = 6.35, marginBottom = 6.35;
    // Label layouts: the detail band is printed into columns at these distances from the
    // left paper edge, filled left to right, each columnWidth wide.
    QList<double> columnPositions;
    double columnWidth = 0;
    double rowGap = 0; // space after every detail band of a column layout

    double pageWidth() const { return landscape ? paperHeight : paperWidth; }
    double pageHeight() const { return landscape ? paperWidth : paperHeight; }
    int columns() const { return columnPositions.isEmpty() ? 1 : int(columnPositions.size()); }
    bool followsLocale() const { return paper.isEmpty() || paper.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0; }
    // The paper of the system locale in millimetres (A4 when the locale names none).
    static QSizeF localePaper();
};

// A banded report layout as stored in a template file.
struct ReportTemplate {
    QString name;            // the layout's name ("ppList")
    QString description;
    PageSetup page;
    QString beforePrint;     // a named event run once before generation
    QString previewCreate;   // a named event run when a preview window opens
    bool previewMaximised = false;
    QStringList variables;   // report variables (integers starting at 0 each print)
    QStringList variableResets; // per variable: a group field whose header restarts it, or empty
    ReportBand pageHeader{ReportBand::Type::PageHeader};
    ReportBand pageFooter{ReportBand::Type::PageFooter, {}, 0};
    QList<ReportGroup> groups; // outermost first
    ReportBand detail{ReportBand::Type::Detail};
    ReportBand summary{ReportBand::Type::Summary, {}, 0};

    // Every band in print order of the design view: page header, group headers, detail,
    // group footers (innermost first), summary, page footer.
    QList<ReportBand*> bands();
    QList<const ReportBand*> bands() const;
    ReportBand* band(const QString& bandName);
    // The element of that name in any band, or null.
    ReportElement* element(const QString& elementName);
    const ReportElement* element(const QString& elementName) const;
    // A layout that follows the locale's paper is put on that paper; when it is narrower than
    // the design, positions and widths are narrowed in proportion (fonts keep their size).
    void fitToLocalePaper();
};

QString BandTypeName(ReportBand::Type type);

} // namespace zephra::reports
