#pragma once
#include "core/exports/ExportField.h"
#include "core/exports/ExportFormat.h"
#include "core/base/LongJob.h"
#include <QList>
#include <QString>

namespace zephra {

// What to export: the ticked fields in the order of the columns, the format and the file.
struct ExportRequest {
    QList<ExportField> fields;
    ExportFormat format = ExportFormat::Tab;
    QString fileName; // absolute, or relative to the data directory
    // A contact's direct phone (fax) stands in for the company's telephone 1 (facsimile)
    // when both columns are exported.
    bool directPhone = true;
    bool directFax = true;
};

// Writes the selected contacts (contact.selected), each with its company's data, to a file.
// Every company with a selected contact becomes selected first. The job opens its own
// connection to the data directory, so it may run on a worker thread. It reads the chosen
// columns (the direct phone and fax standing in where asked) in blocks in contact order and
// hands them row by row to the format's writer, so memory does not grow with the rows and
// the database is read only while a block is fetched. The file is put in place only when
// complete: a failure or a cancel leaves an existing file as it was.
class ExportJob : public LongJob {
    Q_OBJECT
public:
    enum class Outcome { Exported, NoData, Cancelled, Failed };

    ExportJob(const QString& dataDir, const ExportRequest& request, QObject* parent = nullptr);
    Outcome run();
    Outcome outcome() const { return m_outcome; }
    // What went wrong, when run() failed.
    const QString& errorText() const { return m_error; }
    qint64 rowsWritten() const { return m_rows; }
    QString targetPath() const;

    static QString resolvePath(const QString& dataDir, const QString& fileName);

private:
    Outcome extractAndWrite();

    QString m_dataDir;
    ExportRequest m_request;
    Outcome m_outcome = Outcome::Failed;
    QString m_error;
    qint64 m_rows = 0;
};

} // namespace zephra
