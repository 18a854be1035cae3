#pragma once
#include <QDialog>
#include <functional>

class QHBoxLayout;
class QPushButton;
class QTableView;
class QTableWidget;

namespace zephra::gui {

// The base of the single-list browse forms: a read-only grid, one row a record (the record
// number on the first column's item), above a row of buttons that take no focus. Enter and a
// double click change the current row, Delete deletes it, and the first showing puts the
// current row on the first one.
class BrowseForm : public QDialog {
    Q_OBJECT
public:
    int currentRecord() const;
    // The read-only grid of the browse forms: whole rows selected one at a time, no row
    // numbers, no tab stops inside it.
    static QTableWidget* newGrid(const char* name, const QStringList& columns, QWidget* parent);
    // The record of the grid's current row (0 without one) and of all its rows.
    static int recordAt(const QTableWidget* grid);
    static QList<int> recordsOf(const QTableWidget* grid);

protected:
    explicit BrowseForm(QWidget* parent = nullptr);
    // Builds the grid and the button row; call first in the constructor.
    void buildGrid(const char* name, const QStringList& columns);
    // The same with a view of the form's own, whose model gives the record of a row as the
    // Qt::UserRole data of its first column.
    void buildGrid(QTableView* view);
    // A button on the row; `action` runs on a click.
    QPushButton* addButton(const char* name, const QString& text, const std::function<void()>& action = {});
    // Closes the button row with the Close button and wires the grid's keys and double click.
    void finishButtons();
    QTableWidget* grid() const { return m_grid; }
    QTableView* view() const { return m_view; }
    // The records of all rows, in grid order.
    QList<int> records() const;
    // After a refill: the current row goes to `record` when it is there, otherwise to the row
    // nearest `oldRow`; an empty grid keeps none.
    void placeCurrent(int record, int oldRow);

    virtual void changeCurrent() = 0;
    virtual void deleteCurrent() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTableWidget* m_grid = nullptr;
    QTableView* m_view = nullptr; // the grid, or the form's own view
    QHBoxLayout* m_buttons = nullptr;
    bool m_firstShow = true;
};

} // namespace zephra::gui
