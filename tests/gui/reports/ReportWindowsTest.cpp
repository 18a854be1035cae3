/*
 * Drives the report preview window, the template designer and the report print commands through
 * their widgets, then checks the pages, files and messages that result. Templates come either from
 * the built-in set via loadBuiltIn or from a test data directory filled by
 * WriteMissingReportTemplates. Every report is run with the rows from sumlistRows and the title
 * from listParams. Preview tests call generate and inspect state from inside the page hook, which
 * runs while pages are still being produced; generate returns only when generation has ended.
 * MessageRecorder keeps each message the code under test emits and can queue answers to
 * confirmations, so tests compare exact message text.
 */
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportTemplates.h"
#include "core/reports/TemplateXml.h"
#include "gui/reports/FrmMyprevue.h"
#include "gui/reports/PpDesigner.h"
#include "gui/reports/ReportCommands.h"
#include "gui/reports/ReportDesignCanvas.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include "support/WindowShots.h"
#include "gui/shell/FileChooser.h"
#include <QApplication>
#include <QPrinterInfo>
#include <QFileInfo>
#include <QProcess>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::reports;

namespace {

// Parses a built-in template by file name. A parse failure is recorded as a test failure together
// with the parser's error, but the template is still returned, so the calling test carries on.
ReportTemplate loadBuiltIn(const char* file)
{
    ReportTemplate tpl;
    QString error;
    EXPECT_TRUE(TemplateXml::read(ReportTemplates::builtIn(QString::fromUtf8(file)), tpl, &error)) << error.toStdString();
    return tpl;
}

// Builds three contact rows per company, so companies = 2 gives 6 rows named "Company 1 Sdn Bhd"
// and "Company 2 Sdn Bhd". The PDF test later looks for the second of these names. Within a
// company, phone numbers differ only by the row index 0 to 2.
QList<QVariantMap> sumlistRows(int companies)
{
    QList<QVariantMap> rows;
    for (int c = 0; c < companies; ++c)
        for (int i = 0; i < 3; ++i)
            rows << QVariantMap{{QStringLiteral("coname"), QStringLiteral("Company %1 Sdn Bhd").arg(c + 1)},
                                {QStringLiteral("cocontact"), QStringLiteral("Mr Tan")},
                                {QStringLiteral("businame"), QStringLiteral("Retail")},
                                {QStringLiteral("cnsalute"), QStringLiteral("Ms")},
                                {QStringLiteral("cnname"), QStringLiteral("Contact %1-%2").arg(c + 1).arg(i + 1)},
                                {QStringLiteral("cndesignat"), QStringLiteral("Manager")},
                                {QStringLiteral("cnhphone"), QStringLiteral("012-345 678%1").arg(i)}};
    return rows;
}

ReportParams listParams()
{
    ReportParams p;
    // The title contains colons, which ReportPdfName leaves out when it builds a file name from
    // it; see the expected "Business Type All, Special Occasion All.pdf" below.
    p.title = QStringLiteral("Summary Contact List For Business Type: All, Special Occasion: All");
    p.companyName = QStringLiteral("Harbor Trading Sdn Bhd");
    return p;
}

// Pictures of the windows for a look by eye, under the build directory.
void shot(QWidget& w, const char* name)
{
    EXPECT_TRUE(test::SaveShot(w, QString::fromUtf8(name)));
}

// A key as the user types it: to the control that has the focus.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // An ASSERT in a void helper returns only from the helper. A missing focus is recorded as a
    // failure, but the calling test goes on.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
}

} // namespace

