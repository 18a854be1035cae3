/*
 * Converts report templates between ReportTemplate values and their XML form, rooted at
 * <zephra-report>. read() parses into a local template with the tpl* helpers, and they all report
 * into one problem string through TplAttrs. Only the first problem is kept, every reading loop
 * stops once one is set, and the caller's template is assigned only on success. write() emits the
 * sections in a fixed order and leaves out empty strings and most defaults, relying on read() to
 * restore the same defaults. load() and save() add file access and error messages that name the
 * file.
 */
#include "core/reports/TemplateXml.h"
#include "core/reports/ReportFunctions.h"
#include "core/datastore/DataStore.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zephra::reports {
namespace {

// The only root element read() accepts, and the one write() emits.
const char* const tplRootName = "zephra-report";

// Reads attributes with checked conversion; the first problem is kept.
class TplAttrs {
public:
    // The problem string is held by reference, so every TplAttrs of one read reports into the same
    // string.
    TplAttrs(QXmlStreamAttributes a, QString& problem) : m_a(std::move(a)), m_problem(problem) {}
    QString str(const char* name, const QString& def = {}) const
    {
        return m_a.hasAttribute(QLatin1String(name)) ? m_a.value(QLatin1String(name)).toString() : def;
    }
    double num(const char* name, double def) const
    {
        if (!m_a.hasAttribute(QLatin1String(name)))
            return def;
        bool ok = false;
        const double v = m_a.value(QLatin1String(name)).toDouble(&ok);
        // A value that does not parse, or lies outside -10000..10000, records a problem and yields
        // the default, so the element still holds usable numbers.
        if (!ok || v < -10000 || v > 10000) {
            fail(QStringLiteral("attribute \"%1\" is not a number").arg(QLatin1String(name)));
            return def;
        }
        return v;
    }
    bool flag(const char* name, bool def) const
    {
        if (!m_a.hasAttribute(QLatin1String(name)))
            return def;
        const QString v = m_a.value(QLatin1String(name)).toString();
        // Only "1" and "true" are true; any other text, such as "yes", reads as false without a
        // problem.
        return v == QLatin1String("1") || v == QLatin1String("true");
    }
    void fail(const QString& message) const
    {
        // Later messages are dropped, so the reported text describes the first thing that went
        // wrong.
        if (m_problem.isEmpty())
            m_problem = message;
    }

private:
    const QXmlStreamAttributes m_a; // held by value: attributes() returns a temporary
    QString& m_problem;
};

void tplCheckName(const TplAttrs& a, const QString& name, bool event)
{
    // An empty name means no function and passes. Event names are checked with
    // ReportFunctions::hasEvent() and text-function names with hasText().
    if (name.isEmpty())
        return;
    if (event ? !ReportFunctions::hasEvent(name) : !ReportFunctions::hasText(name))
        a.fail(QStringLiteral("unknown function \"%1\"").arg(name));
}

ReportElement tplReadElement(QXmlStreamReader& xml, QString& problem)
{
    const TplAttrs a(xml.attributes(), problem);
    ReportElement e;
    const QStringView tag = xml.name();
    // The tag decides the kind. An unknown tag records a problem, but the element is still read as
    // text.
    if (tag == QLatin1String("rule"))
        e.kind = ReportElement::Kind::Rule;
    else if (tag == QLatin1String("frame"))
        e.kind = ReportElement::Kind::Frame;
    else if (tag != QLatin1String("text"))
        a.fail(QStringLiteral("unknown element <%1>").arg(tag.toString()));
    e.name = a.str("name");
    e.x = a.num("x", 0);
    e.y = a.num("y", 0);
    // Rules default to zero width and height, while text and frames default to 30 by 4, so the
    // kind must be known before these reads.
    e.w = a.num("w", e.kind == ReportElement::Kind::Rule ? 0 : 30);
    e.h = a.num("h", e.kind == ReportElement::Kind::Rule ? 0 : 4);
    e.func = a.str("func");
    e.field = a.str("field");
    e.var = a.str("var");
    e.expr = a.str("expr");
    e.text = a.str("text");
    e.format = a.str("format");
    e.onPrint = a.str("onprint");
    e.fontFamily = a.str("font", e.fontFamily);
    e.fontSize = a.num("size", e.fontSize);
    e.bold = a.flag("bold", false);
    const QString align = a.str("align", QStringLiteral("left"));
    // Anything other than "right" or "center", including a misspelling, aligns left without a
    // problem.
    e.align = align == QLatin1String("right")    ? ReportElement::Align::Right
              : align == QLatin1String("center") ? ReportElement::Align::Center
                                                 : ReportElement::Align::Left;
    e.stretch = a.flag("stretch", false);
    e.visible = a.flag("visible", true);
    e.lineWidth = a.num("linewidth", e.lineWidth);
    tplCheckName(a, e.func, false);
    tplCheckName(a, e.onPrint, true);
    // The check comes after reading, so an out-of-range size is stored, but the read as a whole
    // fails.
    if (e.fontSize < 1 || e.fontSize > 144)
        a.fail(QStringLiteral("font size out of range"));
    // Skips any child content and moves past the element's end tag, so the band's loop sees the
    // next sibling.
    xml.skipCurrentElement();
    return e;
}

bool tplReadBand(QXmlStreamReader& xml, ReportBand& band, QString& problem)
{
    // The band's type is not read here; the caller has already chosen which band to fill.
    const TplAttrs a(xml.attributes(), problem);
    band.name = a.str("name");
    band.height = a.num("height", band.height);
    band.visible = a.flag("visible", true);
    band.beforeGenerate = a.str("beforegenerate");
    tplCheckName(a, band.beforeGenerate, true);
    if (band.height < 0)
        a.fail(QStringLiteral("negative band height"));
    // readNextStartElement() returns false at the band's end tag, which ends the element list.
    while (problem.isEmpty() && xml.readNextStartElement())
        band.elements << tplReadElement(xml, problem);
    return problem.isEmpty();
}

ReportBand::Type tplBandType(const QString& type, bool* ok)
{
    *ok = true;
    // Compares against BandTypeName() for all six types, so reading accepts exactly the names
    // writing produces. An unknown name sets *ok to false and returns Detail.
    for (ReportBand::Type t : {ReportBand::Type::PageHeader, ReportBand::Type::PageFooter, ReportBand::Type::Detail,
                               ReportBand::Type::Summary, ReportBand::Type::GroupHeader, ReportBand::Type::GroupFooter})
        if (BandTypeName(t) == type)
            return t;
    *ok = false;
    return ReportBand::Type::Detail;
}

void tplWriteNum(QXmlStreamWriter& w, const char* name, double v)
{
    // Eight significant digits without trailing zeros: 6.35 is written as "6.35" and 1/3 as
    // "0.33333333".
    w.writeAttribute(QLatin1String(name), QString::number(v, 'g', 8));
}

void tplWriteStr(QXmlStreamWriter& w, const char* name, const QString& v)
{
    // An empty value is left out, and read() turns a missing attribute back into its default.
    if (!v.isEmpty())
        w.writeAttribute(QLatin1String(name), v);
}

void tplWriteBand(QXmlStreamWriter& w, const ReportBand& b)
{
    w.writeStartElement(QStringLiteral("band"));
    w.writeAttribute(QStringLiteral("type"), BandTypeName(b.type));
    tplWriteStr(w, "name", b.name);
    // Height is always written, because the reader's default depends on the band: 5 for the page
    // header and detail, 0 for the page footer, summary and group bands.
    tplWriteNum(w, "height", b.height);
    if (!b.visible)
        w.writeAttribute(QStringLiteral("visible"), QStringLiteral("0"));
    tplWriteStr(w, "beforegenerate", b.beforeGenerate);
    // A default-constructed element supplies the values that need not be written.
    const ReportElement def;
    for (const ReportElement& e : b.elements) {
        w.writeStartElement(e.kind == ReportElement::Kind::Rule    ? QStringLiteral("rule")
                            : e.kind == ReportElement::Kind::Frame ? QStringLiteral("frame")
                                                                   : QStringLiteral("text"));
        tplWriteStr(w, "name", e.name);
        // Geometry is always written, because the reader's defaults for w and h differ between
        // rules and the other kinds.
        tplWriteNum(w, "x", e.x);
        tplWriteNum(w, "y", e.y);
        tplWriteNum(w, "w", e.w);
        tplWriteNum(w, "h", e.h);
        // Text attributes go out only for text elements; rules and frames keep geometry, line
        // width and visibility.
        if (e.kind == ReportElement::Kind::Text) {
            tplWriteStr(w, "func", e.func);
            tplWriteStr(w, "field", e.field);
            tplWriteStr(w, "var", e.var);
            tplWriteStr(w, "expr", e.expr);
            tplWriteStr(w, "text", e.text);
            tplWriteStr(w, "format", e.format);
            tplWriteStr(w, "onprint", e.onPrint);
            if (e.fontFamily != def.fontFamily)
                tplWriteStr(w, "font", e.fontFamily);
            if (e.fontSize != def.fontSize)
                tplWriteNum(w, "size", e.fontSize);
            if (e.bold)
                w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
            if (e.align != ReportElement::Align::Left)
                w.writeAttribute(QStringLiteral("align"), e.align == ReportElement::Align::Right ? QStringLiteral("right")
                                                                                                 : QStringLiteral("center"));
            if (e.stretch)
                w.writeAttribute(QStringLiteral("stretch"), QStringLiteral("1"));
        } else if (e.lineWidth != def.lineWidth) {
            tplWriteNum(w, "linewidth", e.lineWidth);
        }
        if (!e.visible)
            w.writeAttribute(QStringLiteral("visible"), QStringLiteral("0"));
        w.writeEndElement();
    }
    w.writeEndElement();
}

} // namespace

