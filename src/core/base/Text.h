#pragma once
#include <QString>

namespace zephra {

// A QString from a UTF-8 literal: short enough for the long tables of literals.
inline QString L(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace zephra
