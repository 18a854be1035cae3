#pragma once
#include "gui/contacts/BrowseForm.h"

namespace zephra::gui {

// "Manage Data For Meetings": every meeting in date order with its contact's name.
class TfrmVisitbrow : public BrowseForm {
    Q_OBJECT
public:
    // `defaultContact`: the contact a new meeting starts with (0: the first contact by name).
    explicit TfrmVisitbrow(int defaultContact = 0, QWidget* parent = nullptr);
    void reload(int locate = -1);

    void addMeeting();
    void changeMeeting();
    void displayMeeting();
    void deleteMeeting();

protected:
    void changeCurrent() override { changeMeeting(); }
    void deleteCurrent() override { deleteMeeting(); }

private:
    void openDetail(int mode);

    int m_defaultContact;
};

} // namespace zephra::gui
