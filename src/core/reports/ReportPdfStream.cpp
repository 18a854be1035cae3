/*
 * Writes a PDF file page by page into a scratch file beside the target and renames it over the
 * target in end(), so an unfinished or failed run leaves no file under the path. begin must come
 * first. addPage draws each page through ReportPainter at 1200 dpi, and end or abandon closes the
 * writer. The destructor abandons, so a stream dropped without end() removes its scratch file.
 */
#include "core/reports/ReportPdfStream.h"
#include "core/reports/ReportPainter.h"
#include "core/base/ProcessScratch.h"
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace zephra::reports {
namespace {
constexpr int rpdfDpi = 1200;
} // namespace

ReportPdfStream::ReportPdfStream() = default;

ReportPdfStream::~ReportPdfStream()
{
    abandon();
}

bool ReportPdfStream::begin(const QString& path, const PageSetup& page, QString* error)
{
    // A second begin discards any file still in progress.
    abandon();
    m_path = path;
    m_pages = 0;
    // Written beside the file under a scratch name (readable by the owner's group only, as
    // every file of the data directory) and renamed over it when complete.
    ProcessScratch::sweepFolder(QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
    m_partPath = ProcessScratch::createBeside(path, QStringLiteral(".pdf"));
    if (m_partPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("The file %1 cannot be written.").arg(path);
        return false;
    }
    m_writer = std::make_unique<QPdfWriter>(m_partPath);
    m_writer->setResolution(rpdfDpi);
    m_writer->setCreator(QStringLiteral("ZEPHRA Contacts"));
    // The page is sized in millimetres with zero margins, so the painter's origin is the paper's
    // corner, as drawPage expects.
    m_writer->setPageSize(QPageSize(QSizeF(page.pageWidth(), page.pageHeight()), QPageSize::Millimeter));
    m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_writer.get())) {
        abandon();
        if (error)
            *error = QStringLiteral("The file %1 cannot be written.").arg(path);
        return false;
    }
    return true;
}

void ReportPdfStream::addPage(const ReportPage& page)
{
    if (!m_painter)
        return;
    // QPdfWriter is already on a page once painting starts, so a new page is added only from the
    // second page on.
    if (m_pages > 0)
        m_writer->newPage();
    ReportPainter::drawPage(*m_painter, page, rpdfDpi / 25.4);
    ++m_pages;
}

bool ReportPdfStream::end(QString* error)
{
    if (!m_painter) {
        if (error)
            *error = QStringLiteral("No PDF file is open.");
        return false;
    }
    const bool ended = m_painter->end();
    m_painter.reset();
    m_writer.reset();
    // The old file is removed first because QFile::rename does not overwrite an existing file.
    QFile::remove(m_path);
    // On failure the scratch file is removed too, and the old file at the path is already gone.
    if (!ended || !QFile::rename(m_partPath, m_path)) {
        QFile::remove(m_partPath);
        if (error)
            *error = QStringLiteral("The file %1 cannot be written.").arg(m_path);
        return false;
    }
    return true;
}

void ReportPdfStream::abandon()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    if (!m_partPath.isEmpty())
        QFile::remove(m_partPath);
}

} // namespace zephra::reports
