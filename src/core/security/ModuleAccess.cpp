/*
 * Decides whether a user level may use a module code by looking the code up in the mnmodcod table,
 * split into its five-digit code and sub-code.
 */
#include "core/security/ModuleAccess.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Text.h"

namespace zephra {

void ModuleAccess::splitCode(int moduleCode, QString& code, QString& subCode)
{
    // For example, 123456 gives code "12345" and sub-code "6", and a code of five digits or fewer
    // gets an empty sub-code.
    const QString digits = QString::number(moduleCode);
    code = digits.left(5);
    subCode = digits.mid(5);
}

ModuleEntry ModuleAccess::lookup(int moduleCode)
{
    ModuleEntry entry;
    QString code, sub;
    splitCode(moduleCode, code, sub);
    // Codes may have been written blank-padded by older releases: compare without the padding.
    SqlQuery q(L("SELECT modaccess, moddesc FROM mnmodcod WHERE rtrim(modcode) = :c AND "
                 "rtrim(coalesce(modcodesub, '')) = :s ORDER BY record LIMIT 1"));
    q.bind(L(":c"), code).bind(L(":s"), sub).exec();
    // With no matching row, the entry keeps found false.
    if (!q.next())
        return entry;
    entry.found = true;
    entry.level = q.value(0).isNull() ? 0 : q.value(0).toInt();
    entry.name = q.value(1).toString().trimmed();
    return entry;
}

AccessDecision ModuleAccess::decide(int moduleCode, int userLevel)
{
    if (moduleCode == 0)
        return AccessDecision::LoginNeeded;
    const ModuleEntry entry = lookup(moduleCode);
    if (!entry.found)
        return AccessDecision::NotListed;
    // For example, a user of level 2 is Granted for a module of level 3, and gets LoginNeeded for
    // a module of level 1.
    return levelPermits(entry.level, userLevel) ? AccessDecision::Granted : AccessDecision::LoginNeeded;
}

QString ModuleAccess::notListedMessage(int moduleCode)
{
    return L("Module ") + QString::number(moduleCode) + L(" not in module access file");
}

} // namespace zephra
