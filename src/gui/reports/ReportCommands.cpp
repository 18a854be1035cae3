/*
 * Sends reports to their outputs: it loads a named template from the application's data directory,
 * renders rows through ReportEngine, and passes the pages to a preview window, a printer or a PDF
 * file. Printing runs page by page under a modal cancel dialog, and it falls back to writing a PDF
 * through ReportPdfStream when no printer is installed. OpenReportDesigner asks for the designer
 * password before loading the template and opening PpDesigner on it with the file's path for
 * saving. Errors are shown in message boxes through ShowMessageKind, and the functions signal
 * failure by their return value.
 */
#include "gui/reports/ReportCommands.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportPdfStream.h"
#include "core/reports/ReportTemplates.h"
#include "core/startup/AppState.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/reports/FrmMyprevue.h"
#include "gui/reports/PpDesigner.h"
#include "gui/security/DesignerPassword.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>

namespace zephra::gui {
namespace {

QString rcmdDataDir()
{
    return AppState::instance().dataDir;
}

// Loads the template named `templateName` from the data directory into `tpl`; on failure it shows
// the loader's error text and returns false.
bool rcmdLoad(const QString& templateName, reports::ReportTemplate& tpl)
{
    QString error;
    if (reports::ReportTemplates::load(rcmdDataDir(), templateName, tpl, &error))
        return true;
    ShowMessageKind(error, QStringLiteral("error"));
    return false;
}

} // namespace

bool CheckReportFile(const QString& templateName)
{
    return CheckReportFile(rcmdDataDir(), templateName);
}

bool CheckReportFile(const QString& dataDir, const QString& templateName)
{
    // The message uppercases the name, so "repList.rtm" becomes "Report file REPLIST.RTM not
    // found".
    if (QFile::exists(reports::ReportTemplates::pathIn(dataDir, templateName)))
        return true;
    ShowMessageKind(QStringLiteral("Report file ") + templateName.toUpper() + QStringLiteral(" not found"),
                    QStringLiteral("error"));
    return false;
}

void ShowPreviewMaximised(FrmMyprevue* preview)
{
    if (!preview)
        return;
    preview->setWindowState(preview->windowState() | Qt::WindowMaximized);
    preview->viewer()->setZoomMode(ReportPageView::Zoom::PageWidth);
    // The toolbar's "Page Width" action is checked to match the zoom that was set directly, when
    // the preview has that action.
    if (QAction* a = preview->action(QStringLiteral("Page Width")))
        a->setChecked(true);
}

namespace {

// The cancel dialog of a print: one step per page; true while the user has not cancelled.
class RcmdPrintProgress {
public:
    // The range is 0 to `pages` and the value counts finished pages. With auto-close and
    // auto-reset off, the dialog stays up and wasCanceled stays readable when the value reaches
    // the maximum. Minimum duration 0 shows it at once.
    RcmdPrintProgress(int pages, QWidget* parent)
        : m_dialog(QStringLiteral("Printing..."), QStringLiteral("Cancel"), 0, pages, parent)
    {
        m_dialog.setObjectName(QStringLiteral("dlgPrintProgress"));
        m_dialog.setWindowTitle(QStringLiteral("Printing"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(0);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.show();
    }
    bool step(int done, int page, int total)
    {
        m_dialog.setLabelText(QStringLiteral("Printing page %1 of %2...").arg(page).arg(total));
        m_dialog.setValue(done);
        // Printing runs on the GUI thread, so events are processed here to let a Cancel click
        // register between pages.
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

QString ReportPdfName(const QString& title)
{
    QString name;
    for (const QChar c : title.simplified()) {
        const bool unsafe = c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c);
        name += unsafe ? QLatin1Char(' ') : c;
    }
    name = name.simplified();
    // No hidden file and no name of dots alone.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    // The base name is capped at 100 characters before ".pdf" is added, and a space left at the
    // cut is trimmed.
    name = name.left(100).trimmed();
    return name.isEmpty() ? QStringLiteral("report.pdf") : name + QStringLiteral(".pdf");
}

bool PrintReportDocument(const reports::ReportDocument& doc, QWidget* parent, bool showDialog)
{
    return PrintReportPages(doc, parent, showDialog).any();
}

PrintedPages PrintReportPages(const reports::ReportDocument& doc, QWidget* parent, bool showDialog,
                              const QString& pdfName)
{
    PrintedPages out;
    // An empty document prints nothing, asks nothing and is not counted as cancelled.
    if (doc.pages.isEmpty())
        return out;
    const int total = int(doc.pages.size());
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // Without a printer the report can still go to a PDF file the user names.
        if (ShowMessageKind(QStringLiteral("No printer is installed.\nDo you want to save the report as a PDF file instead?"),
                            QStringLiteral("confirm")) != QMessageBox::Yes)
            return out;
        const QString path = ChooseFile(parent, FileChoice::Save, QStringLiteral("Save Report As PDF File"),
                                        QDir(rcmdDataDir()).filePath(pdfName.isEmpty() ? QStringLiteral("report.pdf") : pdfName),
                                        QStringLiteral("PDF files (*.pdf)"));
        if (path.isEmpty())
            return out;
        QString error;
        reports::ReportPdfStream pdf;
        if (!pdf.begin(path, doc.page, &error)) {
            ShowMessageKind(error, QStringLiteral("error"));
            return out;
        }
        // step(i, i + 1, total) sets the value to the pages already written and labels the 1-based
        // page being written.
        RcmdPrintProgress progress(total, parent);
        for (int i = 0; i < total; ++i) {
            if (!progress.step(i, i + 1, total)) {
                pdf.abandon();
                // On cancel, first and last stay 0, so any() is false and the caller can tell a
                // cancel apart from a failure by `cancelled`.
                out.cancelled = true;
                return out;
            }
            pdf.addPage(doc.pages[i]);
        }
        if (!pdf.end(&error)) {
            ShowMessageKind(error, QStringLiteral("error"));
            return out;
        }
        out.first = 1;
        out.last = total;
        return out;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The paper takes the document's size in millimetres, and full-page mode puts drawing
    // coordinates at the paper edge rather than inside the printer's margins.
    printer.setPageSize(QPageSize(QSizeF(doc.page.pageWidth(), doc.page.pageHeight()), QPageSize::Millimeter));
    printer.setFullPage(true);
    // By default all pages are selected, and the dialog only accepts page numbers from 1 to total.
    printer.setFromTo(1, total);
    if (showDialog) {
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, total);
        if (RunModal(dialog) != QDialog::Accepted)
            return out;
    }
    // A page of 0 means no range was chosen; chosen pages are capped at total, so a range of 3-9
    // on a 5-page report prints 3 to 5.
    const int from = printer.fromPage() > 0 ? std::min(printer.fromPage(), total) : 1;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), total) : total;
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowMessageKind(QStringLiteral("The printer cannot be started."), QStringLiteral("error"));
        return out;
    }
    // The label names the last page of the range, not the document's total; for pages 3 to 5 it
    // reads "3 of 5", "4 of 5", "5 of 5" while the value goes 0, 1, 2 out of 3.
    RcmdPrintProgress progress(to - from + 1, parent);
    for (int i = from; i <= to; ++i) {
        if (!progress.step(i - from, i, to)) {
            printer.abort();
            painter.end();
            // A print to a file leaves nothing behind when it was cancelled.
            if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
                QFile::remove(printer.outputFileName());
            out.cancelled = true;
            return out;
        }
        if (i > from)
            printer.newPage();
        // Page numbers are 1-based and doc.pages is 0-based; the scale is device dots per
        // millimetre, the printer's dots per inch divided by 25.4.
        reports::ReportPainter::drawPage(painter, doc.pages[i - 1], printer.resolution() / 25.4);
    }
    // A failed end or a printer error state means no pages are reported, even though all of them
    // were drawn.
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        ShowMessageKind(QStringLiteral("The report could not be printed."), QStringLiteral("error"));
        return out;
    }
    out.first = from;
    out.last = to;
    return out;
}