bool TemplateXml::read(const QByteArray& data, ReportTemplate& out, QString* error)
{
    QXmlStreamReader xml(data);
    QString problem;
    ReportTemplate tpl;
    bool sawDetail = false;
    // The first start element must be the root. When the XML itself is broken, the reader's own
    // error is reported instead of this message.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String(tplRootName)) {
        if (!xml.hasError())
            problem = QStringLiteral("not a report template");
    } else {
        const TplAttrs root(xml.attributes(), problem);
        tpl.name = root.str("name");
        tpl.description = root.str("description");
        tpl.beforePrint = root.str("beforeprint");
        tpl.previewCreate = root.str("previewcreate");
        tpl.previewMaximised = root.flag("previewmaximised", false);
        tplCheckName(root, tpl.beforePrint, true);
        tplCheckName(root, tpl.previewCreate, true);
        // Sections may come in any order. Groups are appended in file order, which in write()'s
        // output is outermost first.
        while (problem.isEmpty() && xml.readNextStartElement()) {
            const TplAttrs a(xml.attributes(), problem);
            const QStringView tag = xml.name();
            if (tag == QLatin1String("page")) {
                PageSetup& p = tpl.page;
                p.paper = a.str("paper", p.paper);
                p.paperWidth = a.num("width", p.paperWidth);
                p.paperHeight = a.num("height", p.paperHeight);
                // An orientation other than "landscape", or none at all, means portrait.
                p.landscape = a.str("orientation") == QLatin1String("landscape");
                p.marginLeft = a.num("left", p.marginLeft);
                p.marginTop = a.num("top", p.marginTop);
                p.marginRight = a.num("right", p.marginRight);
                p.marginBottom = a.num("bottom", p.marginBottom);
                // Column positions are space-separated millimetres, such as "6 76 146". A position
                // that fails to parse is still appended, as 0, and the read fails.
                for (const QString& c : a.str("columns").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    bool ok = false;
                    p.columnPositions << c.toDouble(&ok);
                    if (!ok)
                        a.fail(QStringLiteral("bad column position"));
                }
                p.columnWidth = a.num("columnwidth", 0);
                p.rowGap = a.num("rowgap", 0);
                // A paper narrower or shorter than 20 mm fails the template.
                if (p.paperWidth < 20 || p.paperHeight < 20)
                    a.fail(QStringLiteral("paper too small"));
                xml.skipCurrentElement();
            } else if (tag == QLatin1String("variable")) {
                tpl.variables << a.str("name");
                // Names and resets are appended in pairs, so entry i of variableResets belongs to
                // variable i, and a missing reset is empty.
                tpl.variableResets << a.str("reset");
                xml.skipCurrentElement();
            } else if (tag == QLatin1String("band")) {
                bool ok = false;
                const ReportBand::Type type = tplBandType(a.str("type"), &ok);
                ReportBand* band = nullptr;
                switch (type) {
                case ReportBand::Type::PageHeader: band = &tpl.pageHeader; break;
                case ReportBand::Type::PageFooter: band = &tpl.pageFooter; break;
                case ReportBand::Type::Summary: band = &tpl.summary; break;
                case ReportBand::Type::Detail: band = &tpl.detail; sawDetail = true; break;
                // Group header and footer are valid type names, but they are accepted only inside
                // <group>, so at this level they count as unknown.
                default: ok = false;
                }
                if (!ok) {
                    a.fail(QStringLiteral("unknown band type \"%1\"").arg(a.str("type")));
                    // Leaves the section loop; the problem is already set and decides the result.
                    break;
                }
                tplReadBand(xml, *band, problem);
            } else if (tag == QLatin1String("group")) {
                ReportGroup g;
                g.field = a.str("field");
                g.keepTogether = a.flag("keeptogether", false);
                g.reprintOnNewPage = a.flag("reprint", false);
                g.header.type = ReportBand::Type::GroupHeader;
                g.footer.type = ReportBand::Type::GroupFooter;
                // Group bands start at height 0 instead of the ReportBand default of 5, so a group
                // band without a height attribute takes no space.
                g.header.height = g.footer.height = 0;
                if (g.field.isEmpty())
                    a.fail(QStringLiteral("group without a field"));
                while (problem.isEmpty() && xml.readNextStartElement()) {
                    const TplAttrs b(xml.attributes(), problem);
                    const QString type = b.str("type");
                    // The child must be a <band>, and its type must name the group's header or
                    // footer; anything else fails the read.
                    if (xml.name() == QLatin1String("band") && type == QLatin1String("groupheader"))
                        tplReadBand(xml, g.header, problem);
                    else if (xml.name() == QLatin1String("band") && type == QLatin1String("groupfooter"))
                        tplReadBand(xml, g.footer, problem);
                    else
                        b.fail(QStringLiteral("a group holds only its header and footer bands"));
                }
                tpl.groups << g;
            } else {
                a.fail(QStringLiteral("unknown section <%1>").arg(tag.toString()));
            }
        }
    }
    // An XML syntax error is reported only when no template problem was recorded before it.
    if (problem.isEmpty() && xml.hasError())
        problem = xml.errorString();
    // A template without a detail band fails even when everything else parsed; the other bands may
    // be absent and keep their defaults.
    if (problem.isEmpty() && !sawDetail)
        problem = QStringLiteral("the template has no detail band");
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(problem);
        return false;
    }
    // The caller's template is replaced only here, so a failed read leaves it unchanged.
    out = tpl;
    return true;
}

