#include "gui/reports/ReportCommands.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportTemplates.h"
#include "core/shell/AppState.h"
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

namespace zephra::gui {
namespace {

QString rcmdDataDir()
{
    return AppState::instance().dataDir;
}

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
    if (QAction* a = preview->action(QStringLiteral("Page Width")))
        a->setChecked(true);
}

bool PrintReportDocument(const reports::ReportDocument& doc, QWidget* parent, bool showDialog)
{
    if (doc.pages.isEmpty())
        return false;
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // Without a printer the report can still go to a PDF file the user names.
        if (ShowMessageKind(QStringLiteral("No printer is installed.\nDo you want to save the report as a PDF file instead?"),
                            QStringLiteral("confirm")) != QMessageBox::Yes)
            return false;
        const QString path = ChooseFile(parent, FileChoice::Save, QStringLiteral("Save Report As PDF File"),
                                        QDir(rcmdDataDir()).filePath(QStringLiteral("report.pdf")),
                                        QStringLiteral("PDF files (*.pdf)"));
        if (path.isEmpty())
            return false;
        QString error;
        if (reports::ReportPainter::writePdf(doc, path, &error))
            return true;
        ShowMessageKind(error, QStringLiteral("error"));
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QSizeF(doc.page.pageWidth(), doc.page.pageHeight()), QPageSize::Millimeter));
    printer.setFullPage(true);
    printer.setFromTo(1, int(doc.pages.size()));
    if (showDialog) {
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, int(doc.pages.size()));
        if (RunModal(dialog) != QDialog::Accepted)
            return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowMessageKind(QStringLiteral("The printer cannot be started."), QStringLiteral("error"));
        return false;
    }
    const int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), int(doc.pages.size())) : int(doc.pages.size());
    for (int i = from; i <= to; ++i) {
        if (i > from)
            printer.newPage();
        reports::ReportPainter::drawPage(painter, doc.pages[i - 1], printer.resolution() / 25.4);
    }
    painter.end();
    return true;
}

bool PrintReport(const QString& templateName, const QList<QVariantMap>& rows, const reports::ReportParams& params,
                 ReportDevice device, const QString& pdfPath, QWidget* parent)
{
    reports::ReportTemplate tpl;
    if (!rcmdLoad(templateName, tpl))
        return false;
    if (device == ReportDevice::Screen) {
        FrmMyprevue preview(parent);
        preview.show();
        preview.generate(tpl, rows, params);
        if (preview.isVisible())
            preview.exec();
        return true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const reports::ReportDocument doc = reports::ReportEngine(tpl, rows, params).run();
    QApplication::restoreOverrideCursor();
    if (device == ReportDevice::Printer)
        return PrintReportDocument(doc, parent, true);
    QString error;
    if (reports::ReportPainter::writePdf(doc, pdfPath, &error))
        return true;
    ShowMessageKind(error, QStringLiteral("error"));
    return false;
}

bool OpenReportDesigner(const QString& templateName, QWidget* parent)
{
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
