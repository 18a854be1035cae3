#pragma once
#include "core/selection/SearchCriteria.h"
#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace zephra {
class AdvancedSearch;
class SearchResultModel;
struct SearchOutcome;
} // namespace zephra

namespace zephra::gui {

class FieldMarker;
class LookupCombo;
class DateField;

// "Search/Export Data For Companies/Contacts": criteria on "Search  ", saved searches on
// "Groups  ", the company/contact pairs found on "Results  ". With a channel ("email", "sms",
// "label") it runs in return mode for the send dialog: the result is searched for that channel
// and the form closes with "Return".
class TfrmAdvsrch : public QDialog {
    Q_OBJECT
public:
    // `channel`: empty for the main window (export channel).
    explicit TfrmAdvsrch(const QString& channel = {}, QWidget* parent = nullptr);
    ~TfrmAdvsrch() override;

    bool isReturnMode() const { return !SearchCriteria::channelWord(m_channel).isEmpty(); }
    // The criteria and options as the controls show them, and the reverse.
    SearchCriteria criteria() const;
    void setCriteria(const SearchCriteria& criteria);

    // The commands of the buttons, for the keys and tests.
    void search();
    void resetAll();
    void nextPage();
    void loadGroup();
    void saveGroup();
    void changeGroup();
    void deleteGroup();
    void showCompany();
    void showContact();
    void exportList();
    // The saved search the groups grid stands on (0: none).
    int currentGroup() const;
    bool isSearching() const { return m_running; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSearchPage();
    QWidget* buildGroupsPage();
    QWidget* buildResultsPage();
    void reloadGroups(int locate = 0);
    void openGroupDetail(int mode);
    void setRunning(bool running);
    void onProgress(qint64 done, qint64 total, const QString& text);
    void checkAges(QWidget* left);
    void pageChanged(int index);
    void setLookupName(LookupCombo* combo, const QString& name, const char* word);
    int resultRow() const;

    QString m_channel;
    std::unique_ptr<AdvancedSearch> m_search;
    SearchResultModel* m_model = nullptr;
    bool m_running = false;
    bool m_firstShow = true;
    QStringList m_dropped; // lookup names of a loaded saved search that are gone

    QTabWidget* m_pages;
    QLineEdit* m_coname;
    QLineEdit* m_conname;
    QLineEdit* m_telephone;
    QLineEdit* m_fax;
    QLineEdit* m_hphone;
    QComboBox* m_sex;
    QComboBox* m_bounced;
    DateField* m_condate1;
    DateField* m_condate2;
    QLineEdit* m_postcode;
    DateField* m_bdate1;
    DateField* m_bdate2;
    QSpinBox* m_age1;
    QSpinBox* m_age2;
    QLineEdit* m_remarks;
    LookupCombo* m_business;
    LookupCombo* m_festival;
    LookupCombo* m_source;
    QLineEdit* m_co1;
    QLineEdit* m_co2;
    LookupCombo* m_area;
    QCheckBox* m_useOr;
    QCheckBox* m_incContact;
    QCheckBox* m_reverse;
    QCheckBox* m_selectData;
    QCheckBox* m_clearPrev;
    QRadioButton* m_within;
    QRadioButton* m_beginning;
    QPushButton* m_searchButton;
    QPushButton* m_resetButton;
    QTableWidget* m_groups;
    QTableView* m_results;
    QLabel* m_counts;
    QPushButton* m_company;
    QPushButton* m_contact;
    QPushButton* m_export;
    QPushButton* m_next;
    QPushButton* m_close;
    QPushButton* m_cancel;
    QLabel* m_status;
    QProgressBar* m_progress;
    FieldMarker* m_marker;
};

// The return mode's entry point for the send dialog: opens the search for the channel
// ("email", "sms" or "label"), with AppState::channel set while it is open, and returns the
// number of contacts selected when it closes.
int RunAdvancedSearchForChannel(QWidget* parent, const QString& channel);
// The main window's "&Search/Export Contacts": the access check 200300, then the form.
// Returns true when the form was opened.
bool OpenAdvancedSearch(QWidget* parent);

} // namespace zephra::gui
