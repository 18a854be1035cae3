#pragma once

class QWidget;

namespace zephra::gui {

class FrmMain;

// The import commands of the main window: the address-book import (300115), the import from
// other software (300120) and the 11K list import, whose menu item shows only when the setting "Features/Import11K" is true.
void WireImportCommands(FrmMain& main);
bool OpenAddressBookImport(QWidget* parent);
bool OpenOtherSoftwareImport(QWidget* parent);
bool Open11kImport(QWidget* parent);

} // namespace zephra::gui
