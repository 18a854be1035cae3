#pragma once
#include <QDialog>

class QTableWidget;

namespace zephra::gui {

// "Help Display for Contacts": every contact with its company, to pick one from. The pick
// replaces the shared look-up text with the contact's name, "[" and its record number.
class TfrmHelpform : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHelpform(QWidget* parent = nullptr);
    void select();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTableWidget* m_grid;
};

// Opens the look-up list on AppState's look-up text; true when a contact was chosen (the text
// then holds "name[record").
bool ShowContactLookup(QWidget* parent = nullptr);

} // namespace zephra::gui
