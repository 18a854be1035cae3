#pragma once
#include <QDialog>
#include <QList>

class QPushButton;
class QTableView;

namespace zephra {
class DuplicateResultModel;
}

namespace zephra::gui {

// "Maintain Duplicate Check Results": the rows of spamchek grouped by reason and shared key,
// with the number of contacts per group (a header line before each group's rows); change,
// display, delete and merge the contacts. The lines are read a page at a time as they are shown.
class TfrmSpamfix : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSpamfix(QWidget* parent = nullptr);
    QTableView* grid() const { return m_grid; }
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

    QTableView* m_grid;
    DuplicateResultModel* m_model;
    QPushButton* m_change;
    QPushButton* m_display;
    QPushButton* m_merge;
    QPushButton* m_delete;
    QPushButton* m_close;
};

} // namespace zephra::gui
