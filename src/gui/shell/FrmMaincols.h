#pragma once
#include "core/grid/UserColumns.h"
#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

namespace zephra::gui {

// "Select Columns For Main Window Display": which catalogue columns the current user sees,
// with their titles and header alignment.
class FrmMaincols : public QDialog {
    Q_OBJECT
public:
    explicit FrmMaincols(QWidget* parent = nullptr);
    QTreeWidget* grid() const { return m_grid; }
    // Saves the ticked rows; warns when none is ticked. Then closes.
    void save();

private:
    void load();
    void normaliseRow(QTreeWidgetItem* item);
    QTreeWidget* m_grid;
    int m_userRecord = 0;
};

} // namespace zephra::gui
