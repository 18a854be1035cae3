#pragma once
#include "gui/contacts/DetailForm.h"
#include "gui/contacts/TextFieldSet.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace zephra::gui {

class LookupCombo;

// "Company Data": the company detail form with its Details and Others pages.
class TfrmCodet : public DetailForm {
    Q_OBJECT
public:
    explicit TfrmCodet(Mode mode, QWidget* parent = nullptr);
    // The name a new company starts with (the quick entry passes the name typed there).
    void setDefaultName(const QString& name) { m_defaultName = name; }
    // Close after the first save instead of continuing to add (also while the quick entry runs).
    void setCloseAfterSave(bool close) { m_closeAfterSave = close; }
    void nextPage();

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;
    void showFirstPage() override;
    void applyDisplayMode() override;
    bool closesAfterSave() const override;

private:
    QString nameError() const;
    void townLeft();
    void areaLeft();
    void pageShown(int index);

    QString m_defaultName;
    bool m_closeAfterSave = false;
    QTabWidget* m_pages;
    QLineEdit* m_name;
    QLineEdit* m_code;
    QLineEdit* m_postcode;
    QLineEdit* m_email;
    QLineEdit* m_for;
    QPlainTextEdit* m_remarks;
    LookupCombo* m_town;
    LookupCombo* m_area;
    QList<LookupCombo*> m_business;
    TextFieldSet m_texts;
    QPushButton* m_next;
};

} // namespace zephra::gui
