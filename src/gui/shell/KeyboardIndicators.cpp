// Kept out of the unity build: the X11 headers define macros that clash with Qt's names.
#include "gui/shell/KeyboardIndicators.h"
#include <QGuiApplication>
#include <X11/XKBlib.h>

namespace zephra::gui {
namespace {

Display* x11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

unsigned indicatorState()
{
    Display* d = x11Display();
    unsigned state = 0;
    if (d)
        XkbGetIndicatorState(d, XkbUseCoreKbd, &state);
    return state;
}

} // namespace

bool KeyboardIndicators::available()
{
    return x11Display() != nullptr;
}

bool KeyboardIndicators::capsLock()
{
    return (indicatorState() & 0x01) != 0;
}

bool KeyboardIndicators::numLock()
{
    return (indicatorState() & 0x02) != 0;
}

} // namespace zephra::gui