QByteArray TemplateXml::write(const ReportTemplate& tpl)
{
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QLatin1String(tplRootName));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    tplWriteStr(w, "name", tpl.name);
    tplWriteStr(w, "description", tpl.description);
    tplWriteStr(w, "beforeprint", tpl.beforePrint);
    tplWriteStr(w, "previewcreate", tpl.previewCreate);
    if (tpl.previewMaximised)
        w.writeAttribute(QStringLiteral("previewmaximised"), QStringLiteral("1"));
    const PageSetup& p = tpl.page;
    w.writeStartElement(QStringLiteral("page"));
    tplWriteStr(w, "paper", p.paper);
    tplWriteNum(w, "width", p.paperWidth);
    tplWriteNum(w, "height", p.paperHeight);
    w.writeAttribute(QStringLiteral("orientation"), p.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    tplWriteNum(w, "left", p.marginLeft);
    tplWriteNum(w, "top", p.marginTop);
    tplWriteNum(w, "right", p.marginRight);
    tplWriteNum(w, "bottom", p.marginBottom);
    // Without column positions, the column width and row gap are left out, and the reader gives
    // them 0.
    if (!p.columnPositions.isEmpty()) {
        QStringList cols;
        for (double c : p.columnPositions)
            cols << QString::number(c, 'g', 8);
        w.writeAttribute(QStringLiteral("columns"), cols.join(QLatin1Char(' ')));
        tplWriteNum(w, "columnwidth", p.columnWidth);
        tplWriteNum(w, "rowgap", p.rowGap);
    }
    w.writeEndElement();
    for (qsizetype i = 0; i < tpl.variables.size(); ++i) {
        w.writeStartElement(QStringLiteral("variable"));
        w.writeAttribute(QStringLiteral("name"), tpl.variables[i]);
        // value(i) gives an empty string when variableResets is shorter, and the reset attribute
        // is then left out.
        tplWriteStr(w, "reset", tpl.variableResets.value(i));
        w.writeEndElement();
    }
    tplWriteBand(w, tpl.pageHeader);
    // Group footers are written inside their group, before the detail band, unlike the order of
    // bands(); read() places bands by their type and group, not by position.
    for (const ReportGroup& g : tpl.groups) {
        w.writeStartElement(QStringLiteral("group"));
        w.writeAttribute(QStringLiteral("field"), g.field);
        if (g.keepTogether)
            w.writeAttribute(QStringLiteral("keeptogether"), QStringLiteral("1"));
        if (g.reprintOnNewPage)
            w.writeAttribute(QStringLiteral("reprint"), QStringLiteral("1"));
        tplWriteBand(w, g.header);
        tplWriteBand(w, g.footer);
        w.writeEndElement();
    }
    tplWriteBand(w, tpl.detail);
    tplWriteBand(w, tpl.summary);
    tplWriteBand(w, tpl.pageFooter);
    w.writeEndElement();
    w.writeEndDocument();
    return data;
}

