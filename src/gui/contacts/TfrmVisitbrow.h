#pragma once
#include <QDialog>

class QPushButton;
class QTableWidget;

namespace zephra::gui {

// "Manage Data For Meetings": every meeting in date order with its contact's name.
class TfrmVisitbrow : public QDialog {
    Q_OBJECT
public:
    // `defaultContact`: the contact a new meeting starts with (0: the first contact by name).
    explicit TfrmVisitbrow(int defaultContact = 0, QWidget* parent = nullptr);
    int currentRecord() const;
    void reload(int locate = -1);

    void addMeeting();
    void changeMeeting();
    void displayMeeting();
    void deleteMeeting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* addButton(const char* name, const QString& text, void (TfrmVisitbrow::*action)());
    void openDetail(int mode);
    QList<int> records() const;

    int m_defaultContact;
    QTableWidget* m_grid;
    bool m_firstShow = true;
};

} // namespace zephra::gui
