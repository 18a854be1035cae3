#pragma once
#include <QDialog>
#include <QSet>

class QAbstractButton;
class QFormLayout;
class QGroupBox;
class QLineEdit;

namespace zephra::gui {

// The common ground of the security dialogs: Enter moves to the next control, single-line
// fields overtype, marked fields turn yellow while in error, and each watched field runs its
// check when the user leaves it.
class SecurityDialog : public QDialog {
    Q_OBJECT
public:
    explicit SecurityDialog(QWidget* parent = nullptr);

    int errorCount() const { return m_marked.size(); }
    bool isMarked(const QWidget* field) const { return m_marked.contains(field); }
    // The yellow of a field in error and the silver of a field that is out of use.
    static QColor markColour();
    static QColor silverColour();
    static void setFieldBackground(QWidget* field, const QColor& colour);

protected:
    // A name or password field of at most `width` characters; a masked one shows asterisks.
    static QLineEdit* newField(QWidget* parent, const char* name, int width, bool masked);
    // A row of `form` whose caption is the field's buddy label.
    static void addFieldRow(QFormLayout* form, QWidget* parent, const QString& caption, QWidget* field);
    // The "Password" group with its masked "&Existing:", "Ne&w:" and "Ve&rify:" fields.
    struct PasswordFields {
        QGroupBox* group = nullptr;
        QLineEdit* oldPass = nullptr;
        QLineEdit* newPass = nullptr;
        QLineEdit* verify = nullptr;
    };
    PasswordFields newPasswordGroup();
    // Marks a field valid or invalid (yellow, counted once) and sets its tooltip.
    void markField(QLineEdit* field, bool valid, const QString& tip = {});
    void clearMarks();
    // Runs fieldLeft() when the user leaves `field` (not when the window loses focus, not when
    // `cancelButton` is clicked, and not while a check is already running).
    void watchField(QLineEdit* field);
    void setCancelButton(QAbstractButton* button) { m_cancel = button; }
    // Installs the key handling on every child; call at the end of the constructor.
    void installKeyHandling();
    // Moves focus without the field left behind running its check.
    void focusField(QWidget* field);
    bool checking() const { return m_checking; }

    virtual void fieldLeft(QLineEdit* field) = 0;
    virtual void fieldEntered(QLineEdit* /*field*/) {}
    // Called whenever the error count changes.
    virtual void marksChanged() {}
    // Enter in `widget`; return true when handled, otherwise focus moves on.
    virtual bool enterPressed(QWidget* widget);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<const QWidget*> m_marked;
    QSet<QLineEdit*> m_watched;
    QAbstractButton* m_cancel = nullptr;
    bool m_checking = false;
};

} // namespace zephra::gui
