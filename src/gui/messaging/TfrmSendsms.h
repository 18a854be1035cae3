#pragma once
#include "core/messaging/TemplateStore.h"
#include <QDialog>
#include <QList>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;

namespace zephra {
class RecipientListModel;
}

namespace zephra::gui {

// The send dialog: 1 choose the template (or the label format), 2 get the recipients, 3 send
// or print. The tag chooses the job: 800030 e-mail, 900030 SMS, 600025 mailing labels.
class TfrmSendsms : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEmailTag = 800030;
    static constexpr int kSmsTag = 900030;
    static constexpr int kLabelTag = 600025;
    static constexpr const char* kLabelTemplate = "repMail2.rtm";

    explicit TfrmSendsms(int tag, QWidget* parent = nullptr);
    ~TfrmSendsms() override;

    int tag() const { return m_tag; }
    bool isLabels() const { return m_tag == kLabelTag; }
    // The template the combo shows (0: none).
    int chosenTemplate() const;
    RecipientListModel* recipients() const { return m_model; }
    QString statusText() const;

    // The commands of the buttons.
    void manage();
    void selectRecipients();
    void start();
    void markSelected(bool processed);
    void reloadRecipients();
    // "Pre&view..." / "Send &Test..." (e-mail): the chosen template as the current contact
    // receives it, with the test address ready when `test` is set.
    void previewMessage(bool test);

    // What "&Start" runs for e-mail and SMS: the sending form of the tag, for the template
    // `record`, passing over contacts already sent to when `skipSent` is set.
    using StartHandler = std::function<void(QWidget* parent, int tag, int record, bool skipSent)>;
    static void setStartHandler(StartHandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadTemplates();
    void checkCombo();
    void printLabels();
    void setStatus(const QString& text);
    // "n contacts selected", and how many the chosen template (or label format) has reached.
    void showCounts();

    int m_tag;
    TemplateStore m_store;
    QList<int> m_templateRecords;
    QString m_defaultSubject;
    RecipientListModel* m_model;
    QComboBox* m_combo;
    QPushButton* m_manage;
    QRadioButton* m_individual;
    QRadioButton* m_advanced;
    QPushButton* m_select;
    QTableView* m_grid;
    QCheckBox* m_skip;
    QRadioButton* m_screen = nullptr;
    QRadioButton* m_printer = nullptr;
    QPushButton* m_start;
    QPushButton* m_preview = nullptr;
    QPushButton* m_try = nullptr;
    QPushButton* m_close;
    QLabel* m_status;
    QLabel* m_part;
    QMenu* m_popup;
};

// Opens the send dialog for a tag (the caller has made the module access check).
void OpenSendDialog(QWidget* parent, int tag);

} // namespace zephra::gui
