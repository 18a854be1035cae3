#pragma once
#include "gui/contacts/BrowseForm.h"

namespace zephra {
class KeysetListModel;
}

namespace zephra::gui {

class KeysetTableView;

// "Manage Data For Meetings": every meeting in date order (those without a date first) with
// its contact's name. The list reads a page at a time, so it opens at once on any register.
class TfrmVisitbrow : public BrowseForm {
    Q_OBJECT
public:
    // `defaultContact`: the contact a new meeting starts with (0: the first contact by name).
    explicit TfrmVisitbrow(int defaultContact = 0, QWidget* parent = nullptr);
    // Reads the list again around `locate` (the current meeting when -1); a meeting gone
    // leaves the current row on the one that followed it.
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
    KeysetListModel* m_model;
    KeysetTableView* m_list;
};

} // namespace zephra::gui
