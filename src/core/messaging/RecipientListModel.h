#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>
#include <QVector>

namespace zephra {

// The recipients of the send dialog: every selected contact with its company, by company name
// and then contact name, and its `processed` flag ("Sent", or "Printed" for mailing labels).
// A tick in that column is written to table `contact` at once.
class RecipientListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Contact = 0, Processed = 1, Company = 2 };
    struct Recipient {
        int record = 0;
        QString name;
        QString company;
        bool processed = false;
        bool labelConsent = true; // `proclabel`
    };

    // `labels`: the column reads "Printed" instead of "Sent".
    explicit RecipientListModel(QSqlDatabase db, bool labels, QObject* parent = nullptr);

    // Reads the selected contacts again (a failure throws DbError and leaves the list empty).
    void reload();
    const QVector<Recipient>& recipients() const { return m_rows; }
    // Sets `processed` of the given rows, in the list and in table `contact`, in one transaction.
    void markRows(const QList<int>& rows, bool processed);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Sets `processed` of these contacts in one transaction.
    static void setProcessed(QSqlDatabase db, const QList<int>& contacts, bool processed);

Q_SIGNALS:
    // A flag was written to table `contact`.
    void processedChanged();
    // A tick could not be written (the text for the user); the row keeps its old state.
    void writeFailed(const QString& text);

private:
    QSqlDatabase m_db;
    bool m_labels;
    QVector<Recipient> m_rows;
};

// The rows the mailing-label template prints, taken from the selected contacts in the label
// order. With `skipPrinted` the contacts already printed are passed over; a contact who did
// not agree to mailing labels (`proclabel` false) is always passed over and counted.
struct MailingLabelRows {
    QList<QVariantMap> rows; // cnname, conname, cnsalute, coname, coadd1..3, copostcode, cotown, record, ...
    int withoutConsent = 0;
    int alreadyPrinted = 0;
    static MailingLabelRows read(QSqlDatabase db, bool skipPrinted);
};

} // namespace zephra
