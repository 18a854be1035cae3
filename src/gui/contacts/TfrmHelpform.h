#pragma once
#include <QDialog>

namespace zephra {
class KeysetListModel;
}

namespace zephra::gui {

class KeysetTableView;

// "Help Display for Contacts": every contact with its company, to pick one from. The pick
// replaces the shared look-up text with the contact's name, "[" and its record number.
// The list opens on the look-up text and reads the contacts a page at a time as it scrolls;
// typing a name jumps to it anywhere in the list.
class TfrmHelpform : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHelpform(QWidget* parent = nullptr);
    void select();
    KeysetListModel* model() const { return m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    KeysetTableView* m_grid;
    KeysetListModel* m_model;
    bool m_firstShow = true;
};

// Opens the look-up list on AppState's look-up text; true when a contact was chosen (the text
// then holds "name[record").
bool ShowContactLookup(QWidget* parent = nullptr);

} // namespace zephra::gui
