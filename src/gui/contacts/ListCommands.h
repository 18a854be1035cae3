#pragma once

class QWidget;

namespace zephra::gui {

// The main window's entry points for the classification lists and the meetings. Each checks
// module access first (a refusal opens nothing) and then opens its browse modally.
//
//   Code    Entry point                                   What it opens
//   400100  OpenClassificationList(parent, 400100)        "Manage Business Type Data"
//   500100  OpenClassificationList(parent, 500100)        "Manage Special Occasion Data"
//   500200  OpenClassificationList(parent, 500200)        "Manage Area Data"
//   500300  OpenClassificationList(parent, 500300)        "Manage Town Data"
//   500400  OpenClassificationList(parent, 500400)        "Manage Source Data"
//   500500  OpenClassificationList(parent, 500500)        "Manage Salutation Data"
//   500600  OpenClassificationList(parent, 500600)        "Manage Group Data" (with C&ontacts)
//   300005  OpenMeetings(parent)                          "Manage Data For Meetings"
//   300005  OpenMeetingsFor(parent, conrecno)             the same, new meetings start with that contact
//
// Search groups have no browse: the advanced search opens their detail form itself.
// Afterwards the main window reloads its register when AppState::dataChanged is set (a source
// or salutation renamed in its list rewrites the contacts' text) and then clears the flag.
void OpenClassificationList(QWidget* parent, int moduleCode);
void OpenMeetings(QWidget* parent);
// `conrecno`: the contact a new meeting starts with (the main window's current contact); 0 or a
// missing contact starts with the first contact by name.
void OpenMeetingsFor(QWidget* parent, int conrecno);

} // namespace zephra::gui