TEST(PreviewWindow, ShowsTheFirstPageWhileTheRestGenerateAndCanBeCancelled)
{
    FrmMyprevue preview;
    preview.show();
    bool checked = false;
    // The hook receives a zero-based page index, so page == 0 is the moment the first page exists
    // while the others are still being made.
    preview.setPageHook([&](int page) {
        if (page == 0) { // busy: fields off, Cancel, and page 1 already on screen
            EXPECT_TRUE(preview.isBusy());
            EXPECT_EQ(preview.closeButton()->text(), "Cancel");
            EXPECT_FALSE(preview.pageField()->isEnabled());
            EXPECT_FALSE(preview.zoomField()->isEnabled());
            EXPECT_EQ(preview.viewer()->pageCount(), 1);
            EXPECT_EQ(preview.pageField()->text(), "1");
            checked = true;
        }
        // Cancel at index 2 stops after three pages, which is why pages.size() is 3 and cancelled
        // is set below. The 200 companies give 600 rows, so generation is still running when the
        // hook fires.
        if (page == 2)
            preview.closeButton()->click(); // Cancel stops the generation, the window stays
    });
    preview.generate(loadBuiltIn("repSList.rtm"), sumlistRows(200), listParams());
    EXPECT_TRUE(checked);
    EXPECT_TRUE(preview.document().cancelled);
    EXPECT_EQ(preview.document().pages.size(), 3);
    EXPECT_TRUE(preview.isVisible());
    EXPECT_FALSE(preview.isBusy());
    EXPECT_EQ(preview.closeButton()->text(), "Close");
    EXPECT_TRUE(preview.pageField()->isEnabled());

    // Esc while generating closes the window once the engine has stopped.
    FrmMyprevue second;
    second.show();
    second.setPageHook([&](int page) {
        // Esc at index 1 leaves two pages. Unlike Cancel, it closes the window, which the
        // isVisible check confirms once generate has returned.
        if (page == 1)
            QTest::keyClick(second.viewer(), Qt::Key_Escape);
    });
    second.generate(loadBuiltIn("repSList.rtm"), sumlistRows(200), listParams());
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(second.document().pages.size(), 2);
}

