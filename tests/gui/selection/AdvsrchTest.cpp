/*
 * Tests the advanced search dialog TfrmAdvsrch on SelectionFixture's data. It covers defaults and
 * Enter order on opening, searches and the selected flags they write, Reset and field checks,
 * return mode for a channel, saved search groups (save, change, load, delete), a lookup value that
 * no longer exists, options stored on close, the export review, menu wiring and cancelling a
 * running search. Modal children are answered through SetModalHandler. onDetail installs the
 * handler that names and saves the search-group detail form, so it is called before each saveGroup
 * or changeGroup. Results are read from column 1 of the results model and from the contact,
 * company, sgroup and prefer tables.
 */
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/TfrmBusidet.h"
#include "gui/contacts/DateField.h"
#include "gui/selection/SelectionFixture.h"
#include "gui/selection/TfrmAdvsrch.h"
#include "gui/selection/TfrmSeledata.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/FrmMain.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
QStringList advResultNames(TfrmAdvsrch& form)
{
    // Reads the model, not the cells, so the order reflects any sorting.
    auto* grid = form.findChild<QTableView*>("grdResults");
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, 1).data().toString();
    return out;
}

void advSelectGroup(TfrmAdvsrch& form, const QString& name)
{
    auto* grid = form.findChild<QTableWidget*>("grdSgroup");
    // Matches the exact text in column 0. A missing name is recorded as a failure, and the test
    // goes on.
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0)->text() == name) {
            grid->setCurrentCell(r, 0);
            return;
        }
    }
    ADD_FAILURE() << "no saved search " << name.toStdString();
}
} // namespace

class Advsrch : public SelectionFixture {
protected:
    // Runs the next search-group detail form: names the row and saves it.
    void onDetail(const QString& name)
    {
        // The name is captured by value and the handler replaces any earlier one. Its result is
        // whatever save() left on the form.
        SetModalHandler([name, this](QDialog& dlg) {
            auto* form = qobject_cast<TfrmBusidet*>(&dlg);
            EXPECT_NE(form, nullptr);
            if (!form)
                return int(QDialog::Rejected);
            // Kept so tests can check the detail form's caption after the handler has run.
            detailCaption = form->windowTitle();
            form->show();
            Child<QLineEdit>(*form, "edtName")->setText(name);
            form->save();
            return form->result();
        });
    }
    QString detailCaption;
};

