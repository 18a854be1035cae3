#pragma once
#include <QDialog>
#include <QList>

class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace zephra::gui {

// "Maintain Duplicate Check Results": the rows of spamchek grouped by reason and shared key,
// with the number of contacts per group; change, display, delete and merge the contacts.
class TfrmSpamfix : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSpamfix(QWidget* parent = nullptr);
    QTreeView* grid() const { return m_grid; }
    // Reads the rows again, keeping the current contact when it is still listed.
    void fill();
    // Makes the contact's row current (and the only one selected); false when not listed.
    bool selectContact(int conrecno, bool addToSelection = false);
    int currentContact() const;

    void changeContact();
    void displayContact();
    void deleteContact();
    void mergeContacts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<int> selectedContacts() const;

    QTreeView* m_grid;
    QStandardItemModel* m_model;
    QPushButton* m_change;
    QPushButton* m_display;
    QPushButton* m_merge;
    QPushButton* m_delete;
    QPushButton* m_close;
};

} // namespace zephra::gui
