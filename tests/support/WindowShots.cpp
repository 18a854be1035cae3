/*
 * Helpers for GUI tests: saving a widget's picture into a "shots" folder beside the test program,
 * and checks that return readable problem lines, an empty list meaning none. LookProblems reports
 * captions wider than their widget and widgets of one layout placed over each other.
 * MnemonicClashes and MenuMnemonicClashes report Alt letters used twice in a window or a menu.
 * MnemonicClashes makes hidden tab pages current for a moment and puts each tab widget's page back
 * afterwards.
 */
#include "support/WindowShots.h"
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMap>
#include <QTabBar>
#include <QTabWidget>
#include <QPixmap>
#include <QWidget>

namespace zephra::test {
namespace {

QString lookName(const QWidget* w)
{
    // The object name is preferred; an unnamed widget shows its class name, such as "QPushButton".
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The width a control needs to show its caption whole; 0 for a control without one.
int captionNeed(const QWidget* w, QString& caption)
{
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        // A word-wrapped label can break its text instead of cutting it, so it needs no width
        // here; the size hint of any other label already fits its whole text.
        if (label->wordWrap() || label->text().isEmpty())
            return 0;
        caption = label->text();
        return label->minimumSizeHint().width();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        caption = button->text();
        // Every '&' is removed before measuring, so "&&" loses both characters.
        caption.remove(QLatin1Char('&'));
        if (caption.isEmpty())
            return 0;
        const bool indicator = button->inherits("QCheckBox") || button->inherits("QRadioButton");
        // The size hint of a check box or radio button already includes its indicator; any other
        // button needs its text plus 6 px, so a 40 px text needs 46.
        return indicator ? button->minimumSizeHint().width() : fm.horizontalAdvance(caption) + 6;
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        caption = group->title();
        caption.remove(QLatin1Char('&'));
        return caption.isEmpty() ? 0 : fm.horizontalAdvance(caption) + 12;
    }
    return 0;
}

// The widgets a layout places directly (sub-layouts included).
void laidOut(QLayout* layout, QList<QWidget*>& out)
{
    // Nested layouts are flattened into the same list, and items that are neither widget nor
    // layout (spacers) are skipped.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            out << w;
        else if (QLayout* sub = item->layout())
            laidOut(sub, out);
    }
}

} // namespace

QString ShotDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("shots"));
    QDir().mkpath(dir);
    return dir;
}

bool SaveShot(QWidget& w, const QString& name)
{
    // Returns false when the picture cannot be saved.
    return w.grab().save(QDir(ShotDir()).filePath(name + QStringLiteral(".png")));
}

QStringList LookProblems(QWidget& window)
{
    QStringList problems;
    QList<QWidget*> all = window.findChildren<QWidget*>();
    all.prepend(&window);
    for (QWidget* w : std::as_const(all)) {
        // Hidden widgets and other top-level windows parented inside this one are left out.
        if (!w->isVisibleTo(&window) || (w->isWindow() && w != &window))
            continue;
        QString caption;
        const int need = captionNeed(w, caption);
        // A button 40 px wide that needs 46 gives "cut: okButton "OK" (40 < 46)".
        if (need > 0 && w->width() < need)
            problems << QStringLiteral("cut: %1 \"%2\" (%3 < %4)").arg(lookName(w), caption).arg(w->width()).arg(need);
        if (!w->layout())
            continue;
        QList<QWidget*> placed;
        laidOut(w->layout(), placed);
        // Every pair of widgets placed by this widget's layout is compared; they share this
        // parent, so their geometries use the same coordinates.
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                QWidget* a = placed.at(i);
                QWidget* b = placed.at(j);
                if (a->isVisibleTo(&window) && b->isVisibleTo(&window) && a->geometry().intersects(b->geometry()))
                    problems << QStringLiteral("overlap: %1 and %2").arg(lookName(a), lookName(b));
            }
        }
    }
    return problems;
}

namespace {

// The letter after a single '&' ("&&" is a plain ampersand), lower case; null when none.
QChar mnemonicOf(const QString& text)
{
    // In "Save && &Quit" the "&&" is skipped and 'q' is returned; a trailing '&' is ignored
    // because it has no next character.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

using MnemonicUse = QMap<QChar, QStringList>;

void addUse(MnemonicUse& uses, const QString& text)
{
    const QChar c = mnemonicOf(text);
    if (!c.isNull())
        uses[c] << QString(text).remove(QLatin1Char('&'));
}

QStringList clashesOf(const MnemonicUse& uses, const QString& where)
{
    QStringList out;
    // Only letters used by more than one caption are reported, in letter order because QMap sorts
    // by key: "&Save" and "&Search" give "Alt+S: Save / Search".
    for (auto it = uses.begin(); it != uses.end(); ++it)
        if (it.value().size() > 1)
            out << where + QStringLiteral("Alt+") + it.key().toUpper() + QStringLiteral(": ") +
                       it.value().join(QStringLiteral(" / "));
    return out;
}

QStringList visibleClashes(QWidget& window)
{
    MnemonicUse uses;
    const QList<QWidget*> all = window.findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Widgets of other windows are left out, since their mnemonics do not act here.
        if (!w->isVisibleTo(&window) || w->window() != &window)
            continue;
        // A label counts only when it has a buddy, and a tab bar only with its visible tabs.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            addUse(uses, b->text());
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            addUse(uses, l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            addUse(uses, g->title());
        else if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i))
                    addUse(uses, t->tabText(i));
    }
    return clashesOf(uses, {});
}

} // namespace

QStringList MnemonicClashes(QWidget& window)
{
    QStringList out = visibleClashes(window);
    // Each page of each tab widget, the others as they are.
    const QList<QTabWidget*> tabs = window.findChildren<QTabWidget*>();
    for (QTabWidget* tab : tabs) {
        if (!tab->isVisibleTo(&window))
            continue;
        // setCurrentIndex emits currentChanged, so handlers in the window run during the check;
        // identical clash lines from different pages are listed once.
        const int keep = tab->currentIndex();
        for (int i = 0; i < tab->count(); ++i) {
            if (i == keep || !tab->isTabVisible(i))
                continue;
            tab->setCurrentIndex(i);
            for (const QString& c : visibleClashes(window))
                if (!out.contains(c))
                    out << c;
        }
        tab->setCurrentIndex(keep);
    }
    return out;
}

QStringList MenuMnemonicClashes(QMenuBar& bar)
{
    MnemonicUse top;
    QStringList out;
    const QList<QAction*> menus = bar.actions();
    for (QAction* m : menus) {
        // Items are compared only within their own menu, top-level titles only with each other,
        // and submenus are not entered.
        if (!m->isVisible())
            continue;
        addUse(top, m->text());
        if (QMenu* menu = m->menu()) {
            MnemonicUse items;
            const QList<QAction*> actions = menu->actions();
            for (QAction* a : actions)
                if (a->isVisible() && !a->isSeparator())
                    addUse(items, a->text());
            // The menu title prefixes each line, as in "File menu, Alt+O: Open / Options".
            out << clashesOf(items, QString(m->text()).remove(QLatin1Char('&')) + QStringLiteral(" menu, "));
        }
    }
    // Clashes among the top-level titles come after those of all the menus.
    out << clashesOf(top, QStringLiteral("menu bar, "));
    return out;
}

} // namespace zephra::test
