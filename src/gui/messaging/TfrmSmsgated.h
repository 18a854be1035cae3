#pragma once
#include "core/messaging/SmsGatewayStore.h"
#include "gui/contacts/DetailForm.h"

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zephra::gui {

// "SMS Gateway Details": one SMS gateway in Adding (tag 900105), Changing (900110) or
// Displaying (900115) mode, with a private copy of its error codes that is written back
// together with the gateway on Save. The stored password is never shown: its two fields
// stay empty with a notice, and leaving them so keeps it.
class TfrmSmsgated : public DetailForm {
    Q_OBJECT
public:
    explicit TfrmSmsgated(int tag, QWidget* parent = nullptr);
    static Mode modeOfTag(int tag);
    static QString storedNotice() { return QStringLiteral("(stored - type to change)"); }
    int lastSaved() const { return m_lastSaved; }
    const QList<SmsErrorCode>& errorCodes() const { return m_codes; }

    void addCode();
    void changeCode();
    void deleteCode();

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;
    void applyDisplayMode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addField(QGridLayout* grid, int row, const QString& label, const char* name, const char* field,
                        bool bold, QWidget* parent);
    void fillCodes(int current = 0);
    void openCode(Mode mode);
    void resetPasswords(bool stored);
    bool passwordTouched() const;
    QString passwordProblem() const;
    QString verifyProblem() const;

    QLineEdit* m_code;
    QLineEdit* m_name;
    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_pass;
    QLineEdit* m_verify;
    QLineEdit* m_cost;
    QLineEdit* m_alias;
    QLineEdit* m_spaces;
    QLineEdit* m_credit;
    QLineEdit* m_withAlias;
    QLineEdit* m_withoutAlias;
    QLabel* m_notice;
    QTableWidget* m_grid;
    QPushButton* m_addCode;
    QPushButton* m_changeCode;
    QPushButton* m_deleteCode;
    QList<SmsErrorCode> m_codes;
    SmsGateway m_loaded;
    int m_nextNew = -1;
    int m_lastSaved = 0;
    bool m_passStored = false;
    bool m_passEdited = false;
};

} // namespace zephra::gui
