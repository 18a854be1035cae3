#pragma once
#include <QString>

namespace zephra {

bool IsValidEmail(const QString& text);
bool IsValidEmailChars(const QString& text);
// local part and domain of an address; without "@" the domain is empty.
void SplitEmail(const QString& text, QString& local, QString& domain);

} // namespace zephra
