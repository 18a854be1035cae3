#pragma once
#include "gui/contacts/BrowseForm.h"

namespace zephra::gui {

// "Manage SMS Gateway Data": the SMS gateways by code, with their detail form in Adding
// (tag 900105), Changing (900110) and Displaying (900115) mode. The gateway the preferences
// use cannot be deleted.
class TfrmSmsgateb : public BrowseForm {
    Q_OBJECT
public:
    explicit TfrmSmsgateb(QWidget* parent = nullptr);
    void reload(int locate = -1);

    void addRow();
    void changeRow();
    void displayRow();
    void deleteRow();

protected:
    void changeCurrent() override { changeRow(); }
    void deleteCurrent() override { deleteRow(); }

private:
    void openDetail(int tag);
};

} // namespace zephra::gui
