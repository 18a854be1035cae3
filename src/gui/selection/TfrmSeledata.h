#pragma once
#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace zephra {
class SelectionReview;
class TickTableModel;
} // namespace zephra

namespace zephra::gui {

// "Select Contact Data For Export / Listing": every company with its tick and, below, the
// contacts of the current company with theirs. A company's tick carries to all its contacts.
// "&Export" and "&List" run the commands registered for them and are disabled until then.
class TfrmSeledata : public QDialog {
    Q_OBJECT
public:
    using Command = std::function<void(QWidget* parent)>;
    // The export form and the contact-list report register themselves here.
    static void setExportCommand(Command command);
    static void setListCommand(Command command);

    explicit TfrmSeledata(QWidget* parent = nullptr);
    ~TfrmSeledata() override;

    void refreshCompanies();
    void exportData();
    void printList();

private:
    void showContactsOf(int row);

    std::unique_ptr<SelectionReview> m_review;
    TickTableModel* m_companies;
    TickTableModel* m_contacts;
    QTableView* m_companyGrid;
    QTableView* m_contactGrid;
    QPushButton* m_export;
    QPushButton* m_list;
    QLabel* m_status;
    int m_currentCompany = 0;
};

} // namespace zephra::gui
