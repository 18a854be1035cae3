#pragma once
#include <QString>

namespace zephra {

// What the working module list (mnmodcod) says about one six-digit module code.
struct ModuleEntry {
    bool found = false;
    int level = 9;     // a missing or empty level reads as 0 when the row exists
    QString name;      // the row's description, trimmed
};

enum class AccessDecision {
    Granted,      // the current user's level covers the module
    NotListed,    // the code is not in the working list: warn and go ahead
    LoginNeeded   // a user of a sufficient level has to log in
};

// The module access decision. A user of level L may use every module whose level is L or
// higher without logging in; a module of level M needs a login by a user of level M or lower.
class ModuleAccess {
public:
    // The five-digit code and the sub-code (the digits from the sixth on) of a module code.
    static void splitCode(int moduleCode, QString& code, QString& subCode);
    static ModuleEntry lookup(int moduleCode);
    static bool levelPermits(int moduleLevel, int userLevel) { return moduleLevel >= userLevel; }
    // Code 0 always needs a login (the plain "User Login").
    static AccessDecision decide(int moduleCode, int userLevel);
    static QString notListedMessage(int moduleCode);

    // The texts of the login: a wrong name or password (followed by the tries left) and a
    // user whose level does not permit the module.
    static QString loginNameText() { return QStringLiteral("Name is not valid. You have "); }
    static QString loginPasswordText() { return QStringLiteral("Password is not correct. You have "); }
    static QString notAllowedText() { return QStringLiteral("Access to this module not allowed"); }
};

} // namespace zephra
