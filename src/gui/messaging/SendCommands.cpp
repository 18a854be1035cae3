#include "gui/messaging/SendCommands.h"
#include "core/base/AppSettings.h"
#include "gui/messaging/TfrmMailsend.h"
#include "gui/messaging/TfrmSendsms.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/FrmMain.h"

namespace zephra::gui {

void WireSendCommands(FrmMain& main)
{
    FrmMain* w = &main;
    // "&Start" of the send dialog hands the chosen template to the sending form.
    TfrmSendsms::setStartHandler(&TfrmMailsend::open);
    QList<int> codes{TfrmSendsms::kEmailTag, TfrmSendsms::kLabelTag};
    if (AppSettings::smsEnabled())
        codes << TfrmSendsms::kSmsTag;
    for (int code : codes) {
        main.setCommand(code, [w, code] {
            if (!CheckModuleAccess(code))
                return;
            OpenSendDialog(w, code);
            w->applyDataChanges();
        });
    }
}

} // namespace zephra::gui
