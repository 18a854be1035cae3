/*
 * Binds each of five report command codes to a handler that opens the report options dialog for
 * that code, only when module access is granted.
 */
#include "gui/reports/ReportMenuCommands.h"
#include "gui/reports/TfrmReports.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/FrmMain.h"

namespace zephra::gui {

void WireReportsCommands(FrmMain& main)
{
    FrmMain* w = &main;
    for (int code : {600000, 600005, 600010, 600015, 600020})
        main.setCommand(code, [w, code] {
            if (CheckModuleAccess(code))
                OpenReportOptions(w, code);
        });
}

} // namespace zephra::gui
