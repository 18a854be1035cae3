#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace zephra::gui {

// The field marking of the maintenance forms. A field in error turns yellow, carries the
// message as its tooltip and counts once however often it fails; Save is enabled exactly
// when no marked field is in error. Checks run when a field is left (and whenever the form
// calls check()). No message box is ever shown by a check.
class FieldMarker : public QObject {
    Q_OBJECT
public:
    using Check = std::function<QString()>; // the message, empty when valid

    explicit FieldMarker(QObject* parent = nullptr);
    void setSaveButton(QAbstractButton* button) { m_save = button; updateSave(); }
    // A marked field. With `onLeave` the check runs whenever the field loses focus.
    void addField(QWidget* field, Check check, bool onLeave = true);
    // Runs the field's check and applies the result; returns the message.
    QString check(QWidget* field);
    void checkAll();
    // Applies a result: yellow + tooltip + counted when `message` is not empty, normal otherwise.
    // A field outside the list gets only the tooltip.
    void apply(QWidget* field, const QString& message);
    int errorCount() const { return int(m_errors.size()); }
    bool isInError(QWidget* field) const { return m_errors.contains(field); }
    // Limits a single-line field to `width` characters. Text that does not fit is cut, and the
    // field shows it: yellow, with a tooltip, until it is edited again (not an error).
    void limitText(QLineEdit* edit, int width);
    void setLimitedText(QLineEdit* edit, const QString& text);
    bool isCut(QWidget* field) const { return m_cut.contains(field); }
    void clearMarks();

    static QString cutMessage(int width);
    static void paintField(QWidget* field, bool yellow);
    // True while the form of `w` is closing or hidden: leaving fields then checks nothing.
    static bool checksSuspended(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSave();
    void showCut(QLineEdit* edit, int width);
    void refreshLook(QWidget* field);

    QHash<QWidget*, Check> m_checks;
    QSet<QWidget*> m_onLeave;
    QSet<QWidget*> m_errors;
    QSet<QWidget*> m_cut;
    QHash<QWidget*, QString> m_messages;
    QLineEdit* m_justCut = nullptr;
    QAbstractButton* m_save = nullptr;
};

} // namespace zephra::gui
