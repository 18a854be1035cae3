#pragma once

namespace zephra::gui {

// The keyboard's Caps Lock and Num Lock lights, where the window system tells them.
class KeyboardIndicators {
public:
    // False when the state cannot be read (no X11 display, e.g. headless).
    static bool available();
    static bool capsLock();
    static bool numLock();
};

} // namespace zephra::gui
