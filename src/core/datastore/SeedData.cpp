/*
 * Builds the fixed starting rows of seven tables from static arrays and writes them into a new
 * data directory. festivalRows through smsgateRows each turn one array into a Rows set whose
 * values follow its column list. seededRows builds all seven sets once and keeps them; rowsFor
 * looks one up by table name. SeedTables creates each missing seeded table, fills it through
 * insertRows and sets its auto-increment floor, one transaction per table. The remaining functions
 * supply preference defaults, the entries OpenTables adds later, and the seven main-window columns
 * that AddDefaultUserColumns gives a new user.
 */
#include "core/datastore/SeedData.h"
#include "core/datastore/DataStore.h"
#include "core/base/Text.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/Transaction.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"

namespace zephra {
namespace {


// Each row carries its own record number instead of taking one from auto-increment, so the gaps in
// the numbering (nothing between 9 and 12, for example) are stored exactly as listed.
SeedData::Rows festivalRows()
{
    // The third member, the row list, starts empty and is filled below; every row pushed must list
    // its values in the same order as the column names given here.
    SeedData::Rows r{L("festival"), {L("record"), L("name")}, {}};
    const std::pair<int, const char*> data[] = {
        {5, "Hari Raya Puasa"}, {6, "Chinese New Year"}, {7, "Deepavali"}, {8, "Christmas"},
        {9, "New Year's Day"}, {12, "Wesak Day"}, {13, "Family Day"}, {14, "Gawai Festival"},
        {15, "Valentine's Day"}, {29, "Independence Day"}, {30, "Thaipusam"}, {31, "Territory Day"},
        {32, "Labour Day"}, {33, "Mooncake Festival"}, {35, "Hari Raya Haji"}, {36, "Easter"},
        {37, "Halloween"}, {40, "Boxing Day"}};
    // Each pair becomes a two-value row, record then name, matching the two columns above.
    for (const auto& [rec, name] : data)
        r.rows.push_back({rec, L(name)});
    return r;
}

// One fieldexp row: name, desc, type and width go to fieldname, fielddesc, fieldtype and
// fieldwidth, and on goes to toexport. The one date field ("D") has width 0.
struct ExportField { const char* name; const char* desc; const char* type; int width; bool on; };
// Only cnemail is marked for export at the start. The last three entries are the names
// laterExportFields returns, so a new directory already has them.
const ExportField kExportFields[] = {
    {"coname", "Company Name", "S", 50, false},           {"coadd1", "Company Address 1", "S", 50, false},
    {"coadd2", "Company Address 2", "S", 50, false},      {"coadd3", "Company Address 3", "S", 50, false},
    {"cotel1", "Company Telephone 1", "S", 15, false},    {"cotel2", "Company Telephone 2", "S", 15, false},
    {"cofax", "Company Facsimile", "S", 15, false},       {"coemail", "Company E-Mail Address", "S", 50, false},
    {"cowebsite", "Company Web Site", "S", 50, false},    {"cocontact", "Company Main Contact", "S", 50, false},
    {"copostcode", "Company Postcode", "S", 10, false},   {"cotown", "Company Town", "S", 20, false},
    {"businame", "Business Type", "S", 40, false},        {"cnname", "Contact Name", "S", 50, false},
    {"cnsalute", "Contact Salutation", "S", 10, false},   {"cnshtname", "Contact Short Name", "S", 20, false},
    {"cndesignat", "Contact Designation", "S", 50, false}, {"cnhphone", "Contact Handphone", "S", 15, false},
    {"cnemail", "Contact E-Mail Address", "S", 50, true}, {"cnbdate", "Contact Birthdate", "D", 0, false},
    {"cndphone", "Contact Direct Phone", "S", 15, false}, {"cndfax", "Contact Direct Fax", "S", 15, false},
    {"cnsource", "Contact Source", "S", 50, false}};

SeedData::Rows fieldexpRows()
{
    // Five columns, in the same order as the values built from each ExportField in the loop below.
    SeedData::Rows r{L("fieldexp"), {L("fieldname"), L("fielddesc"), L("fieldtype"), L("fieldwidth"), L("toexport")}, {}};
    for (const auto& f : kExportFields)
        r.rows.push_back({L(f.name), L(f.desc), L(f.type), f.width, f.on});
    return r;
}

// One maincol row; fldalign is not part of the entry because every row gets "L".
struct MainColumn { int record; const char* table; const char* desc; const char* name; const char* title; };
// Record numbers jump from 21 to 27. The desc text of record 21 and of records 27 to 34 is exactly
// the nine strings laterMainColumns returns, so a change to one of them must be made in both
// places.
const MainColumn kMainColumns[] = {
    {1, "Company", "Name", "coname", "Name"},
    {2, "Company", "Address 1", "add1", "Address 1"},
    {3, "Company", "Address 2", "add2", "Address 2"},
    {4, "Company", "Address 3", "add3", "Address 3"},
    {5, "Company", "Telephone 1", "tel1", "Telephone 1"},
    {6, "Company", "Telephone 2", "tel2", "Telephone 2"},
    {7, "Company", "Facsimile", "fax", "Facsimile"},
    {8, "Company", "E-mail address", "coemail", "E-mail Address"},
    {9, "Company", "Web site", "website", "Web Site"},
    {10, "Company", "Contact person", "cocontact", "Contact Person"},
    {11, "Company", "Postcode", "postcode", "Postcode"},
    {12, "Contact", "Name", "conname", "Name"},
    {13, "Contact", "Salutation", "salutation", "Salutation"},
    {14, "Contact", "Designation", "designate", "Designation"},
    {15, "Contact", "Birthdate", "bdate", "Birthdate"},
    {16, "Contact", "Sex", "sex", "Gender"},
    {17, "Contact", "Direct phone number", "dphone", "Direct Phone Number"},
    {18, "Contact", "Direct fax number", "dfax", "Direct Fax Number"},
    {19, "Contact", "Handphone", "hphone", "Handphone"},
    {20, "Contact", "E-mail address", "email", "E-mail Address"},
    {21, "Contact", "Source", "source", "Source"},
    {27, "Company", "Town", "town", "Town"},
    {28, "Company", "Area", "area", "Area"},
    {29, "Company", "Business type 1", "businesstype1", "Business Type 1"},
    {30, "Company", "Business type 2", "businesstype2", "Business Type 2"},
    {31, "Company", "Business type 3", "businesstype3", "Business Type 3"},
    {32, "Company", "Business type 4", "businesstype4", "Business Type 4"},
    {33, "Company", "Business type 5", "businesstype5", "Business Type 5"},
    {34, "Contact", "First contacted", "firstcontact", "First Contacted"}};

SeedData::Rows maincolRows()
{
    // Six columns; the loop supplies the sixth value, fldalign, as the constant "L" for every row.
    SeedData::Rows r{L("maincol"), {L("record"), L("tablename"), L("flddesc"), L("fldname"), L("fldtitle"), L("fldalign")}, {}};
    for (const auto& c : kMainColumns)
        r.rows.push_back({c.record, L(c.table), L(c.desc), L(c.name), L(c.title), L("L")});
    return r;
}

// One mdaccess row. contacts picks the modtype text and proc is stored as given; the access level
// is not an entry because every row gets the same value.
struct Module { int record; const char* code; const char* sub; const char* desc; bool contacts; bool proc; };
// Descriptions of sub-items start with three spaces; the spaces are part of the text.
const Module kModules[] = {
    {1, "10010", "0", "Manage contact data", false, true},
    {2, "10010", "1", "   Add company data", false, true},
    {3, "10010", "2", "   Change company data", false, true},
    {4, "10010", "3", "   Display company data", false, true},
    {5, "10010", "4", "   Delete company data", false, true},
    {6, "20010", "1", "   Add contact data", false, true},
    {7, "20010", "2", "   Change contact data", false, true},
    {8, "20010", "3", "   Display contact data", false, true},
    {9, "20010", "4", "   Delete contact data", false, true},
    {10, "20010", "5", "   Search contact data", false, true},
    {11, "30000", "5", "Manage data for meetings", true, true},
    {12, "30001", "0", "   Add data for meetings", true, true},
    {13, "30001", "5", "   Change data for meetings", true, true},
    {14, "30002", "0", "   Display data for meetings", true, true},
    {15, "30002", "5", "   Delete data for meetings", true, true},
    {16, "40010", "0", "Manage business type data", false, true},
    {17, "40010", "1", "   Add business type data", false, true},
    {18, "40010", "2", "   Change business type data", false, true},
    {19, "40010", "3", "   Delete business type data", false, true},
    {20, "50010", "0", "Manage special occasion data", false, true},
    {21, "50010", "1", "   Add special occasion data", false, true},
    {22, "50010", "2", "   Change special occasion data", false, true},
    {23, "50010", "3", "   Delete special occasion data", false, true},
    {24, "50020", "0", "Manage area data", false, true},
    {25, "50020", "1", "   Add area data", false, true},
    {26, "50020", "2", "   Change area data", false, true},
    {27, "50020", "3", "   Delete area data", false, true},
    {28, "50030", "0", "Manage town data", false, true},
    {29, "50030", "1", "   Add town data", false, true},
    {30, "50030", "2", "   Change town data", false, true},
    {31, "50030", "3", "   Delete town data", false, true},
    {32, "30010", "0", "Change preferences", false, true},
    {33, "60000", "0", "Print meeting analysis report", true, true},
    {34, "60000", "5", "Print referral provision analysis report", true, true},
    {35, "60001", "0", "Print referral receipt analysis report", true, true},
    {36, "60001", "5", "Print contact reminder report", true, true},
    {37, "60002", "0", "Print birthday list", true, true},
    {38, "70000", "5", "Load search group", false, true},
    {39, "70001", "0", "Save search group", false, true},
    {40, "70001", "5", "Change search group", false, true},
    {41, "70002", "0", "Delete search group", false, true},
    {42, "80000", "0", "Manage e-mail message", false, true},
    {43, "80000", "5", "   Add from e-mail message", false, true},
    {44, "80001", "0", "   Add e-mail message", false, true},
    {45, "80001", "5", "   Change e-mail message", false, true},
    {46, "80002", "0", "   Display e-mail message", false, true},
    {48, "80002", "5", "   Delete e-mail message", false, true},
    {50, "90000", "0", "Manage SMS message", true, false},
    {51, "90000", "5", "   Add from SMS message", true, false},
    {52, "90001", "0", "   Add SMS message", true, false},
    {53, "90001", "5", "   Change SMS message", true, false},
    {54, "90002", "0", "   Display SMS message", true, false},
    {56, "90002", "5", "   Delete SMS message", true, false},
    {58, "30030", "0", "Change supervisor's name and password", false, true},
    {59, "30040", "0", "Manage users' names and passwords", false, true},
    {60, "30050", "0", "Manage module access levels", false, true},
    {61, "99999", "0", "Access program", false, true},
    {62, "80003", "0", "   Send e-mail message", false, true},
    {63, "90003", "0", "   Send SMS message", true, false},
    {64, "90030", "0", "Backup data files", false, true},
    {65, "90040", "0", "Restore data files", false, true},
    {66, "20020", "0", "Quick entry of contacts", false, true},
    {67, "20030", "0", "Search/Export contacts data", true, true},
    {68, "20030", "5", "Export/List selected contacts", true, true},
    {71, "10011", "0", "   Delete company in main window", false, true},
    {72, "20011", "0", "   Delete contact in main window", false, true},
    {73, "30010", "5", "Change main window columns", false, true},
    {74, "50040", "0", "Manage source data", false, true},
    {75, "50040", "5", "   Add source data", false, true},
    {76, "50041", "0", "   Change source data", false, true},
    {77, "50041", "5", "   Delete source data", false, true},
    {78, "50050", "0", "Manage salutation data", false, true},
    {79, "50050", "5", "   Add salutation data", false, true},
    {80, "50051", "0", "   Change salutation data", false, true},
    {81, "50051", "5", "   Delete salutation data", false, true},
    {82, "30011", "5", "Import contacts from Outlook (Express)", true, true},
    {83, "50060", "0", "Manage group data", false, true},
    {84, "50060", "5", "   Add group data", false, true},
    {85, "50061", "0", "   Change group data", false, true},
    {86, "50061", "5", "   Delete group data", false, true},
    {87, "50062", "0", "   Manage contacts for groups", false, true},
    {88, "20011", "5", "   Change company name", false, true},
    {89, "20040", "0", "Perform duplicate checks", true, true},
    {93, "30012", "0", "Import contacts from other software", true, true},
    {94, "60002", "5", "Print mailing labels", true, true},
    {95, "90010", "0", "Manage SMS gateway data", true, false}};

// Gaps in the record numbers (47, 49, 55, 57 and others) are kept, because each row stores its
// record explicitly.
SeedData::Rows mdaccessRows()
{
    SeedData::Rows r{L("mdaccess"),
                     {L("record"), L("modcode"), L("modcodesub"), L("moddesc"), L("modaccess"), L("modtype"), L("proc")},
                     {}};
    // Every module starts at access level 9. modtype is "contacts" when the contacts flag is set
    // and "all" otherwise.
    for (const auto& m : kModules)
        r.rows.push_back({m.record, L(m.code), L(m.sub), L(m.desc), 9, m.contacts ? L("contacts") : L("all"), m.proc});
    return r;
}

SeedData::Rows saluteRows()
{
    SeedData::Rows r{L("salute"), {L("record"), L("name")}, {}};
    const std::pair<int, const char*> data[] = {{1, "Mr."},   {2, "Ms."},    {3, "Mrs."},   {4, "Madam"}, {5, "Encik"},
                                                {6, "Cik"},   {7, "Puan"},   {8, "Dr."},    {9, "Ir."},   {10, "Sir"},
                                                {11, "Dato"}, {12, "Datin"}, {13, "Ar."},   {14, "The"},  {19, "<none>"}};
    for (const auto& [rec, name] : data)
        r.rows.push_back({rec, L(name)});
    return r;
}

SeedData::Rows smserrorRows()
{
    SeedData::Rows r{L("smserror"), {L("record"), L("smsgaterecno"), L("errorcode"), L("errordesc")}, {}};
    // gate is stored in smsgaterecno and matches the record numbers of the smsgate rows built
    // below (1 and 2). Codes are text because some of them are words rather than numbers.
    struct E { int rec; int gate; const char* code; const char* desc; };
    // The same code can mean different things on different gateways: "400" appears for gateway 2
    // and for gateway 1 with different descriptions, so a lookup needs both the gateway and the
    // code.
    const E data[] = {{115, 2, "200", "Message sent to queue successfully"},
                      {116, 2, "400", "Missing parameter or invalid field type"},
                      {117, 2, "401", "Invalid user name and/or password"},
                      {118, 2, "402", "Insufficient credit"},
                      {119, 2, "CCRF", "Check credit function failed"},
                      {120, 2, "DBERR", "Insert log failed"},
                      {121, 2, "MQLF", "Get message link failed"},
                      {122, 2, "UPDF", "Update credit function failed"},
                      {129, 1, "300", "Success"},
                      {130, 1, "400", "Undefined error"},
                      {131, 1, "410", "Missing parameter or field"},
                      {132, 1, "420", "Invalid username and/or password"},
                      {133, 1, "430", "Invalid access (User does not have stop accessibility to that service)"},
                      {134, 1, "500", "Insufficient credit balance"}};
    for (const auto& e : data)
        r.rows.push_back({e.rec, e.gate, L(e.code), L(e.desc)});
    return r;
}

SeedData::Rows smsgateRows()
{
    // Fourteen columns; each of the three rows below must supply exactly fourteen values in this
    // order.
    SeedData::Rows r{L("smsgate"),
                     {L("record"), L("code"), L("name"), L("smsuserid"), L("smsuserpass"), L("costpersms"), L("smsalias"),
                      L("smsserver"), L("smsgetcredit"), L("smswalias"), L("smswoalias"), L("spacesep"), L("loginurl"),
                      L("sendsmsurl")},
                     {}};
    // A default-constructed QVariant is null, so these positions are bound as SQL NULL. insertRows
    // also skips encrypting them.
    const QVariant null;
    // All three gateways get the same two built-in URLs, the ones that are also the column
    // defaults in the schema.
    const QString login = SchemaDefinition::builtInLoginUrl();
    const QString send = SchemaDefinition::builtInSendUrl();
    // The gateway accounts supplied with the product are settings, not part of the program.
    const QString znapsId = AppSettings::value(L("SmsGateways/ZnapsUserId"), L("zephra")).toString();
    const QString znapsPass = AppSettings::value(L("SmsGateways/ZnapsPassword"), L("zc0ntacts1")).toString();
    const QString lvlId = AppSettings::value(L("SmsGateways/LevelOneUserId"), L("zephracont")).toString();
    const QString lvlPass = AppSettings::value(L("SmsGateways/LevelOnePassword"), L("lv1pw")).toString();
    // The bracketed words such as [smsuserid] and [text] are stored literally as placeholders in
    // the path templates. The two send templates differ only in the trailing sendname parameter.
    r.rows.push_back({1, L("ZNAPS"), L("Z-Naps Mobile Sdn Bhd"), znapsId, znapsPass, 0.15, null,
                      L("znaps.example.net"),
                      L("/appserv/smsc_credit.php?username=[smsuserid]&password=[smsuserpass]"),
                      L("/appserv/smsc.php?username=[smsuserid]&password=[smsuserpass]&text=[text]&phoneno=[hphone]&service=0&sendname=[sendname]"),
                      L("/appserv/smsc.php?username=[smsuserid]&password=[smsuserpass]&text=[text]&phoneno=[hphone]&service=0"),
                      L("%20"), login, send});
    // This gateway has no credit-check template (null), and its two send templates are identical.
    r.rows.push_back({2, L("LVL1"), L("Level One Communications Sdn Bhd"), lvlId, lvlPass, 0.18, null,
                      L("levelone.example.net"), null,
                      L("/smsblast.asp?user=[smsuserid]&pass=[smsuserpass]&type=0&to=[hphone]&text=[text]"),
                      L("/smsblast.asp?user=[smsuserid]&pass=[smsuserpass]&type=0&to=[hphone]&text=[text]"),
                      L("%20"), login, send});
    // The third gateway starts with no credentials, server or templates; only its cost, separator
    // and the two built-in URLs are set.
    r.rows.push_back({3, L("INFOBLAST"), L("Infoblast - Telekom Gateway"), null, null, 0.12, null, null, null, null,
                      null, L("%20"), login, send});
    return r;
}

// Prepares one parameterised INSERT and executes it once per row. For festival the text is INSERT
// INTO festival (record, name) VALUES (:p0, :p1), with names quoted the way the store's dialect
// quotes them. Placeholder i always binds value i of the row.
void insertRows(DataStore& store, const SeedData::Rows& rows, const TableDef& def)
{
    const Dialect& d = store.dialect();
    QStringList cols, params;
    for (int i = 0; i < rows.columns.size(); ++i) {
        cols << d.quote(rows.columns.at(i));
        params << QStringLiteral(":p%1").arg(i);
    }
    SqlQuery q(store.db(), QStringLiteral("INSERT INTO ") + d.quote(rows.table) + QStringLiteral(" (") +
                               cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                               params.join(QStringLiteral(", ")) + QLatin1Char(')'));
    for (const QVariantList& row : rows.rows) {
        for (int i = 0; i < row.size(); ++i) {
            QVariant v = row.at(i);
            // The schema definition decides whether a column is secret. A column the definition
            // does not know returns null here, and its value is bound unchanged.
            const FieldDef* f = def.field(rows.columns.at(i));
            // Secret columns are encrypted before they are bound, so the store never receives
            // those values in plain text. Null values stay NULL instead of being encrypted as
            // text.
            if (f && f->secret && !v.isNull())
                v = SecretBox::encrypt(v.toString());
            q.bind(QStringLiteral(":p%1").arg(i), v);
        }
        q.exec();
    }
}

} // namespace

// The function-local static is built on the first call, and C++ runs that initialisation only once
// even when threads race to it. Later calls return the same rows, so settings changed afterwards
// do not alter the gateway credentials.
const std::vector<SeedData::Rows>& SeedData::seededRows()
{
    static const std::vector<Rows> all{festivalRows(), fieldexpRows(), maincolRows(), mdaccessRows(),
                                       saluteRows(),   smserrorRows(), smsgateRows()};
    return all;
}

// A linear, case-sensitive match on the table name. The pointer refers into the static cache and
// stays valid for the life of the program; nullptr means the table has no seed rows.
const SeedData::Rows* SeedData::rowsFor(const QString& table)
{
    for (const auto& r : seededRows()) {
        if (r.table == table)
            return &r;
    }
    return nullptr;
}

// These must equal fieldname values in kExportFields; they are its last three entries.
QStringList SeedData::laterExportFields()
{
    return {L("cndphone"), L("cndfax"), L("cnsource")};
}

// These are flddesc values, not fldname values: record 21 ("Source") and records 27 to 34 of
// kMainColumns.
QStringList SeedData::laterMainColumns()
{
    return {L("Source"),          L("Town"),            L("Area"),
            L("Business type 1"), L("Business type 2"), L("Business type 3"),
            L("Business type 4"), L("Business type 5"), L("First contacted")};
}

QString SeedData::defaultImportList()
{
    // Twelve lines separated by CRLF, with no CRLF after the last one, each ending in the literal
    // suffix "(X)".
    return L("Title(X)\r\nFirst Name(X)\r\nMiddle Name(X)\r\nLast Name(X)\r\nMobile(X)\r\nE-mail Address(X)\r\n"
             "Job Title(X)\r\nCompany(X)\r\nStreet(X)\r\nZip Code(X)\r\nBusiness Phone(X)\r\nBusiness Fax(X)");
}

QString SeedData::defaultPrefixSpam()
{
    // Unlike the import list, this list and the skip-domain list end with a trailing CRLF after
    // the last entry.
    return L("info\r\nwebmaster\r\nsupport\r\nsales\r\n");
}

QString SeedData::defaultSkipDomains()
{
    return L("gmail.com\r\nyahoo.com\r\nhotmail.com\r\noutlook.com\r\n");
}

const std::vector<QStringList>& SeedData::defaultUserColumns()
{
    // Each entry is fldname, fldtitle and fldalign at indexes 0, 1 and 2; AddDefaultUserColumns
    // reads those three indexes and nothing else.
    static const std::vector<QStringList> cols{{L("coname"), L("Company"), L("L")},
                                               {L("conname"), L("Contact"), L("L")},
                                               {L("hphone"), L("H/Phone"), L("L")},
                                               {L("tel1"), L("Telephone 1"), L("L")},
                                               {L("tel2"), L("Telephone 2"), L("L")},
                                               {L("fax"), L("Fax"), L("L")},
                                               {L("email"), L("Contact E-Mail Address"), L("L")}};
    return cols;
}

// Works through the tables in SchemaDefinition's seeded order. A table that already exists is
// skipped whole, so its rows are never compared with or topped up from the seed data here.
void SeedTables(DataStore& store)
{
    QSqlDatabase db = store.db();
    for (const TableDef* def : SchemaDefinition::seededTables()) {
        // The transaction is opened before the existence check, so creating the table, inserting
        // its rows and setting its floor are committed together for each table.
        Transaction tx(db);
        if (store.dialect().tableExists(db, def->name))
            continue;
        CreateTableFromDefinition(store, *def);
        // A seeded table with no Rows set is created empty.
        if (const SeedData::Rows* rows = SeedData::rowsFor(def->name))
            insertRows(store, *rows, *def);
        // Runs after the explicit record numbers are written, and sets the floor from the
        // definition's lastAutoInc rather than from the rows.
        store.dialect().setAutoIncFloor(db, *def, def->lastAutoInc);
        // Reached only for a table created on this pass; a skipped table leaves the loop through
        // continue before this commit.
        tx.commit();
    }
}

// The statement is prepared once and rebound for each of the seven entries, and all seven inserts
// share one commit. Nothing here checks whether the user already has these columns.
void AddDefaultUserColumns(DataStore& store, int userRecord)
{
    SqlQuery q(store.db(), QStringLiteral("INSERT INTO usercol (userrecno, fldname, fldtitle, fldalign) "
                                          "VALUES (:u, :n, :t, :a)"));
    Transaction tx(store.db());
    for (const QStringList& c : SeedData::defaultUserColumns()) {
        q.bind(QStringLiteral(":u"), userRecord);
        q.bind(QStringLiteral(":n"), c.at(0));
        q.bind(QStringLiteral(":t"), c.at(1));
        q.bind(QStringLiteral(":a"), c.at(2));
        q.exec();
    }
    tx.commit();
}

} // namespace zephra
