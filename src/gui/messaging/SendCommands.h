#pragma once

namespace zephra::gui {

class FrmMain;

// "Send E-Mail" (800030), "Print &Mailing Labels" (600025) and, with the setting
// "Features/Sms", "Send SMS" (900030): each opens the send dialog after the module access
// check of its code; the main window then shows what changed.
void WireSendCommands(FrmMain& main);

} // namespace zephra::gui
