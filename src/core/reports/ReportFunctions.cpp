/*
 * Looks up report script handlers by name. Text handlers return what a label prints; event
 * handlers run before bands are generated or printed and return whether to go on. Both tables are
 * built on first use as function-local statics and map names to lambdas over a ReportContext.
 * Counters raised by group-footer events are later printed by the matching count texts, and
 * several title labels share one handler that reads the request's title. Names missing from a
 * table give an empty text from text() and true from run().
 */
#include "core/reports/ReportFunctions.h"
#include "core/reports/ReportFormat.h"
#include <QHash>

namespace zephra::reports {
namespace {

using RfText = std::function<QString(ReportContext&)>;
using RfEvent = std::function<bool(ReportContext&)>;

RfText rfGroupCount(const char* noun, const char* singular, const char* plural)
{
    // Counts the rows of the current group: with " contact", "", "s" a group of 1 prints "1
    // contact listed." and a group of 3 prints "3 contacts listed.".
    return [=](ReportContext& c) {
        return ReportFunctions::countLine(c.rowsOfGroup(), QString::fromUtf8(noun), QString::fromUtf8(singular),
                                          QString::fromUtf8(plural));
    };
}

RfText rfVarCount(const char* var, const char* noun, const char* singular, const char* plural)
{
    // Prints a report variable that a group-footer event in rfEvents() raises; a variable never
    // raised counts as its default value.
    return [=](ReportContext& c) {
        return ReportFunctions::countLine(c.variables.value(QString::fromUtf8(var)), QString::fromUtf8(noun),
                                          QString::fromUtf8(singular), QString::fromUtf8(plural));
    };
}

RfEvent rfRaise(const char* var)
{
    // Each call adds one to the named variable, creating it when it is absent, and lets generation
    // go on.
    return [=](ReportContext& c) {
        ++c.variables[QString::fromUtf8(var)];
        return true;
    };
}

// Omitting contact details hides these bands and elements of the two contact lists.
RfEvent rfHideDetails(QStringList names, bool dropFooter)
{
    return [=](ReportContext& c) {
        // Nothing changes unless the request asks to omit details and a template is attached; then
        // the whole detail band is hidden.
        if (!c.params || !c.params->omitDetails || !c.tpl)
            return true;
        c.tpl->detail.visible = false;
        for (ReportBand* band : c.tpl->bands()) {
            bool hidden = false;
            for (const QString& n : names)
                if (ReportElement* e = band->element(n)) {
                    e->visible = false;
                    hidden = true;
                }
            if (!hidden)
                continue;
            // The band closes up under what is left of it.
            double bottom = 0;
            for (const ReportElement& e : band->elements)
                if (e.visible)
                    bottom = std::max(bottom, e.y + e.h);
            // The new height is the bottom of the lowest visible element plus 1.5, never more than
            // the old height: elements ending at 12 and 20 in a band 30 high give 21.5. A band
            // with nothing left visible becomes 1.5 high.
            band->height = std::min(band->height, bottom + 1.5);
        }
        // The summary list also removes the last group's footer by making it zero high.
        if (dropFooter && !c.tpl->groups.isEmpty())
            c.tpl->groups.last().footer.height = 0;
        return true;
    };
}

const QHash<QString, RfText>& rfTexts()
{
    static const QHash<QString, RfText> table = [] {
        QHash<QString, RfText> t;
        const RfText title = [](ReportContext& c) { return c.params ? c.params->title : QString(); };
        // Each of these title labels prints the request's title, or nothing when the context has
        // no parameters.
        for (const char* n : {"ppLabel9GetText", "ppLabel18GetText", "ppLabel14GetText", "ppLabel25GetText",
                              "ppLabel39GetText", "ppLabel43GetText", "ppLabel64GetText"})
            t.insert(QString::fromUtf8(n), title);
        t.insert(QStringLiteral("nContactGetText"), rfGroupCount(" contact", "", "s"));
        t.insert(QStringLiteral("calContactGetText"), rfGroupCount(" contact", "", "s"));
        t.insert(QStringLiteral("calConcntGetText"), rfGroupCount(" contact", "", "s"));
        t.insert(QStringLiteral("calConcnt2GetText"), rfGroupCount(" contact communication", "", "s"));
        t.insert(QStringLiteral("calRefprovcntGetText"), rfGroupCount(" contact", "", "s"));
        t.insert(QStringLiteral("calCremindercntGetText"), rfGroupCount(" contact", "", "s"));
        t.insert(QStringLiteral("calBdaycntGetText"), rfGroupCount(" contact", "", "s"));
        t.insert(QStringLiteral("varListcntGetText"), rfVarCount("varListcnt", " compan", "y", "ies"));
        t.insert(QStringLiteral("varSlistcntGetText"), rfVarCount("varSlistcnt", " compan", "y", "ies"));
        t.insert(QStringLiteral("varNocommcntGetText"), rfVarCount("varNocommcnt", " compan", "y", "ies"));
        t.insert(QStringLiteral("varConcommcocntGetText"), rfVarCount("varConcommcocnt", " compan", "y", "ies"));
        t.insert(QStringLiteral("varConcommcntGetText"), rfVarCount("varConcommcnt", " count", "", "s"));
        t.insert(QStringLiteral("varRefprovcntGetText"), rfVarCount("varRefprovcnt", " date", "", "s"));
        t.insert(QStringLiteral("varCremindercntGetText"), rfVarCount("varCremindercnt", " compan", "y", "ies"));
        t.insert(QStringLiteral("varBdaycntGetText"), rfVarCount("varBdaycnt", " compan", "y", "ies"));
        t.insert(QStringLiteral("dbtSexGetText"), [](ReportContext& c) {
            // Any value other than "M", an empty field included, prints as Female.
            return c.field(QStringLiteral("sex")).toString() == QLatin1String("M") ? QStringLiteral("Male")
                                                                                   : QStringLiteral("Female");
        });
        t.insert(QStringLiteral("dbtRefertypeGetText"),
                 [](ReportContext& c) { return c.field(QStringLiteral("refertype")).toString(); });
        t.insert(QStringLiteral("varMailnameGetText"), [](ReportContext& c) {
            // Salutation and name are joined by one space, even when the salutation is empty.
            return c.field(QStringLiteral("cnsalute")).toString() + QLatin1Char(' ') +
                   c.field(QStringLiteral("cnname")).toString();
        });
        return t;
    }();
    return table;
}

const QHash<QString, RfEvent>& rfEvents()
{
    static const QHash<QString, RfEvent> table = [] {
        QHash<QString, RfEvent> t;
        t.insert(QStringLiteral("ppListgrpfotBeforeGenerate"), rfRaise("varListcnt"));
        t.insert(QStringLiteral("ppSumlistgrpfotBeforeGenerate"), rfRaise("varSlistcnt"));
        t.insert(QStringLiteral("ppNocommgrpfotBeforeGenerate"), rfRaise("varNocommcnt"));
        t.insert(QStringLiteral("ppConcommgrpfot1BeforeGenerate"), rfRaise("varConcommcnt"));
        t.insert(QStringLiteral("ppConcommgrpfot2BeforeGenerate"), rfRaise("varConcommcocnt"));
        t.insert(QStringLiteral("ppRefprovgrpfotBeforeGenerate"), rfRaise("varRefprovcnt"));
        t.insert(QStringLiteral("ppCremindergrpfotBeforeGenerate"), rfRaise("varCremindercnt"));
        t.insert(QStringLiteral("ppBdaygrpfotBeforeGenerate"), rfRaise("varBdaycnt"));
        t.insert(QStringLiteral("ppListdetBeforeGenerate"), [](ReportContext& c) {
            QStringList lines;
            // The occasions callback gives the contact's lines, which are printed one per line in
            // memOccasion. Without a callback the text is set empty, so a previous row's occasions
            // do not carry over.
            if (c.params && c.params->occasions)
                lines = c.params->occasions(c.field(QStringLiteral("cnrecord")));
            c.texts.insert(QStringLiteral("memOccasion"), lines.join(QLatin1Char('\n')));
            return true;
        });
        // A mailing label's address: the three address lines, then postcode and town on one
        // line; empty lines are closed up so that the address has no holes.
        t.insert(QStringLiteral("ppReportdetBeforeGenerate"), [](ReportContext& c) {
            QStringList lines;
            for (const char* f : {"coadd1", "coadd2", "coadd3"})
                lines << c.field(QString::fromLatin1(f)).toString().trimmed();
            // Postcode and town are trimmed one by one and then together, so a missing one leaves
            // no stray space.
            lines << (c.field(QStringLiteral("copostcode")).toString().trimmed() + QLatin1Char(' ') +
                      c.field(QStringLiteral("cotown")).toString().trimmed())
                         .trimmed();
            lines.removeAll(QString());
            // After the empty lines are removed the four labels are filled in order and the rest
            // are blanked through value(): lines "1 High St", "", "" and "AB1 2CD Town" fill
            // lblAddress1 and lblAddress2 and clear lblAddress3 and lblAddress4.
            for (int i = 0; i < 4; ++i)
                c.texts.insert(QStringLiteral("lblAddress%1").arg(i + 1), lines.value(i));
            return true;
        });
        t.insert(QStringLiteral("lblbdayadjPrint"), [](ReportContext& c) {
            const QDate remind = ReportFormat::toDate(c.field(QStringLiteral("reminddate")));
            const QDate birth = ReportFormat::toDate(c.field(QStringLiteral("bdate")));
            // The label prints only when both dates are known and the reminder falls on a
            // different day of the month than the birthday.
            return remind.isValid() && birth.isValid() && remind.day() != birth.day();
        });
        t.insert(QStringLiteral("ppListBeforePrint"),
                 rfHideDetails({QStringLiteral("lblCnname"), QStringLiteral("lblCnshort"), QStringLiteral("lblCndesig"),
                                QStringLiteral("lblCnemail"), QStringLiteral("lblCnhphone"), QStringLiteral("lblOccasion"),
                                QStringLiteral("linContact"), QStringLiteral("nContact")},
                               false));
        t.insert(QStringLiteral("ppSumlistBeforePrint"),
                 rfHideDetails({QStringLiteral("lblCnname"), QStringLiteral("lblCndesig"), QStringLiteral("lblCnhphone"),
                                QStringLiteral("linContact"), QStringLiteral("calContact")},
                               true));
        // Both contact lists open their preview maximised.
        const RfEvent maximise = [](ReportContext& c) {
            c.previewMaximised = true;
            return true;
        };
        t.insert(QStringLiteral("ppListPreviewFormCreate"), maximise);
        t.insert(QStringLiteral("ppSumlistPreviewFormCreate"), maximise);
        return t;
    }();
    return table;
}

} // namespace

bool ReportFunctions::hasText(const QString& name)
{
    return rfTexts().contains(name);
}

QString ReportFunctions::text(const QString& name, ReportContext& ctx)
{
    const auto it = rfTexts().constFind(name);
    return it == rfTexts().constEnd() ? QString() : (*it)(ctx);
}

bool ReportFunctions::hasEvent(const QString& name)
{
    return rfEvents().contains(name);
}

bool ReportFunctions::run(const QString& name, ReportContext& ctx)
{
    const auto it = rfEvents().constFind(name);
    // An unknown event lets generation go on as if it had succeeded.
    return it == rfEvents().constEnd() ? true : (*it)(ctx);
}

QString ReportFunctions::countLine(int count, const QString& noun, const QString& singular, const QString& plural)
{
    // Only a count of exactly 1 takes the singular; 0 reads as "0 companies listed.".
    return QString::number(count) + noun + (count == 1 ? singular : plural) + QStringLiteral(" listed.");
}

QStringList ReportFunctions::textNames()
{
    QStringList names = rfTexts().keys();
    // Sorting gives a fixed order, since the order of QHash keys is not defined.
    names.sort();
    return names;
}

} // namespace zephra::reports
