#pragma once
#include "core/contacts/ClassificationStore.h"
#include "gui/contacts/DetailForm.h"
#include <QHash>

class QLabel;
class QLineEdit;

namespace zephra::gui {

// "Business Type Data" and the other classification lists: one name (and, for groups, a CSV
// file name). The list is the one the current-list text names when the form is created.
class TfrmBusidet : public DetailForm {
    Q_OBJECT
public:
    explicit TfrmBusidet(Mode mode, QWidget* parent = nullptr);
    const ClassificationStore::List* list() const { return m_list; }
    // The advanced search's criteria texts a search group saves (field name -> text).
    void setCriteria(const QHash<QString, QString>& criteria) { m_criteria = criteria; }

protected:
    void newRecord() override;
    void loadRecord(int record) override;
    bool storeRecord() override;
    void focusFirst() override;
    bool closesAfterSave() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString nameError() const;
    void forceUpper(QLineEdit* edit, const QString& text);

    const ClassificationStore::List* m_list;
    bool m_isGroup;
    QLineEdit* m_name;
    QLineEdit* m_csv;
    QLabel* m_csvLabel;
    QLabel* m_csvSuffix;
    QLabel* m_message;
    QString m_oldName;
    QHash<QString, QString> m_criteria;
};

} // namespace zephra::gui
