#pragma once
#include <QDialog>
#include <QElapsedTimer>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zephra {
class GroupContactModel;
}

namespace zephra::gui {

class KeysetTableView;
class LookupCombo;

// "Manage Contacts In Groups": every contact with a tick for the members of one group. Each
// tick is written through at once, so there is nothing to save or cancel.
class TfrmAssign : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAssign(int grprecno, QWidget* parent = nullptr);
    GroupContactModel* model() const { return m_model; }
    int group() const;
    // Refills the list for the group the combo shows.
    void fill();
    void selectAll();
    void deselectAll();
    void searchInOtherGroups();
    void assignToAllGroups();
    void unassignFromAllGroups();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setAll(bool select);
    void allGroups(bool assign);
    void updateCount(int count);
    void startProgress(int maximum);
    void stopProgress();
    int currentRow() const;

    GroupContactModel* m_model;
    LookupCombo* m_group;
    QLabel* m_count;
    KeysetTableView* m_grid;
    QProgressBar* m_progress;
    QPushButton* m_selectAll;
    QPushButton* m_deselectAll;
    QElapsedTimer m_lastKey; // the last key typed into the grid's search
    bool m_firstShow = true;
};

} // namespace zephra::gui
