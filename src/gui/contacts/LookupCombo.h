#pragma once
#include <QComboBox>
#include <functional>

namespace zephra::gui {

// A combo over the names of a lookup table that stores the chosen row's record number.
// When the field is left with a name the list does not hold, it asks the add question (when
// it has one): Yes adds the name, No rejects the text and keeps focus in the combo. Without a
// question unknown names are rejected silently.
// A list that grows with the register (the company names) is never loaded whole: the combo
// holds one page of names from the typed text on, refreshed as the user types, and resolves
// a name or a record through the table's index.
class LookupCombo : public QComboBox {
    Q_OBJECT
public:
    using Adder = std::function<int(const QString& name)>; // record of the new row, 0 on failure

    LookupCombo(const QString& table, QWidget* parent = nullptr);
    const QString& table() const { return m_table; }
    void setUpperCase(bool upper) { m_upper = upper; }
    void setAddQuestion(const QString& question, bool yesIsDefault = false);
    void setAdder(Adder adder) { m_adder = std::move(adder); }
    void setMaxLength(int width);
    // Refills the list from the table, keeping the text.
    void reload();
    bool isPaged() const { return m_paged; }
    // Record of the row named exactly like the text; 0 when the text is empty or unknown.
    int record() const;
    // Shows the row with this record (an unknown record shows an empty text).
    void setRecord(int record);
    // The record of the row the list stands on (the one last shown or picked).
    int listRecord() const { return m_listRecord; }
    // Resolves the text as when the field is left. Returns false when it was rejected.
    bool resolve();
    bool isResolved() const;
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

Q_SIGNALS:
    // The field was left and its text resolved (or rejected).
    void left(bool accepted);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void showPopup() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillItems(const QString& text);
    bool holdsRecord(int record) const;

    QString m_table;
    bool m_paged = false;
    QString m_question;
    bool m_yesDefault = false;
    bool m_upper = false;
    bool m_readOnly = false;
    bool m_resolving = false;
    int m_listRecord = 0;
    QString m_accepted;
    Adder m_adder;
};

// Makes any combo read-only: no drop-down button, no editing, no focus by mouse.
void SetComboReadOnly(QComboBox* combo, bool readOnly);

} // namespace zephra::gui
