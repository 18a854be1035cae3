#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>
#include <functional>

namespace zephra {

// A list of rows with a tick box in its first column and read-only texts after it: the
// companies and contacts of the selection review and the contacts and groups of the
// individual/group selection. A tick goes through the tick handler, which may refuse it.
class TickTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        int record = 0;
        QStringList texts;
        bool ticked = false;
        bool group = false;
    };
    // (row index, new state) -> accepted
    using TickHandler = std::function<bool(int row, bool ticked)>;

    TickTableModel(const QStringList& headers, QObject* parent = nullptr);
    void setRows(QVector<Row> rows);
    void setTickHandler(TickHandler handler) { m_handler = std::move(handler); }
    const QVector<Row>& rows() const { return m_rows; }
    const Row& rowAt(int row) const { return m_rows.at(row); }
    // Sets every tick without asking the handler.
    void setAllTicks(bool ticked);
    // Index of the first row whose text in `column` begins with `prefix` (case-insensitive),
    // from `start` on; -1 when none.
    int findPrefix(int column, const QString& prefix, int start = 0) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_headers;
    QVector<Row> m_rows;
    TickHandler m_handler;
};

} // namespace zephra
