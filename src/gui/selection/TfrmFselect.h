#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace zephra {
class IndividualSelection;
class TickTableModel;
} // namespace zephra

namespace zephra::gui {

// "Select Individual/Group": every contact and every group to tick; "&Process" makes the
// ticked contacts and the members of the ticked groups the selection and writes
// "MAILCHIM.CSV" in the data directory.
class TfrmFselect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFselect(QWidget* parent = nullptr);
    ~TfrmFselect() override;

    TickTableModel* model() const { return m_model; }
    int tickCount() const { return m_count; }
    void selectAll();
    void deselectAll();
    void openGroup();
    // Returns true when the selection was replaced (the form then closes).
    bool process();
    bool isProcessing() const { return m_running; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setAll(bool ticked);
    void updateCount();
    void currentMoved();
    void onProgress(qint64 done, qint64 total, const QString& text);

    std::unique_ptr<IndividualSelection> m_job;
    TickTableModel* m_model;
    QTableView* m_grid;
    QLabel* m_count_label;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_selectAll;
    QPushButton* m_deselectAll;
    QPushButton* m_group;
    QPushButton* m_process;
    QPushButton* m_cancel;
    int m_count = 0;
    bool m_running = false;
    QString m_typed;
    QElapsedTimer m_typedAt;
};

// The send dialog's "&Individual/Group" selection. Returns true when "&Process" replaced the
// selection.
bool RunIndividualSelection(QWidget* parent);

} // namespace zephra::gui
