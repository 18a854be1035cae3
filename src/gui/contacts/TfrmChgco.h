#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zephra::gui {

class FieldMarker;
class LookupCombo;

// "Change Company Name For Contact": moves one contact to another company once the user
// has typed YES.
class TfrmChgco : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChgco(int contactRecord, QWidget* parent = nullptr);
    void change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateChange();

    int m_contact;
    LookupCombo* m_newCompany;
    QLineEdit* m_confirm;
    QPushButton* m_change;
    FieldMarker* m_marker;
};

} // namespace zephra::gui
