#pragma once
#include "core/security/ModuleList.h"
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zephra::gui {

// "Manage Module Access Levels": the level of every listed module.
class TfrmModule : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModule(QWidget* parent = nullptr);

    static QString waitText() { return QStringLiteral("Recreating module access table...Please wait"); }
    // Stores a changed level of the current row (the grid does it when it leaves the row).
    void storePending();
    void refresh();

public Q_SLOTS:
    void reject() override;

private:
    void loadModules(int selectRow = 0);

    QList<ModuleRow> m_rows;
    int m_pendingRow = -1;
    bool m_loading = false;

    QTableWidget* m_grid;
    QPushButton* m_refresh;
    QPushButton* m_close;
    QLabel* m_wait;
};

} // namespace zephra::gui