TEST_F(Advsrch, OpensWithItsPagesAndDefaultsAndRendersEachPage)
{
    bool opened = false;
    // All checks run inside the handler, because the dialog exists only while OpenAdvancedSearch
    // runs. opened proves the handler was reached.
    SetModalHandler([&](QDialog& dlg) {
        opened = true;
        auto& form = static_cast<TfrmAdvsrch&>(dlg);
        EXPECT_TRUE(ShowActive(form));
        EXPECT_EQ(form.windowTitle(), "Search/Export Data For Companies/Contacts");
        auto* pages = Child<QTabWidget>(form, "pagAdvsrch");
        EXPECT_EQ(pages->tabText(0), "Search  ");
        EXPECT_EQ(pages->tabText(1), "Groups  ");
        EXPECT_EQ(pages->tabText(2), "Results  ");
        // The opening defaults, 150 and OR, differ from the values Reset sets (99, OR off).
        EXPECT_EQ(Child<QSpinBox>(form, "spnAge2")->value(), 150);
        EXPECT_TRUE(Child<QCheckBox>(form, "chkUseOr")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(form, "chkReverse")->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(form, "rdoBeginning")->isChecked());
        EXPECT_EQ(Child<QLabel>(form, "lblNoemail")->text(), "There are 0 contacts with no e-mail addresses.");
        EXPECT_TRUE(Child<QLineEdit>(form, "edtConame")->hasFocus());
        // Enter walks the criteria in order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "edtConname");
        for (int i = 0; i < 3; ++i) {
            // Three shots, one per page, with Next between them.
            form.grab().save(shot(QStringLiteral("advsrch-page%1").arg(i)));
            form.nextPage();
        }
        form.reject();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(OpenAdvancedSearch(nullptr));
    EXPECT_TRUE(opened);
}

TEST_F(Advsrch, SearchByTypingShowsResultsAndCounts)
{
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    TypeInto(Child<QLineEdit>(form, "edtConame"), "beta");
    QTest::mouseClick(Child<QPushButton>(form, "cmdSearch"), Qt::LeftButton);
    // After a search the Results page, index 2, is shown.
    EXPECT_EQ(Child<QTabWidget>(form, "pagAdvsrch")->currentIndex(), 2);
    EXPECT_EQ(advResultNames(form), QStringList({"Dan Ong", "Lim, \"Cathy\"", "Zoë Ng"}));
    EXPECT_EQ(Child<QLabel>(form, "lblNoemail")->text(), "No E-mail Addresses: 1, No Handphones: 3. Total Contacts: 3.");
    EXPECT_EQ(selectedContacts(), QList<int>({3, 4, 5}));
    // The company of the matched contacts is marked too, and the data changed flag is set.
    EXPECT_EQ(ints("SELECT record FROM company WHERE selected = TRUE"), QList<int>({2}));
    EXPECT_TRUE(AppState::instance().dataChanged);
    form.grab().save(shot("advsrch-results"));
    // A click on a header sorts by that column.
    auto* grid = Child<QTableView>(form, "grdResults");
    grid->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(advResultNames(form), QStringList({"Zoë Ng", "Lim, \"Cathy\"", "Dan Ong"}));
}

TEST_F(Advsrch, ResetAllAndAgeMarks)
{
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    Child<QLineEdit>(form, "edtConame")->setText("x");
    Child<QCheckBox>(form, "chkReverse")->setChecked(true);
    Child<DateField>(form, "datBdate1")->setText("01/02/2000");
    QTest::mouseClick(Child<QPushButton>(form, "cmdReset"), Qt::LeftButton);
    const SearchCriteria c = form.criteria();
    // Reset gives these values, which differ from the defaults the form opens with.
    EXPECT_EQ(c.age1, 0);
    EXPECT_EQ(c.age2, 99);
    EXPECT_EQ(c.company, "");
    EXPECT_FALSE(c.useOr);
    EXPECT_FALSE(c.reverse);
    EXPECT_TRUE(c.incContact && c.extract && c.clearPrev);
    EXPECT_EQ(c.method, SearchCriteria::FromBeginning);
    EXPECT_FALSE(c.bdate1.isValid());

    auto* age1 = Child<QSpinBox>(form, "spnAge1");
    auto* age2 = Child<QSpinBox>(form, "spnAge2");
    auto* search = Child<QPushButton>(form, "cmdSearch");
    age1->setFocus();
    age1->setValue(50);
    age2->setValue(10);
    // Leaving age1 with 50 above 10 marks it and disables Search.
    Leave(age1);
    EXPECT_FALSE(search->isEnabled());
    EXPECT_EQ(age1->toolTip(), "Starting age cannot be larger than ending age");
    age2->setValue(60);
    // With 60 the range is valid again, and leaving age2 enables Search.
    Leave(age2);
    EXPECT_TRUE(search->isEnabled());
    // A date that is not a date is refused where it is typed and never reaches the search: it
    // stays in the field to be corrected, and Search waits for that.
    auto* d = Child<DateField>(form, "datCondate1");
    d->setFocus();
    // February has no 31st, so the field warns and keeps the text, and the criteria hold no date.
    d->setText("31/02/2026");
    Leave(d);
    EXPECT_EQ(boxes.last(), "warning: '31/02/2026' is not a valid date");
    EXPECT_EQ(d->text(), "31/02/2026");
    EXPECT_FALSE(form.criteria().condate1.isValid());
    d->setFocus();
    d->clear();
    Leave(d);
    // An empty date is allowed and Search comes back.
    EXPECT_TRUE(d->isEmpty());
    EXPECT_TRUE(search->isEnabled());
}

TEST_F(Advsrch, ReturnModeSearchesForItsChannel)
{
    struct Case {
        const char* channel;
        const char* caption;
        QList<int> selected;
    };
    // Contact 1 is no longer flagged for labels, which is why the label case below has no 1 while
    // the e-mail case has.
    SqlQuery("UPDATE contact SET proclabel = FALSE WHERE record = 1").exec();
    const Case cases[] = {
        {"email", "Search/Export Data For Companies/Contacts (E-Mail)", {1, 3, 4, 5}},
        {"label", "Search/Export Data For Companies/Contacts (Labels)", {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Captures c by reference; that is valid because the handler runs during
        // RunAdvancedSearchForChannel inside the same pass of the loop.
        SetModalHandler([&](QDialog& dlg) {
            auto& form = static_cast<TfrmAdvsrch&>(dlg);
            EXPECT_TRUE(ShowActive(form));
            EXPECT_EQ(form.windowTitle(), c.caption);
            EXPECT_EQ(AppState::instance().channel, c.channel);
            EXPECT_EQ(Child<QPushButton>(form, "cmdClose")->text(), "Return");
            EXPECT_FALSE(Child<QPushButton>(form, "cmdCompany")->isVisibleTo(&form));
            EXPECT_FALSE(Child<QPushButton>(form, "cmdExport")->isVisibleTo(&form));
            form.search();
            form.grab().save(shot(QStringLiteral("advsrch-return-%1").arg(c.channel)));
            QTest::mouseClick(Child<QPushButton>(form, "cmdClose"), Qt::LeftButton);
            return form.result();
        });
        // The count returned equals the number of contacts selected, and the channel is cleared
        // afterwards.
        EXPECT_EQ(RunAdvancedSearchForChannel(nullptr, c.channel), c.selected.size());
        EXPECT_EQ(selectedContacts(), c.selected) << c.channel;
        EXPECT_EQ(AppState::instance().channel, "");
    }
}

TEST_F(Advsrch, SavedSearchRoundTrip)
{
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    SearchCriteria c = SearchCriteria::afterReset();
    c.company = "Alpha";
    c.business = "BIZ";
    c.condate1 = QDate(2020, 1, 1);
    c.condate2 = QDate(2020, 12, 31);
    c.method = SearchCriteria::WithinFields;
    c.useOr = true;
    c.bounced = "Yes";
    form.setCriteria(c);
    onDetail("Customers");
    form.saveGroup();
    EXPECT_EQ(detailCaption, "Adding Search Group Data (Count: 1)");
    EXPECT_EQ(AppState::instance().listName, "N/A");
    // WithinFields is stored as srchmethod 0, and age2 99 comes from the Reset values.
    EXPECT_EQ(ints("SELECT count(*) FROM sgroup WHERE name = 'Customers' AND company = 'Alpha' AND "
                   "businesstype = 'BIZ' AND srchmethod = 0 AND age2 = 99 AND useor = TRUE AND bounced = 'Yes'"),
              QList<int>({1}));

    // Change answered No: renamed, criteria kept.
    SearchCriteria other = SearchCriteria::defaults();
    other.company = "Beta";
    other.bounced = "No";
    form.setCriteria(other);
    advSelectGroup(form, "Customers");
    // Answering No changes only the name; the stored criteria keep Alpha and Yes.
    boxes.queueAnswer(QMessageBox::No);
    onDetail("Renamed");
    form.changeGroup();
    EXPECT_TRUE(boxes.messages().contains("confirm: Replace existing search criteria as well as search group name?"));
    EXPECT_EQ(ints("SELECT count(*) FROM sgroup WHERE name = 'Renamed' AND company = 'Alpha' AND bounced = 'Yes'"),
              QList<int>({1}));

    // Change answered Yes with the dates empty: new criteria, the stored dates stay.
    advSelectGroup(form, "Renamed");
    // Answering Yes stores the new criteria. The new criteria come from defaults and have no
    // dates, yet the stored dates stay.
    boxes.queueAnswer(QMessageBox::Yes);
    onDetail("Renamed");
    form.changeGroup();
    EXPECT_EQ(ints("SELECT count(*) FROM sgroup WHERE company = 'Beta' AND condate1 IS NOT NULL"), QList<int>({1}));

    // Load copies every stored value back and shows the "Search  " page.
    form.setCriteria(SearchCriteria::afterReset());
    Child<QTabWidget>(form, "pagAdvsrch")->setCurrentIndex(1);
    advSelectGroup(form, "Renamed");
    QTest::mouseClick(Child<QPushButton>(form, "cmdLoad"), Qt::LeftButton);
    // Load switches from the Groups page back to the Search page, index 0.
    EXPECT_EQ(Child<QTabWidget>(form, "pagAdvsrch")->currentIndex(), 0);
    const SearchCriteria loaded = form.criteria();
    EXPECT_EQ(loaded.company, "Beta");
    EXPECT_EQ(loaded.bounced, "No");
    EXPECT_EQ(loaded.condate1, QDate(2020, 1, 1));
    EXPECT_EQ(loaded.condate2, QDate(2020, 12, 31));
    // 150 comes from the defaults that the stored criteria were built on.
    EXPECT_EQ(loaded.age2, 150);
    EXPECT_TRUE(loaded.useOr);

    // Delete asks first.
    boxes.queueAnswer(QMessageBox::Yes);
    form.deleteGroup();
    EXPECT_TRUE(boxes.last().startsWith("confirm: Are you sure you want to delete this search group?"));
    // The last saved group is gone, so none remain.
    EXPECT_EQ(ints("SELECT count(*) FROM sgroup"), QList<int>({0}));
}

TEST_F(Advsrch, AStoredLookupThatIsGoneLoadsEmptyAndIsReported)
{
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    SearchCriteria c = SearchCriteria::defaults();
    c.area = "NORTH";
    form.setCriteria(c);
    onDetail("North");
    form.saveGroup();
    // Renaming area row 901 leaves the stored "NORTH" pointing at nothing.
    SqlQuery("UPDATE area SET name = 'NORTH EAST' WHERE record = 901").exec();
    advSelectGroup(form, "North");
    form.loadGroup();
    EXPECT_EQ(Child<LookupCombo>(form, "cboArea")->currentText(), "");
    boxes.clear();
    form.search();
    ASSERT_FALSE(boxes.messages().isEmpty());
    // The first message names the missing area value.
    EXPECT_TRUE(boxes.messages().first().contains("Area \"NORTH\"")) << boxes.messages().first().toStdString();
    // Searched without it: every contact.
    EXPECT_EQ(selectedContacts(), QList<int>({1, 2, 3, 4, 5}));
}

TEST_F(Advsrch, OptionsAreWrittenToThePreferencesOnClose)
{
    {
        TfrmAdvsrch form;
        ASSERT_TRUE(ShowActive(form));
        SearchCriteria c = SearchCriteria::defaults();
        c.useOr = false;
        c.business = "BIZ";
        c.startCo = "Al";
        c.method = SearchCriteria::WithinFields;
        form.setCriteria(c);
        // Closing the form writes the current options to prefer.
        form.reject();
    }
    EXPECT_EQ(ints("SELECT count(*) FROM prefer WHERE srchuseor = FALSE AND srchmethod = 0 AND "
                   "lastbusiness = 'BIZ' AND lastco1 = 'Al' AND selectdata = TRUE"),
              QList<int>({1}));
    // The next opening starts from the defaults again.
    TfrmAdvsrch again;
    // A new form does not take the stored options back; it starts from the defaults.
    EXPECT_TRUE(again.criteria().useOr);
}

TEST_F(Advsrch, ExportListOpensTheReviewForASelectedRow)
{
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    form.search();
    bool reviewed = false;
    SetModalHandler([&](QDialog& dlg) {
        // Any dialog is rejected; the test only records whether it was the review form.
        reviewed = qobject_cast<TfrmSeledata*>(&dlg) != nullptr;
        return int(QDialog::Rejected);
    });
    form.exportList();
    EXPECT_TRUE(reviewed);
}

TEST_F(Advsrch, MenuAndToolButtonOpenTheSearch)
{
    FrmMain main;
    WireCommands(main);
    QStringList opened;
    SetModalHandler([&](QDialog& dlg) {
        opened << dlg.objectName();
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(main.action("mnuSearch")->isEnabled());
    main.action("mnuSearch")->trigger();
    auto* tool = main.findChild<QAction*>("tlbSearch");
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isEnabled());
    tool->trigger();
    // Both the menu item and the tool button open the same dialog, one for each trigger.
    EXPECT_EQ(opened, QStringList({"TfrmAdvsrch", "TfrmAdvsrch"}));
}

TEST_F(Advsrch, EnterWalksTheCriteriaInOrder)
{
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    QStringList walked;
    // Presses Return 29 times from the first field: the 26 named criteria, then 3 more.
    for (int i = 0; i < 29; ++i) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        // A combo's edit line stands for its combo.
        QWidget* named = w->objectName().isEmpty() && w->parentWidget() ? w->parentWidget() : w;
        walked << named->objectName();
        QTest::keyClick(w, Qt::Key_Return);
    }
    const QStringList expected{"edtConame",   "edtConname",  "edtTelephone", "edtFax",      "edtHphone",
                               "cboSex", "cboBounced", "datCondate1", "datCondate2",  "edtPostcode", "datBdate1",
                               "datBdate2",   "spnAge1",     "spnAge2",      "edtRemarks",  "cboBusiness",
                               "cboFestival", "cboSource",   "edtCo1",       "edtCo2",      "cboArea",
                               "chkUseOr",    "chkInccontact", "chkReverse", "chkSelectdata", "chkClearprev"};
    EXPECT_EQ(walked.mid(0, expected.size()), expected);
    // After the criteria, Return goes to the search method choice, then Search, then Reset.
    EXPECT_EQ(walked.mid(expected.size()).join(","), "rdoWithin,cmdSearch,cmdReset") << walked.join(",").toStdString();
}

TEST_F(Advsrch, CancelOnTheStatusBarLeavesTheSelectionAsItWas)
{
    // Contact 2 starts selected and processed, so a cancelled search must leave exactly that.
    SqlQuery("UPDATE contact SET selected = TRUE, processed = TRUE WHERE record = 2").exec();
    TfrmAdvsrch form;
    ASSERT_TRUE(ShowActive(form));
    auto* cancel = Child<QPushButton>(form, "cmdCancelSearch");
    EXPECT_FALSE(cancel->isVisible());
    bool wasVisible = false;
    // A zero timer fires while search() is running, because search processes events. It checks
    // that Cancel is shown and then clicks it.
    QTimer::singleShot(0, &form, [&] {
        wasVisible = cancel->isVisible() && form.isSearching();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    form.search();
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(form.isSearching());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(Child<QLabel>(form, "lblStatus")->text(), "Search cancelled; the selection is as it was.");
    // Cancelling restores the earlier flags, so only record 2 is marked.
    EXPECT_EQ(ints("SELECT record FROM contact WHERE selected = TRUE OR processed = TRUE"), QList<int>({2}));
    EXPECT_TRUE(Child<QPushButton>(form, "cmdClose")->isEnabled());
}
