/*
 * Builds, once, the definition of every table of the register (columns with types, widths and
 * defaults, secondary indexes, flags and upgrade texts) and answers look-ups over it. Small
 * helpers make each FieldDef and IndexDef, buildTables() assembles the tables, and tables() keeps
 * the result in a function-local static, so the pointers that table(), createdTables() and
 * seededTables() hand out stay valid for the rest of the run. Created and seeded tables differ
 * only by the seeded flag.
 */
#include "core/datastore/SchemaDefinition.h"

namespace zephra {
namespace {

// Each helper fills FieldDef's leading members in order (name, type, width, default) and leaves
// hasUpgradeDef, upperCase and secret false; only S takes a width, the others store 0.
FieldDef S(const char* n, int w, QVariant d = {}) { return FieldDef{QString::fromLatin1(n), FieldType::String, w, std::move(d)}; }
// The second argument is a default value, not a width: I("port", 110) defaults port to 110.
FieldDef I(const char* n, QVariant d = {}) { return FieldDef{QString::fromLatin1(n), FieldType::Integer, 0, std::move(d)}; }
FieldDef A(const char* n) { return FieldDef{QString::fromLatin1(n), FieldType::AutoInc, 0, {}}; }
FieldDef B(const char* n, QVariant d = {}) { return FieldDef{QString::fromLatin1(n), FieldType::Boolean, 0, std::move(d)}; }
FieldDef F(const char* n, QVariant d = {}) { return FieldDef{QString::fromLatin1(n), FieldType::Float, 0, std::move(d)}; }
FieldDef D(const char* n) { return FieldDef{QString::fromLatin1(n), FieldType::Date, 0, {}}; }
FieldDef DT(const char* n) { return FieldDef{QString::fromLatin1(n), FieldType::DateTime, 0, {}}; }
FieldDef M(const char* n) { return FieldDef{QString::fromLatin1(n), FieldType::Memo, 0, {}}; }

// Takes the field by value and returns the changed copy, so it wraps a helper call inline:
// sgroup's age2 defaults to 150 in a fresh table, while existing rows get 0 when the upgrade adds
// it.
FieldDef upgradeDefault(FieldDef f, QVariant d)
{
    f.hasUpgradeDef = true;
    f.upgradeDef = std::move(d);
    return f;
}

// Same by-value pattern as upgradeDefault, setting only the secret flag, as on prefer.userpass or
// smsgate.smsuserpass.
FieldDef secret(FieldDef f)
{
    f.secret = true;
    return f;
}

// Without a field list the index keys on the one column of its own name: X("name") gives name on
// (name). A list is split on ';' into the ordered key: X("grprecno", "grprecno;conrecno") keys on
// both columns.
IndexDef X(const char* n, const char* fields = nullptr)
{
    const QString name = QString::fromLatin1(n);
    return IndexDef{name, fields ? QString::fromLatin1(fields).split(QLatin1Char(';')) : QStringList{name}};
}

// The host shared by builtInLoginUrl() and builtInSendUrl().
const QString kGatewayHost = QStringLiteral("infoblast.example.net");

// Each push_back brace-initialises TableDef in member order: name, description, fields,
// primaryOnRecord, indexes, then, where given, lastAutoInc, encrypted, seeded and upgradeStatus;
// members left out keep 0, false, false and an empty text.
std::vector<TableDef> buildTables()
{
    std::vector<TableDef> t;
    const QVariant yes(true), no(false);

    t.push_back({"area", "Area Table", {I("record"), S("name", 40)}, true, {X("name")}});
    t.push_back({"business", "Business Type Table", {I("record"), S("name", 40)}, true, {X("name")}});
    // X("record") is listed, but with an Integer record and primaryOnRecord set,
    // TableDef::indexBuilt leaves it unbuilt. The selected flag is indexed here;
    // PostgresDialect::buildsIndex may still leave it out.
    t.push_back({"company", "Company Table",
                 {I("record"), S("name", 70), S("add1", 70), S("add2", 70), S("add3", 70), S("tel1", 15),
                  S("tel2", 15), S("fax", 15), S("email", 50), I("busirecno"), M("remarks"), S("website", 50),
                  S("contact", 50), S("postcode", 5), I("townrecno"), B("selected"), S("code", 20),
                  I("arearecno"), I("busirecno2"), I("busirecno3"), I("busirecno4"), I("busirecno5"),
                  S("impsrce", 10)},
                 true,
                 {X("name"), X("busirecno"), X("townrecno"), X("selected"), X("record"), X("code"), X("arearecno")},
                 0, false, false, "Checking Table Structure for COMPANY.DAT ...."});
    // IsInUse checks festrecno here before treating a festival as unused.
    t.push_back({"confest", "Festivals for contacts", {I("record"), I("conrecno"), I("festrecno")}, true,
                 {X("conrecno"), X("festrecno")}});
    // Of the single-column indexes, corecno is covered by corecnoname, name by gridorder, and
    // record by the Integer key, so indexBuilt builds none of the three. sourcerecno and
    // saluterecno have no fresh default but get 0 when the upgrade adds them.
    t.push_back({"contact", "Contact Table",
                 {I("record"), I("corecno"), S("name", 70), S("salutation", 10), S("shortname", 20),
                  S("designate", 50), S("hphone", 15), S("email", 50), M("remarks"), D("bdate"), B("selected"),
                  D("firstcontact"), B("recurcontact", no), S("sex", 1, QStringLiteral("M")), B("processed", no),
                  S("source", 50), S("dphone", 15), S("dfax", 15), upgradeDefault(I("sourcerecno"), 0),
                  upgradeDefault(I("saluterecno"), 0), B("allowdup", no), S("impsrce", 10), B("procsms", yes),
                  B("procemail", yes), B("procexp", yes), B("proclabel", yes), D("emailbounced"),
                  S("bouncereason", 100), upgradeDefault(I("softbounces", 0), 0), D("softsince")},
                 true,
                 {X("corecno"), X("name"), X("bdate"), X("corecnoname", "corecno;name"), X("selected"), X("record"),
                   X("recurcontact"), X("sex"), X("processed"), X("saluterecno"), X("sourcerecno"),
                   X("gridorder", "name;record;corecno")},
                 0, false, false, "Checking Table Structure for CONTACT.DAT ...."});
    t.push_back({"email", "E-mail Table",
                 {A("record"), S("emailsubject", 100, QStringLiteral("New Subject")), M("emailmess"), M("emailfile"),
                  S("emailto", 50, QStringLiteral("SGROUP")), M("emaillog"), DT("emaildate"), B("html", no),
                  I("partsent"), I("parttotal"), DT("partdate"), S("partend", 10)},
                 true, {X("emaildate"), X("emailsubject")}, 0, false, false,
                 "Checking Table Structure for EMAIL.DAT..."});
    // csvfile has no default in a fresh table; only rows that exist when the upgrade adds it get
    // the string given.
    t.push_back({"group", "", {A("record"), S("name", 40), upgradeDefault(S("csvfile", 10), QStringLiteral("MAILCHIM"))},
                 true, {X("name")}, 0, false, false, "Checking Table Structures for GROUP.DAT...."});
    // The grprecno index keys on grprecno then conrecno, serving look-ups by group alone and by
    // group and contact; the conrecno index serves IsInUse's search for a contact still in a
    // group.
    t.push_back({"groupdet", "Contacts in group table", {A("record"), I("grprecno"), I("conrecno")}, true,
                 {X("grprecno", "grprecno;conrecno"), X("conrecno")}, 0, false, false,
                 "Checking Table Structure for GROUPDET.DAT..."});
    // No record field and primaryOnRecord false: rows live under the engine's own row identifier,
    // and hasRecord() is false, so highestRecord() in RecordNumbers gives 0 for it.
    t.push_back({"import", "",
                 {S("address", 200), S("title", 50), S("fname", 50), S("mname", 50), S("lname", 50), S("jobtitle", 50),
                  S("company", 50), S("busphone", 50), S("busfax", 50), S("mobile", 50), S("zipcode", 50),
                  S("email", 50), S("bday", 50), S("gender", 50), S("extra", 50)},
                 false, {}});
    // Shared by mnmodcod and mdaccess, so both get identical columns; modaccess gets 9 as its
    // default value through I().
    const std::vector<FieldDef> moduleFields{A("record"), S("modcode", 10), S("modcodesub", 10), S("moddesc", 70),
                                             I("modaccess", 9), S("modtype", 10, QStringLiteral("all")),
                                             B("proc", yes)};
    // Marked encrypted; the seeded mdaccess below uses the same columns and indexes.
    t.push_back({"mnmodcod", "Module Code Table", moduleFields, true, {X("modcode", "modcode;modcodesub"), X("proc")},
                 0, true, false, "Checking Table Structure for MNMODCOD.DAT..."});
    t.push_back({"mnpsmain", "User Name/Password Table",
                 {A("record"), S("name", 10), secret(S("password", 10)), I("access"), B("override"),
                  I("outbarwidth", 142)},
                 true, {X("name")}, 0, true, false, "Checking Table Structure for MNPSMAIN.DAT..."});
    // The single index keys on mailbox then uid, so a message is found by both at once.
    t.push_back({"mailseen", "Messages of the mailbox already read",
                 {A("record"), S("mailbox", 120), S("uid", 100), DT("seenat"), S("outcome", 12)}, false,
                 {X("mailbox", "mailbox;uid")}});
    // One counter row per program-numbered table, read and moved on by ReserveRecordNumbers and
    // ResyncRecordNumbers; it has no secondary index.
    t.push_back({"nextnum", "Next number table", {A("record"), S("tablename", 10), I("lastno")}, true, {}});
    // X("record") is listed, but record is AutoInc, so indexBuilt leaves it unbuilt whatever
    // primaryOnRecord says; the same happens in source, spamchek, usercol, visit, maincol, salute
    // and smserror.
    t.push_back({"oimpsrce", "",
                 {A("record"), S("coname", 70), S("conname", 70), S("conemail", 100), S("hphone", 20)}, false,
                 {X("record"), X("coname")}});
    t.push_back({"prefer", "Preferences Data",
                 {A("record"), S("coname", 50), S("conumber", 15), S("coadd1", 50), S("coadd2", 50), S("coadd3", 50),
                  S("cotel1", 15), S("cotel2", 15), S("cofax", 15), S("cocontact", 50), S("coemail", 50),
                  S("cowebsite", 50), S("counsubemail", 50), B("srchuseor"), I("srchmethod"), S("lastbusiness", 40),
                  S("lastfestival", 40), S("lastco1", 40), S("lastco2", 40), B("inccontact", yes), B("reverse", no),
                  B("selectdata", no), B("clearprev", no), D("lastcondate2"), S("server", 50), S("username", 50),
                  secret(S("userpass", 50)), I("port", 110), I("smtpport", 25), S("phoneentry", 30),
                  S("mainemailto", 50), S("mainemailfrom", 50), I("maxbcc", 50), B("emailonebyone", yes),
                  I("smsgaterecno"), S("sysuserid", 10), secret(S("sysuserpass", 10)), S("vendorid", 10),
                  S("backfilename", 50), I("messwidth", 643), I("messheight", 449), M("outimplist"),
                  S("outimpfile", 50, QStringLiteral("OUTIMP.CSV")), S("impsrce", 10, QStringLiteral("OUTLOOK")),
                  I("impsoftware", 0), S("implocation", 50), M("prefixspam"), M("skipdomain"), I("pausecount", 30),
                  I("pausetime", 2)},
                 true, {}, 0, true, false, "Checking Table Structure for PREFER.DAT..."});
    t.push_back({"sgroup", "Search Group Table",
                 {I("record"), S("name", 50), S("company", 70), S("contact", 70), S("telephone", 15), S("fax", 15),
                  S("hphone", 15), S("sex", 10, QStringLiteral("All")), D("condate1"), D("condate2"),
                  S("remarks", 50), S("businesstype", 40), S("soccasion", 40), S("startco", 20), S("endco", 20),
                  S("area", 40), B("useor", no), B("extractdata", no), B("inccontact", no), B("reverse", no),
                  B("clearprev", no), I("srchmethod", 0), D("bdate1"), D("bdate2"), I("age1", 0),
                  upgradeDefault(I("age2", 150), 0), S("postcode", 5), S("source", 50),
                  S("bounced", 10, QStringLiteral("All"))},
                 true, {X("name")}, 0, false, false, "Checking Table Structure for SGROUP.DAT ...."});
    t.push_back({"sms", "",
                 {A("record"), S("smssubject", 50, QStringLiteral("New Subject")), M("smsmess"), M("smslog"),
                  DT("smsdate"), I("partsent"), I("parttotal"), DT("partdate"), S("partend", 10)},
                 true, {X("smsdate"), X("smssubject")}});
    t.push_back({"source", "Source Table", {A("record"), S("name", 50)}, false, {X("record"), X("name")}});
    t.push_back({"spamchek", "Spam check",
                 {A("record"), I("conrecno"), S("email1", 30), S("email2", 30), S("reason", 20), S("dupkey", 60)}, false,
                 {X("record"), X("conrecno")}});
    t.push_back({"town", "Town table", {I("record"), S("name", 20)}, true, {X("name")}});
    t.push_back({"usercol", "Main columns selected by user table",
                 {A("record"), I("userrecno"), S("fldname", 15), S("fldtitle", 30), S("fldalign", 1, QStringLiteral("L"))},
                 false, {X("record"), X("userrecno")}});
    // IsInUse checks conrecno here, as in groupdet, before treating a contact as unused.
    t.push_back({"visit", "Visit",
                 {A("record"), D("date"), I("conrecno"), S("place", 50), I("refercount", 0), F("refervalue", 0.0),
                  M("remarks"), I("refertype", 0), S("commtype", 10, QStringLiteral("Telephone")), DT("visitdatetime"),
                  S("refername", 50)},
                 false, {X("record"), X("date"), X("conrecno"), X("commtype")}});
    // One row for every message or label handed over (or refused): who, by which channel, of
    // which template or label format, when, the Message-ID and what became of it.
    t.push_back({"delivery", "Deliveries",
                 {A("record"), I("conrecno"), S("channel", 10), I("template", 0), S("format", 50), S("subject", 100),
                  S("address", 254), DT("sentat"), S("messageid", 250), S("outcome", 20), S("reply", 250)},
                 true, {X("conrecno"), X("messageid"), X("delivkey", "channel;template;format")}});
    // The marks of the current selection ("Sent" / "Printed" in the send dialog): a contact
    // the run of one channel and template (or label format) has dealt with.
    t.push_back({"sendmark", "Send marks",
                 {A("record"), I("conrecno"), S("channel", 10), I("template", 0), S("format", 50)},
                 true, {X("markkey", "channel;template;format;conrecno"), X("conrecno")}});

    // Seeded tables, in the order SeedTables makes them.
    t.push_back({"festival", "Festival Table", {I("record"), S("name", 40)}, true, {X("name")}, 20, false, true});
    // No record field, so hasRecord() is false and highestRecord() gives 0; its rows live under
    // the engine's row identifier.
    t.push_back({"fieldexp", "Field Export Table",
                 {S("fieldname", 20), S("fielddesc", 30), S("fieldtype", 10), I("fieldwidth"), B("toexport")}, false,
                 {}, 21, false, true});
    t.push_back({"maincol", "Main columns table",
                 {A("record"), S("tablename", 10), S("flddesc", 30), S("fldname", 15), S("fldtitle", 30),
                  S("fldalign", 1, QStringLiteral("L"))},
                 false, {X("record"), X("tablename")}, 40, false, true});
    // Same columns and indexes as mnmodcod, but seeded, with lastAutoInc 94 for a fresh table.
    t.push_back({"mdaccess", "Module Code Table", moduleFields, true, {X("modcode", "modcode;modcodesub"), X("proc")},
                 94, true, true, "Checking Table Structure for MDACCESS.DAT..."});
    t.push_back({"salute", "Salutation", {A("record"), S("name", 10)}, false, {X("record"), X("name")}, 21, false,
                 true});
    t.push_back({"smserror", "SMS Gateway Error Codes",
                 {A("record"), I("smsgaterecno"), S("errorcode", 10, QStringLiteral("New Code")),
                  S("errordesc", 100, QStringLiteral("New Description"))},
                 true, {X("record"), X("errorcode"), X("smsgaterecno", "smsgaterecno;errorcode")}, 134, false, true});
    // S() has no parameter for upperCase, so the field is built first and flagged before it goes
    // into smsgate.
    FieldDef code = S("code", 10, QStringLiteral("New Code"));
    code.upperCase = true;
    // record is Integer and primaryOnRecord false, so unlike the AutoInc tables its X("record")
    // index is built. loginurl and sendsmsurl default to the built-in gateway addresses.
    t.push_back({"smsgate", "SMS Gateway Table",
                 {I("record"), code, S("name", 50, QStringLiteral("New Name")), S("smsuserid", 15),
                  secret(S("smsuserpass", 15)), F("costpersms", 0.15), S("smsalias", 15), S("smsserver", 50),
                  S("smsgetcredit", 200), S("smswalias", 200), S("smswoalias", 200),
                  S("spacesep", 10, QStringLiteral("%20")),
                  S("loginurl", 100, SchemaDefinition::builtInLoginUrl()),
                  S("sendsmsurl", 100, SchemaDefinition::builtInSendUrl())},
                 false, {X("record"), X("code"), X("name")}, 2, false, true,
                 "Checking Table Structures for SMSGATE.DAT...."});
    return t;
}

} // namespace

QString SchemaDefinition::builtInLoginUrl() { return QStringLiteral("http://") + kGatewayHost + QStringLiteral("/openapi/login.php"); }
QString SchemaDefinition::builtInSendUrl() { return QStringLiteral("http://") + kGatewayHost + QStringLiteral("/openapi/sendmsg.php"); }

// Built on the first call; C++ makes that initialisation run once even if first calls race. The
// vector is never changed afterwards, so pointers into it stay valid.
const std::vector<TableDef>& SchemaDefinition::tables()
{
    static const std::vector<TableDef> all = buildTables();
    return all;
}

// Linear search by exact, case-sensitive name; nullptr for a name outside the schema, which
// highestRecord() in RecordNumbers turns into 0.
const TableDef* SchemaDefinition::table(const QString& name)
{
    for (const auto& t : tables()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

// Non-seeded tables, in definition order.
std::vector<const TableDef*> SchemaDefinition::createdTables()
{
    std::vector<const TableDef*> out;
    for (const auto& t : tables()) {
        if (!t.seeded)
            out.push_back(&t);
    }
    return out;
}

// Seeded tables, in definition order: those pushed last in buildTables().
std::vector<const TableDef*> SchemaDefinition::seededTables()
{
    std::vector<const TableDef*> out;
    for (const auto& t : tables()) {
        if (t.seeded)
            out.push_back(&t);
    }
    return out;
}

} // namespace zephra
