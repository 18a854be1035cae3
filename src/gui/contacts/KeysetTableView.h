#pragma once
#include <QElapsedTimer>
#include <QTableView>

namespace zephra {
class KeysetListModel;
}

namespace zephra::gui {

// A grid over a KeysetListModel that feels like a grid holding the whole list: scrolling
// or moving up past the first rows held reads the earlier ones in, Ctrl+Home and Ctrl+End
// go to either end of the list, and typing a name goes to it anywhere in the list.
class KeysetTableView : public QTableView {
    Q_OBJECT
public:
    KeysetTableView(KeysetListModel* model, QWidget* parent = nullptr);
    KeysetListModel* listModel() const { return m_model; }
    // Reloads the rows around the first name not before `name` and makes that row current
    // (the last row when every name is before it).
    void jumpTo(const QString& name);
    // Reloads around the record (by its name) and makes it current; false when the list has
    // no such record, and the current row then stands where `name` would be.
    bool locate(int record, const QString& name);
    // Reloads around the row (key, record) and makes it current, or the row that follows it
    // when it is gone (the last row when none follows).
    void placeAt(const QVariant& key, int record);
    void moveToRow(int row);
    int currentRecord() const;
    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void readEarlierRows();

    KeysetListModel* m_model;
    QString m_typed;
    QElapsedTimer m_typedAt;
};

} // namespace zephra::gui
