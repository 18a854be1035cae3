#pragma once
#include "gui/contacts/DetailForm.h"
#include "gui/contacts/TextFieldSet.h"

class QCheckBox;
class QTabWidget;
class QTableWidget;
class QComboBox;

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;

namespace zephra::gui {

class DateField;
class LookupCombo;

// "Contact Data": the contact detail form, for the contacts of one company (normal entry) or
// in quick entry, where the company is chosen, or created on the way, in the form itself.
class TfrmCondet : public DetailForm {
    Q_OBJECT
public:
    TfrmCondet(Mode mode, bool quickEntry, QWidget* parent = nullptr);
    ~TfrmCondet() override;
    bool isQuickEntry() const { return m_quick; }
    // The company new contacts belong to (normal entry; the start value in quick entry).
    void setCompany(int corecno) { m_corecno = corecno; }

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;
    void applyDisplayMode() override;
    QString captionLead() const override;
    void showEvent(QShowEvent* event) override;

private:
    DateField* addDate(const char* name);
    QCheckBox* addCheck(const char* name, const QString& text);
    int companyOfRow() const;
    QString nameError() const;
    QString companyError() const;
    int addCompany(const QString& name);
    void fillOccasions(int record);
    void moveOccasion(QListWidgetItem* item, QListWidget* from, QListWidget* to);

    bool m_quick;
    bool m_gendersChecked = false;
    int m_corecno = 0;
    LookupCombo* m_company;
    QLabel* m_companyLabel;
    QCheckBox* m_allowDup;
    QLineEdit* m_name;
    LookupCombo* m_salute;
    QComboBox* m_sex;
    DateField* m_firstContact;
    DateField* m_birth;
    QCheckBox* m_recur;
    QCheckBox* m_procExp;
    QCheckBox* m_procLabel;
    QCheckBox* m_procEmail;
    QCheckBox* m_procSms;
    QLineEdit* m_email;
    LookupCombo* m_source;
    QPlainTextEdit* m_remarks;
    QLabel* m_tabExit;
    QListWidget* m_selected;
    QListWidget* m_available;
    QLabel* m_selectedLabel;
    QLabel* m_availableLabel;
    // The address came back undeliverable: shown in red, the E-mail box unticked; ticking it
    // sends to the address again.
    QLabel* m_bounce;
    void showBounce(const QVariantMap& row);
    // The History page: the contact's deliveries, newest first.
    QTabWidget* m_pages;
    QTableWidget* m_history;
    void fillHistory(int record);
    bool m_bounced = false;
    bool m_consentLoaded = true;
    TextFieldSet m_texts;
};

} // namespace zephra::gui
