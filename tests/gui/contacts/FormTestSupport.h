#pragma once
#include "gui/shell/ApplicationRunner.h"
#include "support/WindowShots.h"
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace zephra::test {

// The child of `w` with that objectName; fails the test when it is missing.
template <class T> T* Child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Shows a form and makes it the active window, so that focus moves as for a user.
inline bool ShowActive(QWidget& w)
{
    gui::ApplicationRunner::configureApplication();
    w.show();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// Types `text` key by key into `field`, non-ASCII letters included.
inline void TypeText(QWidget* field, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 128) {
            QTest::keyClick(field, ch.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
    }
}

inline void TypeInto(QWidget* field, const QString& text)
{
    field->setFocus();
    TypeText(field, text);
}

// Leaves the field as the user does, with Tab.
inline void Leave(QWidget* field)
{
    if (!field->hasFocus())
        field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
}

// Replaces the whole text of a single-line field as a user does (select all, type or Delete)
// and leaves it with Tab.
inline void ReplaceAndLeave(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        TypeText(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

// The yellow of a field in error.
inline bool IsMarkedYellow(QWidget* w)
{
    return w->palette().color(QPalette::Base) == QColor(255, 255, 0);
}

// Presses Enter in the focused control until `last` has the focus (at most `steps` times)
// and returns the names of the controls passed, `last` included. `typeAt` may type into a
// control when the walk reaches it.
inline QStringList EnterWalk(const QString& last, const std::function<void(QWidget*)>& typeAt = {}, int steps = 40)
{
    QStringList seen;
    for (int i = 0; i < steps; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            break;
        seen << f->objectName();
        if (f->objectName() == last)
            break;
        if (typeAt)
            typeAt(f);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    return seen;
}

} // namespace zephra::test
