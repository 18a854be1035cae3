#pragma once
#include "core/reports/ReportContext.h"
#include "core/reports/ReportDocument.h"
#include <QList>
#include <QString>
#include <QVariantMap>

class QDialog;
class QWidget;

namespace zephra::gui {

class FrmMyprevue;

// Tests that the template file exists in the data directory; when it does not, shows the
// error "Report file <NAME> not found" and returns false.
bool CheckReportFile(const QString& templateName);
bool CheckReportFile(const QString& dataDir, const QString& templateName);

// Maximises a preview window and sets its zoom to page width.
void ShowPreviewMaximised(FrmMyprevue* preview);

// Sends rendered pages to a printer chosen in the print dialog (or the default printer).
bool PrintReportDocument(const reports::ReportDocument& doc, QWidget* parent, bool showDialog = true);

// The pages a print sent out, 1-based and inclusive; none when nothing was printed.
struct PrintedPages {
    int first = 0;
    int last = 0;
    bool cancelled = false;
    bool any() const { return first > 0 && last >= first; }
};
// As PrintReportDocument, page by page under a cancel dialog ("dlgPrintProgress"). Without a
// printer the user may name a PDF file instead (`pdfName` in the data directory is offered,
// "report.pdf" when empty). A cancelled or failed print reports no pages and leaves no PDF
// file behind.
PrintedPages PrintReportPages(const reports::ReportDocument& doc, QWidget* parent, bool showDialog = true,
                              const QString& pdfName = {});

// A PDF file name for a report titled `title`: the title with the characters a file name
// cannot hold replaced, "report.pdf" when nothing is left.
QString ReportPdfName(const QString& title);

enum class ReportDevice { Screen, Printer, File };

// Prints a report: loads its template from the data directory (writing a missing default
// first), renders the rows and sends the pages to the preview, the printer or a PDF file.
// A damaged template or an unwritable file is reported in an error box; returns false then.
bool PrintReport(const QString& templateName, const QList<QVariantMap>& rows, const reports::ReportParams& params,
                 ReportDevice device, const QString& pdfPath = {}, QWidget* parent = nullptr);

// Opens "ZEPHRA Contacts Report Writer" on a template of the data directory, after the
// designer password. Returns false when the password was refused or the template is damaged.
bool OpenReportDesigner(const QString& templateName, QWidget* parent = nullptr);

} // namespace zephra::gui
