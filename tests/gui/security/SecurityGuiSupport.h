#pragma once
#include "core/security/UserAccounts.h"
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// Small helpers that drive the security dialogs as a user would: by the focused control.
namespace zephra::test {

inline void showActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

inline QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

template <typename T = QLineEdit>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Types into the focused control, which must be `field`, and leaves it with `leaveKey`.
inline void typeIn(const char* field, const QString& text, Qt::Key leaveKey = Qt::Key_Tab)
{
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->objectName().toStdString(), field);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    QTest::keyClicks(w, text);
    QTest::keyClick(w, leaveKey);
}

inline int addUser(const QString& name, int level, const QString& password)
{
    UserAccount u;
    u.name = name;
    u.access = level;
    return UserAccounts::save(u, password);
}

} // namespace zephra::test