bool TemplateXml::load(const QString& path, ReportTemplate& out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Report file %1 cannot be read: %2").arg(QFileInfo(path).fileName(), f.errorString());
        return false;
    }
    QString problem;
    // read() gets a string of its own, so its "line N: ..." message can be wrapped in the
    // file-level message.
    if (!read(f.readAll(), out, &problem)) {
        if (error)
            *error = QStringLiteral("Report file %1 is damaged (%2)").arg(QFileInfo(path).fileName(), problem);
        return false;
    }
    return true;
}

bool TemplateXml::save(const QString& path, const ReportTemplate& tpl, QString* error)
{
    // Whether the file existed is checked before saving, since afterwards it always exists.
    const bool fresh = !QFileInfo::exists(path);
    QSaveFile f(path);
    // QSaveFile writes to a temporary file, and commit() replaces the target only when everything
    // succeeded, so a failed save leaves the old template intact.
    if (f.open(QIODevice::WriteOnly) && f.write(write(tpl)) >= 0 && f.commit()) {
        // A new template is the group's, as every data file; a replaced one keeps its mode.
        if (fresh)
            RestrictDataFile(path);
        return true;
    }
    if (error)
        *error = QStringLiteral("Report file %1 cannot be saved: %2").arg(QFileInfo(path).fileName(), f.errorString());
    return false;
}

} // namespace zephra::reports
