#pragma once
#include "core/messaging/SmsGatewayStore.h"
#include "gui/contacts/DetailForm.h"

class QLineEdit;

namespace zephra::gui {

// "SMS Gateway Error Codes": one error code of a gateway, edited in the gateway form's
// private copy of its codes (stored only when the gateway is saved). Adding appends codes
// that have not been stored yet, numbered from `nextNewRecord` on; Changing edits the code
// at `index`.
class TfrmSmserrd : public DetailForm {
    Q_OBJECT
public:
    TfrmSmserrd(Mode mode, QList<SmsErrorCode>& codes, int& nextNewRecord, int index, QWidget* parent = nullptr);
    static Mode modeOfTag(int tag) { return tag == 900205 ? Changing : Adding; }

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;

private:
    QList<SmsErrorCode>& m_codes;
    int& m_nextNew;
    int m_index;
    QLineEdit* m_code;
    QLineEdit* m_desc;
};

} // namespace zephra::gui
