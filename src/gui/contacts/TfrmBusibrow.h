#pragma once
#include "core/contacts/ClassificationStore.h"
#include <QDialog>

class QPushButton;
class QTableWidget;

namespace zephra::gui {

// "Manage Business Type Data" and the other classification lists: the browse of one list,
// chosen by the module code it is opened with.
class TfrmBusibrow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBusibrow(int moduleCode, QWidget* parent = nullptr);
    const ClassificationStore::List* list() const { return m_list; }
    int currentRecord() const;
    void reload(int locate = -1);

    void addRow();
    void changeRow();
    void deleteRow();
    void groupContacts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* addButton(const char* name, const QString& text, void (TfrmBusibrow::*action)());
    void openDetail(int mode);

    const ClassificationStore::List* m_list;
    QTableWidget* m_grid;
    bool m_firstShow = true;
};

} // namespace zephra::gui
