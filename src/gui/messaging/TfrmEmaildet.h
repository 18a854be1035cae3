#pragma once
#include "core/messaging/TemplateStore.h"
#include "gui/contacts/DetailForm.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextBrowser;

namespace zephra::gui {

// "E-Mail Message" / "SMS Message": one message template, chosen by the module code it is
// opened with (800010/900010 Adding, 800015/900015 Changing, 800020/900020 Displaying with
// the record navigator, 800022/900022 Displaying one template for the sending form).
// An HTML e-mail body is shown as it will look beside its source.
class TfrmEmaildet : public DetailForm {
    Q_OBJECT
public:
    explicit TfrmEmaildet(int tag, QWidget* parent = nullptr);
    static Mode modeOfTag(int tag);
    int tag() const { return m_tag; }
    const TemplateStore& store() const { return m_store; }
    // The record of the template saved last in this opening (0 when none).
    int lastSaved() const { return m_lastSaved; }

    // F2: loads the message from a text or HTML file after the question.
    void loadFromFile();
    // "&File(s)": appends chosen files that the attachment text does not hold yet.
    void addFiles();
    void spellCheck();
    void nextPage();
    QString counterText() const;

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;
    void showFirstPage() override;
    void applyDisplayMode() override;
    void afterMove() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void done(int result) override;

private:
    void showTemplate(const MessageTemplate& t);
    void messageChanged();
    void updatePreview();
    QString subjectError() const;
    QString messageError() const;
    QString filesError() const;

    int m_tag;
    TemplateStore m_store;
    int m_lastSaved = 0;
    QTabWidget* m_pages;
    QLineEdit* m_date;
    QLineEdit* m_subject;
    QLabel* m_messageLabel;
    QPlainTextEdit* m_message;
    QTextBrowser* m_preview;
    QSplitter* m_split;
    bool m_splitMoved = false; // the user has placed the divider between source and preview
    void balancePreview();
    QListWidget* m_codes;
    QLabel* m_filesLabel = nullptr;
    QPlainTextEdit* m_files = nullptr;
    QPushButton* m_filesButton = nullptr;
    QLabel* m_max = nullptr;
    QLabel* m_counter = nullptr;
    QPlainTextEdit* m_log;
    QLabel* m_counts;
    QPushButton* m_spell;
    QPushButton* m_next;
    bool m_limiting = false;
};

} // namespace zephra::gui
