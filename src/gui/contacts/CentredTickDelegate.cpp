/*
 * Draws a checkable cell as its plain background with the style's check indicator centred in the
 * whole cell, and turns a left click released in the cell, Space or Select into a flip of the
 * model's check state. Painting and event handling share nothing but the index's CheckStateRole
 * data.
 */
#include "gui/contacts/CentredTickDelegate.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zephra::gui {

void CentredTickDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The view's own style is used when the option names a widget, so the tick matches the view's
    // look.
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const Qt::CheckState state = opt.checkState;
    // Only the size of this rect is used below; its position is replaced by the centred one.
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, opt.widget);
    // Background, selection and focus are drawn without the indicator or the text, so the cell
    // shows nothing but the tick drawn next.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    QStyleOptionViewItem check = option;
    check.rect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, box.size(), option.rect);
    // Only the enabled bit of the cell's state is kept, plus on or off; a partially checked cell
    // is drawn as off.
    check.state = (option.state & QStyle::State_Enabled) | (state == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);
}

bool CentredTickDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
        return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must fall inside this cell's rect, so a press that ends outside the cell
        // toggles nothing.
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        return true; // a double click is two clicks, not a third toggle
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!toggle)
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The new state is the opposite of fully checked, so a partially checked cell becomes checked;
    // the model's answer tells the view whether the event was handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace zephra::gui
