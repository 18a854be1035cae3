#pragma once
#include "core/exports/ExportField.h"
#include <QByteArray>
#include <QListWidget>
#include <QTimer>

namespace zephra::gui {

// The "Exported Fields" list: one tickable item per export field, reordered by dragging an
// item onto another (the dragged item takes that item's place; past the last item means the
// last place) or with Ctrl+Up and Ctrl+Down. While an item is dragged near the top or bottom
// edge (within one item's height) the list scrolls one item every 100 ms until its end.
// Drops are accepted only from this list.
class ExportFieldList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kScrollInterval = 100;

    explicit ExportFieldList(QWidget* parent = nullptr);
    void setFields(const QList<ExportField>& fields);
    // Every field in list order, with its current tick.
    QList<ExportField> fields() const;
    QList<ExportField> tickedFields() const;
    int tickedCount() const;
    void setAllTicked(bool ticked);
    // Moves the item at `from` to `to` and makes it the current, selected item.
    void moveItem(int from, int to);
    // -1 scrolling up, 1 down, 0 still.
    int autoScrollDirection() const { return m_scrollTimer.isActive() ? m_scrollDirection : 0; }
    static QString mimeType();

Q_SIGNALS:
    void ticksChanged();

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int draggedRow(const QMimeData* data) const;
    int dropRow(const QPoint& pos) const;
    void updateAutoScroll(const QPoint& pos);
    void stopAutoScroll();
    void scrollStep();

    QList<ExportField> m_fields;
    QByteArray m_token;
    QTimer m_scrollTimer;
    int m_scrollDirection = 0;
};

} // namespace zephra::gui
