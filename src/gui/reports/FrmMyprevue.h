#pragma once
#include "core/reports/ReportContext.h"
#include "core/reports/ReportDocument.h"
#include "gui/reports/ReportPageView.h"
#include <QDialog>
#include <QVariantMap>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;

namespace zephra::gui {

// "Print Preview": the pages of one report with paging, zoom, printing and a Cancel that stops
// page generation. The first page shows as soon as it is ready.
class FrmMyprevue : public QDialog {
    Q_OBJECT
public:
    explicit FrmMyprevue(QWidget* parent = nullptr);

    // Generates the report's pages into the window (shows the window first when asked).
    void generate(const reports::ReportTemplate& tpl, const QList<QVariantMap>& rows, const reports::ReportParams& params);
    // Shows pages rendered elsewhere.
    void setDocument(const reports::ReportDocument& doc);
    const reports::ReportDocument& document() const { return m_doc; }
    // The PDF file name Print offers when no printer is installed: the report's title (or its
    // layout's name) unless set here.
    void setPdfName(const QString& name) { m_pdfName = name; }
    const QString& pdfName() const { return m_pdfName; }

    bool isBusy() const { return m_busy; }
    void cancelGeneration() { m_cancel = true; }
    // Called after each generated page (tests look at the window while it generates).
    void setPageHook(std::function<void(int page)> hook) { m_hook = std::move(hook); }

    ReportPageView* viewer() const { return m_view; }
    QLineEdit* pageField() const { return m_pageEdit; }
    QLineEdit* zoomField() const { return m_zoomEdit; }
    QPushButton* closeButton() const { return m_close; }
    QAction* action(const QString& text) const;
    QString statusText() const;

    void firstPage() { m_view->setPage(0); }
    void priorPage() { m_view->setPage(m_view->page() - 1); }
    void nextPage() { m_view->setPage(m_view->page() + 1); }
    void lastPage() { m_view->setPage(m_view->pageCount() - 1); }
    void printReport();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    void setBusy(bool busy);
    void updateFields();
    void zoomButton(ReportPageView::Zoom mode);
    void applyTypedZoom();
    void closeOrCancel();

    reports::ReportDocument m_doc;
    ReportPageView* m_view;
    QToolBar* m_bar;
    QAction* m_print;
    QAction* m_search;
    QAction* m_whole;
    QAction* m_width;
    QAction* m_full;
    QLineEdit* m_pageEdit;
    QLineEdit* m_zoomEdit;
    QPushButton* m_close;
    QLabel* m_status;
    std::function<void(int)> m_hook;
    bool m_busy = false;
    QString m_pdfName;
    bool m_cancel = false;
    bool m_closeWhenIdle = false;
};

} // namespace zephra::gui
