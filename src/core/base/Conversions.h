#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

namespace zephra {

// Number, text and date conversions shared by every module. All are pure and never throw.
QString IifStr(bool condition, const QString& whenTrue, const QString& whenFalse);
int IifInt(bool condition, int whenTrue, int whenFalse);
double StrToAmount(const QString& text);
int StrToWhole(const QString& text);
bool IsAllDigits(const QString& text);
QString StripCommas(const QString& text);
QString PadLeft(const QString& text, int length, const QString& fill);
QString PadRight(const QString& text, int length, const QString& fill);
QString ZeroPad(int value, int width);
QString RightStr(const QString& text, int n);
void SplitText(const QString& text, const QString& delimiter, QStringList& target);
int IndexOfText(const QStringList& items, const QString& text, int start = 0);
QString SqlDate(const QDate& date);
QDate FirstOfMonth(const QDate& date);
// mode 0: the normal rounding (see the .cpp); mode 1: nearest, halves to even.
double RoundAmount(double value, int decimals, int mode = 0);
bool QuotedFileExists(const QString& path);
bool IsDriveNotReady(const QString& path);

// Process-wide display formats.
inline QString DateFormat() { return QStringLiteral("dd/MM/yyyy"); }
inline QString TimeFormat() { return QStringLiteral("hh:mm"); }

} // namespace zephra
