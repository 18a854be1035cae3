#pragma once

class QWidget;

namespace zephra::gui {

// The commands the main window runs for companies and contacts. Each checks module access
// first (a refusal changes nothing and returns false), opens its form modally and returns
// true when the main window should reload its list. They leave AppState as the main window
// reads it: dataChanged set by any save or delete (the window clears it after reloading),
// lastCompany / lastContact the record last saved (-1 when none) to locate the row again.
//
//   Code    Entry point                                   What it opens
//   100100  OpenCompanyBrowser(parent)                    "Manage Contact Data By Company"
//   200200  OpenQuickEntry(parent)                        contact form, quick entry, Adding
//   100101  OpenCompanyAdd(parent)                        company form, Adding
//   100102  OpenCompanyChange(parent, corecno)            company form, Changing, one row
//   100103  OpenCompanyDisplay(parent, corecno)           company form, Displaying, one row
//   200101  OpenContactAdd(parent, corecno)               contact form, Adding, for that company
//   200102  OpenContactChange(parent, conrecno)           contact form, Changing, one row
//   200103  OpenContactDisplay(parent, conrecno)          contact form, Displaying, one row
//   200104  DeleteContactRow(parent, conrecno[, code])    in-use check, "Confirm", delete
//           (the one contact delete: also checks `code` when given, after 200104; the contact's
//           special occasions and group memberships go with it)
//
// For 200102 to 200104 a row without a contact (conrecno <= 0) gives the message the main
// window shows for a company without contacts and opens nothing.
bool OpenCompanyBrowser(QWidget* parent);
bool OpenQuickEntry(QWidget* parent);
bool OpenCompanyAdd(QWidget* parent);
bool OpenCompanyChange(QWidget* parent, int corecno);
bool OpenCompanyDisplay(QWidget* parent, int corecno);
bool OpenContactAdd(QWidget* parent, int corecno);
bool OpenContactChange(QWidget* parent, int conrecno);
bool OpenContactDisplay(QWidget* parent, int conrecno);
bool DeleteContactRow(QWidget* parent, int conrecno, int secondCode = 0);

} // namespace zephra::gui
