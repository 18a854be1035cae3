#pragma once
#include <QStyledItemDelegate>

namespace zephra::gui {

// Draws a cell's check box in the middle of the cell; a click anywhere in the cell or the
// space bar toggles it.
class CentredTickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

} // namespace zephra::gui
