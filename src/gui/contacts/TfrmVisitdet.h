#pragma once
#include "gui/contacts/DetailForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace zephra::gui {

class DateField;

// "Data For Meetings": one meeting with a contact, found by name or picked from the contact
// look-up list (F2), and its referral data.
class TfrmVisitdet : public DetailForm {
    Q_OBJECT
public:
    explicit TfrmVisitdet(Mode mode, QWidget* parent = nullptr);
    // The contact a new meeting starts with.
    void setDefaultContact(int conrecno) { m_defaultContact = conrecno; }
    int contactRecord() const { return m_conrecno; }
    // Resolves the typed contact name as when the field is left; true when resolved.
    bool resolveContact();
    // F2 in the contact field.
    void lookUpContact();

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;
    void applyDisplayMode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void referTypeChosen(int type);
    void enableReferral(bool on);
    void setContact(int conrecno, const QString& name);
    void showCompany();
    QString contactError() const;
    QString amountError() const;

    int m_defaultContact = 0;
    int m_conrecno = 0;
    bool m_resolved = false;
    bool m_resolving = false;
    QString m_resolvedText;
    DateField* m_date;
    QLineEdit* m_contact;
    QLineEdit* m_company;
    QComboBox* m_commType;
    QLineEdit* m_place;
    DateField* m_when;
    QComboBox* m_referType;
    QLabel* m_referNameLabel;
    QLineEdit* m_referName;
    QLabel* m_countLabel;
    QSpinBox* m_count;
    QLabel* m_amountLabel;
    QLineEdit* m_amount;
    QPlainTextEdit* m_remarks;
};

} // namespace zephra::gui
