#pragma once
#include "core/messaging/TemplateStore.h"
#include "gui/contacts/BrowseForm.h"
#include <functional>

class QPushButton;

namespace zephra::gui {

// "Manage E-Mail Messages" / "Manage SMS Messages" and their sending forms ("Send/Maintain
// ..."): the templates of one kind, chosen by the tag it is opened with (800000, 900000,
// 800030, 900030).
class TfrmEmailbrow : public BrowseForm {
    Q_OBJECT
public:
    explicit TfrmEmailbrow(int tag, QWidget* parent = nullptr);
    int tag() const { return m_tag; }
    const TemplateStore& store() const { return m_store; }
    void reload(int locate = -1);

    void sendCurrent();
    void addFrom();
    void addRow();
    void changeRow();
    void displayRow();
    void deleteRow();

    // What "&Send" opens: the sending form of the kind, given the browse's tag and the template.
    using SendHandler = std::function<void(QWidget* parent, int tag, int record)>;
    static void setSendHandler(SendHandler handler);

protected:
    void changeCurrent() override { changeRow(); }
    void deleteCurrent() override { deleteRow(); }
    void showEvent(QShowEvent* event) override;

private:
    int code(int offset) const { return (m_tag / 100) * 100 + offset; }
    bool currentSent() const;
    void updateButtons();
    void openDetail(int detailTag);

    int m_tag;
    TemplateStore m_store;
    QPushButton* m_send;
    QPushButton* m_addFrom;
    QPushButton* m_change;
    QList<bool> m_sent;
    bool m_shown = false;
};

} // namespace zephra::gui
