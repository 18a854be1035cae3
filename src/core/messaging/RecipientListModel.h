#pragma once
#include "core/messaging/DeliveryRecords.h"
#include <QAbstractTableModel>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>
#include <QVector>

namespace zephra {

// The recipients of the send dialog: every selected contact with its company, by company name
// and then contact name, and its mark for the run's key: the channel and template, or the
// label format ("Sent", or "Printed" for mailing labels). A tick in that column is written at
// once (DeliveryRecords::setMarks).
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

    // The channel and template (or label format) whose marks the list shows and sets. A key
    // without a template (none chosen) shows nobody marked and sets nothing.
    void setKey(const DeliveryKey& key) { m_key = key; }
    const DeliveryKey& key() const { return m_key; }
    // Reads the selected contacts again (a failure throws DbError and leaves the list empty).
    void reload();
    // How many of the list carry the key's mark.
    int markedCount() const;
    const QVector<Recipient>& recipients() const { return m_rows; }
    // Sets or takes away the key's mark of the given rows, in one transaction.
    void markRows(const QList<int>& rows, bool processed);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // A flag was written to table `contact`.
    void processedChanged();
    // A tick could not be written (the text for the user); the row keeps its old state.
    void writeFailed(const QString& text);

private:
    bool hasKey() const { return m_key.isLabel() || m_key.templateRecord > 0; }
    QSqlDatabase m_db;
    bool m_labels;
    DeliveryKey m_key;
    QVector<Recipient> m_rows;
};

// The rows the mailing-label template prints, taken from the selected contacts in the label
// order. With `skipPrinted` the contacts the format's marks name are passed over; a contact
// who did not agree to mailing labels (`proclabel` false) is always passed over and counted.
struct MailingLabelRows {
    QList<QVariantMap> rows; // cnname, conname, cnsalute, coname, coadd1..3, copostcode, cotown, record, ...
    int withoutConsent = 0;
    int alreadyPrinted = 0;
    static MailingLabelRows read(QSqlDatabase db, bool skipPrinted, const DeliveryKey& key);
};

} // namespace zephra
