#pragma once
#include <QDialog>
#include <QList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zephra {
class DbError;
}

namespace zephra::gui {

class FieldMarker;

// The base of the detail forms: one row edited in Adding, Changing or Displaying mode.
// It owns the caption with its count, continuous adding, the Save/Cancel buttons, the keys
// (Enter moves on, Escape closes), field marking and the record navigator of Displaying mode.
// A form builds its controls into body(), calls finishForm(), and implements the hooks.
class DetailForm : public QDialog {
    Q_OBJECT
public:
    enum Mode { Adding = 1, Changing = 2, Displaying = 3 };

    DetailForm(Mode mode, const QString& entityWords, QWidget* parent = nullptr);
    Mode mode() const { return m_mode; }
    int count() const { return m_count; }
    FieldMarker* marker() const { return m_marker; }
    // The row shown in Changing and Displaying mode, and the rows the navigator moves over
    // (the navigator appears in Displaying mode unless the single-record flag is set).
    void setRecords(const QList<int>& records, int current);
    void setRecord(int record) { setRecords({}, record); }
    int currentRecord() const { return m_record; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    static QString modeWord(Mode mode);
    // The caption; `afterSave` gives the continuous-adding form of the count.
    QString caption(bool afterSave) const;

protected:
    QVBoxLayout* body() const { return m_body; }
    // A caption label whose mnemonic moves to `buddy`.
    static QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent);
    QHBoxLayout* buttonRow() const { return m_buttons; }
    // Call once the controls are built: keys, marking and the tab order of the buttons.
    void finishForm();
    void setCountTextAfterSave(const QString& text) { m_countAfterSave = text; }
    void setCurrentRecord(int record) { m_record = record; }

    virtual void newRecord() = 0;
    virtual void loadRecord(int record) = 0;
    // Saves the row. Returns false when nothing was saved (the reason is already shown);
    // throws DbError when writing failed.
    virtual bool storeRecord() = 0;
    virtual void focusFirst() = 0;
    virtual void showFirstPage() {}
    virtual void applyDisplayMode();
    virtual QString captionLead() const { return modeWord(m_mode); }
    virtual bool closesAfterSave() const { return m_mode == Changing; }
    virtual void reportSaveFailure(const DbError& error);
    virtual void afterMove() {}

    void showEvent(QShowEvent* event) override;

public:
    void done(int result) override;
    void save();
    void moveTo(int index);

private:
    Mode m_mode;
    QString m_entity;
    QString m_countAfterSave = QStringLiteral(" (Count: ");
    int m_count = 1;
    int m_record = 0;
    QList<int> m_records;
    bool m_firstShow = true;
    FieldMarker* m_marker;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    QWidget* m_navigator;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace zephra::gui