bool PrintReport(const QString& templateName, const QList<QVariantMap>& rows, const reports::ReportParams& params,
                 ReportDevice device, const QString& pdfPath, QWidget* parent)
{
    reports::ReportTemplate tpl;
    if (!rcmdLoad(templateName, tpl))
        return false;
    // The preview renders the rows itself; once the template has loaded, this path always returns
    // true.
    if (device == ReportDevice::Screen) {
        FrmMyprevue preview(parent);
        preview.show();
        preview.generate(tpl, rows, params);
        if (preview.isVisible())
            RunModal(preview);
        return true;
    }
    // Rendering runs synchronously, so the wait cursor covers it and is restored before any dialog
    // appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const reports::ReportDocument doc = reports::ReportEngine(tpl, rows, params).run();
    QApplication::restoreOverrideCursor();
    if (device == ReportDevice::Printer)
        return PrintReportDocument(doc, parent, true);
    // ReportDevice::File writes straight to `pdfPath`, without a file dialog.
    QString error;
    if (reports::ReportPainter::writePdf(doc, pdfPath, &error))
        return true;
    ShowMessageKind(error, QStringLiteral("error"));
    return false;
}

bool OpenReportDesigner(const QString& templateName, QWidget* parent)
{
    // The password is checked before anything is loaded. The designer then edits a copy of the
    // template and saves it to its path in the data directory. exec blocks until it closes, and
    // the result is true whether or not anything was saved.
    if (!ShowDesignerPassword())
        return false;
    reports::ReportTemplate tpl;
    if (!rcmdLoad(templateName, tpl))
        return false;
    PpDesigner designer(parent);
    designer.setTemplate(tpl, reports::ReportTemplates::pathIn(rcmdDataDir(), templateName));
    designer.exec();
    return true;
}

} // namespace zephra::gui