TEST(PreviewWindow, PagingZoomKeysAndWheel)
{
    FrmMyprevue preview;
    preview.resize(900, 800);
    preview.show();
    // The window must be active so that keys sent by typeKey reach the control that has the focus
    // inside it.
    QApplication::setActiveWindow(&preview);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    preview.generate(loadBuiltIn("repSList.rtm"), sumlistRows(40), listParams());
    // 40 companies give 120 rows. At least three pages are needed so that Ctrl+PageUp from the
    // last page lands somewhere other than the first page.
    const int pages = preview.viewer()->pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_TRUE(preview.action(QStringLiteral("Page Width"))->isChecked());
    EXPECT_FALSE(preview.action(QStringLiteral("Search"))->isVisible());
    shot(preview, "preview");

    // The page has the focus: the first Down scrolls it, and Space closes nothing.
    EXPECT_EQ(QApplication::focusWidget(), preview.viewer());
    QScrollBar* v = preview.viewer()->verticalScrollBar();
    v->setValue(0);
    typeKey(Qt::Key_Down);
    // From 0, one Down moves the vertical scroll bar by exactly one scrollStep.
    EXPECT_EQ(v->value(), preview.viewer()->scrollStep());
    typeKey(Qt::Key_Space);
    EXPECT_TRUE(preview.isVisible());

    // The page field shows 1-based numbers while viewer()->page() is zero-based. Ctrl+End followed
    // by Ctrl+PageUp therefore leaves the viewer at pages - 2, one page before the last.
    typeKey(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.pageField()->text(), QString::number(pages));
    typeKey(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(preview.viewer()->page(), pages - 2);
    typeKey(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(preview.pageField()->text(), "1");
    // Typing "2" and Return goes to zero-based page 1. Ctrl+PageDown sent to the field then moves
    // on to page 2.
    preview.pageField()->setText(QStringLiteral("2"));
    QTest::keyClick(preview.pageField(), Qt::Key_Return);
    EXPECT_EQ(preview.viewer()->page(), 1);
    QTest::keyClick(preview.pageField(), Qt::Key_PageDown, Qt::ControlModifier); // keys work in the fields too
    EXPECT_EQ(preview.viewer()->page(), 2);

    // A bare number typed as the zoom is applied, shown again with " %" appended, and clears every
    // preset zoom action. Text that is not a number falls back to "100 %".
    preview.zoomField()->setText(QStringLiteral("250"));
    QTest::keyClick(preview.zoomField(), Qt::Key_Return);
    EXPECT_EQ(preview.viewer()->zoomPercent(), 250);
    EXPECT_EQ(preview.zoomField()->text(), "250 %");
    for (const char* b : {"Whole Page", "Page Width", "100 %"})
        EXPECT_FALSE(preview.action(QString::fromUtf8(b))->isChecked()) << b;
    preview.zoomField()->setText(QStringLiteral("abc"));
    QTest::keyClick(preview.zoomField(), Qt::Key_Return);
    EXPECT_EQ(preview.zoomField()->text(), "100 %");

    v->setValue(0);
    preview.viewer()->setFocus();
    typeKey(Qt::Key_Down);
    EXPECT_EQ(v->value(), preview.viewer()->scrollStep());
    // One wheel notch down (angle delta -120) scrolls 24 pixels beyond the earlier Down step, so
    // the bar ends at scrollStep() + 24.
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(preview.viewer()->viewport(), &wheel);
    EXPECT_EQ(v->value(), preview.viewer()->scrollStep() + 24);

    // At the 900x800 window size, the Page Width zoom is expected to come out different from 100
    // %.
    preview.action(QStringLiteral("Page Width"))->trigger();
    EXPECT_TRUE(preview.action(QStringLiteral("Page Width"))->isChecked());
    EXPECT_EQ(preview.zoomField()->text(), QString::number(preview.viewer()->zoomPercent()) + QStringLiteral(" %"));
    EXPECT_NE(preview.viewer()->zoomPercent(), 100);

    // A one-page report stays on page 1 whatever button is pressed.
    FrmMyprevue one;
    // This window is never shown. One company gives three rows, which fit on one page, so every
    // paging action keeps the field at "1".
    one.generate(loadBuiltIn("repSList.rtm"), sumlistRows(1), listParams());
    EXPECT_EQ(one.statusText(), "1 page");
    for (const char* b : {"First Page", "Prior Page", "Next Page", "Last Page"}) {
        one.action(QString::fromUtf8(b))->trigger();
        EXPECT_EQ(one.pageField()->text(), "1") << b;
    }
}

TEST(PreviewWindow, ListsAndLabelsOpenMaximisedAtPageWidth)
{
    // Each case pairs a built-in template with whether its preview should open maximised. The
    // PageWidth zoom mode is checked only for the maximised ones.
    const std::pair<const char*, bool> cases[] = {
        {"repList.rtm", true}, {"repSList.rtm", true}, {"repMail2.rtm", true}, {"repRefer.rtm", false}};
    for (const auto& [file, maximised] : cases) {
        FrmMyprevue preview;
        preview.show();
        preview.generate(loadBuiltIn(file), sumlistRows(1), listParams());
        EXPECT_EQ(preview.isMaximized(), maximised) << file;
        if (maximised) {
            EXPECT_EQ(preview.viewer()->zoomMode(), ReportPageView::Zoom::PageWidth) << file;
        }
    }
}

TEST(ReportCommands, MissingTemplateIsReportedAndDamagedOneIsNotPrinted)
{
    test::TestDataDir dir;
    test::MessageRecorder messages;
    // The not-found message shows the file name in upper case. The damaged-file message below
    // keeps the name as it was given.
    EXPECT_FALSE(CheckReportFile(dir.path(), QStringLiteral("repSList.rtm")));
    EXPECT_EQ(messages.last(), "error: Report file REPSLIST.RTM not found");

    // After this, the calls take no directory argument, yet they find the templates written into
    // dir.path().
    WriteMissingReportTemplates(dir.path());
    messages.clear();
    EXPECT_TRUE(CheckReportFile(QStringLiteral("repSList.rtm")));
    EXPECT_TRUE(messages.messages().isEmpty());
    const QString pdf = dir.file(QStringLiteral("CONTACT.PDF"));
    EXPECT_TRUE(PrintReport(QStringLiteral("repSList.rtm"), sumlistRows(2), listParams(), ReportDevice::File, pdf));
    // A PDF larger than 1000 bytes is taken as evidence that a real report was written.
    EXPECT_GT(QFile(pdf).size(), 1000);

    QFile damaged(dir.file(QStringLiteral("repSList.rtm")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncated XML makes the template unreadable. The PDF is removed before the print so the
    // final exists check shows that the failed print wrote nothing.
    damaged.write("<zephra-report><band type=");
    damaged.close();
    QFile::remove(pdf);
    EXPECT_FALSE(PrintReport(QStringLiteral("repSList.rtm"), sumlistRows(2), listParams(), ReportDevice::File, pdf));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("error: Report file repSList.rtm is damaged")));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST(ReportDesigner, ChangedAndSavedTemplateIsUsedByTheNextPrint)
{
    test::TestDataDir dir;
    test::MessageRecorder messages;
    WriteMissingReportTemplates(dir.path());
    ReportTemplate tpl;
    QString error;
    ASSERT_TRUE(ReportTemplates::load(dir.path(), QStringLiteral("repSList.rtm"), tpl, &error));

    PpDesigner designer;
    designer.setTemplate(tpl, ReportTemplates::pathIn(dir.path(), QStringLiteral("repSList.rtm")));
    designer.resize(1100, 760);
    designer.show();
    EXPECT_EQ(designer.windowTitle(), "ZEPHRA Contacts Report Writer - repSList.rtm");

    // Select the heading with the mouse, retype it in the property panel and make it bold.
    ReportDesignCanvas* canvas = designer.canvas();
    // elementRect gives the element's rectangle in canvas pixels. Clicking its centre selects it
    // the way a user would.
    const QRect r = canvas->elementRect(QStringLiteral("lblCnname"));
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(designer.selectedElement());
    EXPECT_EQ(designer.selectedElement()->name, "lblCnname");
    designer.textField()->selectAll();
    QTest::keyClicks(designer.textField(), QStringLiteral("Contact Person"));
    designer.boldBox()->setChecked(true);
    // Index 2 of the align box is expected to be Align::Right, which is checked after the template
    // is saved and reloaded.
    designer.alignBox()->setCurrentIndex(2);
    shot(designer, "designer");

    // Drag it 10 mm to the right and 1 mm down, then widen it by its corner.
    const double x0 = designer.selectedElement()->x, y0 = designer.selectedElement()->y, w0 = designer.selectedElement()->w;
    const QPoint from = r.center();
    const QPoint to = from + QPoint(int(10 * canvas->scale()), int(1 * canvas->scale()));
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    // The move is sent directly with the left button held, between the press and release, so the
    // canvas sees it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    EXPECT_NEAR(designer.selectedElement()->x, x0 + 10, 0.5);
    EXPECT_NEAR(designer.selectedElement()->y, y0 + 1, 0.5);
    const QRect moved = canvas->elementRect(QStringLiteral("lblCnname"));
    // QRect::bottomRight is inclusive, and stepping one pixel in keeps the press inside the
    // element's corner.
    const QPoint corner = moved.bottomRight() - QPoint(1, 1);
    QTest::mousePress(canvas, Qt::LeftButton, {}, corner);
    QMouseEvent grow(QEvent::MouseMove, QPointF(corner + QPoint(35, 0)), canvas->mapToGlobal(QPointF(corner + QPoint(35, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &grow);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, corner + QPoint(35, 0));
    EXPECT_NEAR(designer.selectedElement()->w, w0 + 10, 0.5);

    // Add a text to the summary and delete the contact rule.
    designer.model().summary.visible = true;
    ASSERT_TRUE(designer.selectElement(QStringLiteral("varSlistcnt")));
    // The new element becomes the selection, so the text field edits it; the later "End of list"
    // check depends on this.
    designer.addElement(ReportElement::Kind::Text);
    designer.textField()->clear();
    QTest::keyClicks(designer.textField(), QStringLiteral("End of list"));
    ASSERT_TRUE(designer.selectElement(QStringLiteral("linContact")));
    designer.deleteSelected();
    EXPECT_TRUE(designer.isModified());
    ASSERT_TRUE(designer.save());
    EXPECT_FALSE(designer.isModified());

    // The next print loads the saved file.
    ReportTemplate saved;
    ASSERT_TRUE(ReportTemplates::load(dir.path(), QStringLiteral("repSList.rtm"), saved, &error)) << error.toStdString();
    // The saved file is read back from disk and run through ReportEngine directly. The checks
    // therefore cover what save wrote, not the designer's in-memory model.
    const ReportDocument doc = ReportEngine(saved, sumlistRows(2), listParams()).run();
    ASSERT_EQ(doc.pages.size(), 1);
    const QStringList texts = doc.pages[0].texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Contact Person")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Contact Name")));
    EXPECT_TRUE(texts.contains(QStringLiteral("End of list")));
    const ReportElement* heading = saved.element(QStringLiteral("lblCnname"));
    ASSERT_TRUE(heading);
    EXPECT_TRUE(heading->bold);
    EXPECT_EQ(heading->align, ReportElement::Align::Right);
    EXPECT_NEAR(heading->x, x0 + 10, 0.5);
    EXPECT_EQ(saved.element(QStringLiteral("linContact")), nullptr);
    int lines = 0;
    for (const PageItem& i : doc.pages[0].items)
        lines += i.kind == PageItem::Kind::Line;
    EXPECT_EQ(lines, 2); // only the two header rules are left
    designer.close();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().toStdString();
}

TEST(PreviewWindow, PrintWithoutAPrinterOffersAPdfFile)
{
    // The PDF offer appears only when no printer exists, so the test is skipped on machines that
    // have one.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed here";
    test::TestDataDir dir;
    test::MessageRecorder messages;
    FrmMyprevue preview;
    preview.show();
    preview.generate(loadBuiltIn("repSList.rtm"), sumlistRows(2), listParams());
    const QString pdf = dir.file(QStringLiteral("chosen.pdf"));
    QStringList asked;
    QString offered;
    // The handler replaces the file dialog. Returning an empty string counts as the user
    // cancelling.
    SetFileChooserHandler([&](FileChoice choice, const QString& caption, const QString& start, const QString& filter) {
        EXPECT_EQ(choice, FileChoice::Save);
        asked << caption + QStringLiteral(" | ") + filter;
        offered = start;
        return asked.size() == 1 ? QString() : pdf; // first cancelled, then a file named
    });
    // Declined: nothing asked, nothing written.
    messages.queueAnswer(QMessageBox::No);
    preview.action(QStringLiteral("Print Report"))->trigger();
    EXPECT_EQ(messages.last(), "confirm: No printer is installed.\nDo you want to save the report as a PDF file instead?");
    EXPECT_TRUE(asked.isEmpty());
    // The chooser cancelled, then a file chosen.
    for (int i = 0; i < 2; ++i) {
        messages.queueAnswer(QMessageBox::Yes);
        preview.action(QStringLiteral("Print Report"))->trigger();
    }
    // Clearing the handler restores the normal chooser for later tests.
    SetFileChooserHandler({});
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("Save Report As PDF File | PDF files (*.pdf)")));
    // The file offered is named after the report, in the data directory.
    EXPECT_EQ(QFileInfo(offered).fileName(), "Summary Contact List For Business Type All, Special Occasion All.pdf");
    // The external pdftotext tool writes the text to standard output when given "-". Finding the
    // second company's name shows that rows from both companies reached the file.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Company 2 Sdn Bhd")));
}

TEST(ReportCommands, APdfIsNamedAfterItsReportWithWhatAFileNameCannotHoldLeftOut)
{
    const struct {
        const char* title;
        const char* name;
    } cases[] = {{"Contact List", "Contact List.pdf"},
                 {"Sales: North/South <2026>", "Sales North South 2026.pdf"},
                 {"../../etc/passwd", "etc passwd.pdf"},
                 {"  \t ", "report.pdf"},
                 {"", "report.pdf"}};
    // Colons, slashes and angle brackets are left out, and the gaps they leave become single
    // spaces. A path-like title cannot climb out of its directory. An empty or whitespace-only
    // title falls back to "report.pdf".
    for (const auto& c : cases)
        EXPECT_EQ(ReportPdfName(QString::fromUtf8(c.title)), QString::fromUtf8(c.name)) << c.title;
}
