#pragma once
#include <QDialog>

class QListWidget;

namespace zephra::gui {

// "Report Layouts": picks one of the program's report layouts and opens it in the report
// writer (after the designer password).
class FrmReportLayouts : public QDialog {
    Q_OBJECT
public:
    explicit FrmReportLayouts(QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }
    // The template file of the chosen layout ("repList.rtm"), empty when none is chosen.
    QString chosenTemplate() const;
    void designChosen();

private:
    QListWidget* m_list;
};

} // namespace zephra::gui
