#pragma once
#include "core/contacts/ClassificationStore.h"
#include "gui/contacts/BrowseForm.h"

namespace zephra::gui {

// "Manage Business Type Data" and the other classification lists: the browse of one list,
// chosen by the module code it is opened with.
class TfrmBusibrow : public BrowseForm {
    Q_OBJECT
public:
    explicit TfrmBusibrow(int moduleCode, QWidget* parent = nullptr);
    const ClassificationStore::List* list() const { return m_list; }
    void reload(int locate = -1);

    void addRow();
    void changeRow();
    void deleteRow();
    void groupContacts();

protected:
    void changeCurrent() override { changeRow(); }
    void deleteCurrent() override { deleteRow(); }

private:
    void openDetail(int mode);

    const ClassificationStore::List* m_list;
};

} // namespace zephra::gui
