#pragma once
#include <QDialog>

class QPushButton;
class QTableWidget;

namespace zephra {
class KeysetListModel;
}

namespace zephra::gui {

class KeysetTableView;

// "Manage Contact Data By Company": the companies, and the contacts of the current company,
// with their add, change, display and delete actions and the change of a contact's company.
// The company list reads a page of names at a time, so it opens at once on any register.
class TfrmConbrow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConbrow(QWidget* parent = nullptr);
    int currentCompany() const;
    int currentContact() const;
    // Refills a grid and puts the current row on `locate` (when found) or keeps the row.
    void reloadCompanies(int locate = -1);
    void reloadContacts(int locate = -1);

    void addCompany();
    void changeCompany();
    void displayCompany();
    void deleteCompany();
    void addContact();
    void changeContact();
    void displayContact();
    void deleteContact();
    void changeContactCompany();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* addButton(const char* name, const QString& text, void (TfrmConbrow::*action)());
    static void locate(QTableWidget* grid, int record);
    void openCompanyForm(int mode);
    void openContactForm(int mode);

    KeysetListModel* m_companyModel;
    KeysetTableView* m_companies;
    QTableWidget* m_contacts;
    bool m_firstShow = true;
};

} // namespace zephra::gui
