// Finding and clicking the items of a shown QML dialog.
#include "tests/support/widgets/qml_dialog_driver.h"

#include "widgets/app_dialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace TestSupport {

ZAppDialog* ShownDialog()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* dialog = qobject_cast<ZAppDialog*>(window);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

bool IsDialogOpen(ZAppDialog* dialog)
{
    QQuickItem* panel = FindItem(dialog, QStringLiteral("zAppDialog"));
    if (!panel || !panel->isVisible())
        return false;
    return panel->height() > 1 && panel->width() >= panel->property("desiredWidth").toReal() &&
           panel->height() >= panel->property("desiredHeight").toReal();
}

QList<QObject*> FindObjects(ZAppDialog* dialog, const QString& objectName)
{
    QList<QObject*> found;
    QQuickItem* root = dialog ? dialog->rootObject() : nullptr;
    if (!root)
        return found;
    if (root->objectName() == objectName)
        found.append(root);
    found.append(root->findChildren<QObject*>(objectName));
    // Items a view makes from its delegate hang below the view's content item but are children
    // of no object there: the item tree finds them.
    QList<QQuickItem*> pending = root->childItems();
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == objectName && !found.contains(item))
            found.append(item);
        pending = item->childItems() + pending;
    }
    return found;
}

QQuickItem* FindItem(ZAppDialog* dialog, const QString& objectName)
{
    for (QObject* object : FindObjects(dialog, objectName))
        if (auto* item = qobject_cast<QQuickItem*>(object))
            return item;
    return nullptr;
}

namespace {

// Brings the dialog's items to what a user would see: views lay out their rows, and show or hide
// them, only when the window is next polished, and a press finds only rows shown. The first frame
// of a freshly opened dialog can come well after its items exist on a busy machine, so each
// step and each click renders one itself.
void ShowAsAUserSeesIt(ZAppDialog* dialog)
{
    dialog->grabWindow();
}

} // namespace

void ClickItem(ZAppDialog* dialog, QQuickItem* item)
{
    if (!dialog || !item)
        return;
    ShowAsAUserSeesIt(dialog);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = dialog->mapToGlobal(centre.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &release);
}

void PressEscape(ZAppDialog* dialog)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &release);
}

void PressKey(ZAppDialog* dialog, int key, Qt::KeyboardModifiers modifiers)
{
    if (dialog)
        QTest::keyClick(dialog, Qt::Key(key), modifiers);
}

ClosingWatch::ClosingWatch(ZAppDialog* dialog)
{
    if (QQuickItem* panel = FindItem(dialog, QStringLiteral("zAppDialog")))
        m_spy = std::make_unique<QSignalSpy>(panel, SIGNAL(close(int)));
}

ClosingWatch::~ClosingWatch() = default;

bool ClosingWatch::HasClosed() const
{
    return m_spy && !m_spy->isEmpty();
}

int ClosingWatch::Result() const
{
    return HasClosed() ? m_spy->first().value(0).toInt() : -1000;
}

QString FocusedItemName(ZAppDialog* dialog)
{
    for (QQuickItem* item = dialog ? dialog->activeFocusItem() : nullptr; item;
         item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return QString();
}

bool ShowsFocusMark(ZAppDialog* dialog, const QString& buttonName)
{
    QQuickItem* button = FindItem(dialog, buttonName);
    if (!button)
        return false;
    // The mark is drawn by the button's style, below the button's own items.
    QList<QQuickItem*> pending = button->childItems();
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == QLatin1String("focusMark"))
            return item->isVisible() && item->width() > 0 && item->height() > 0;
        pending += item->childItems();
    }
    return false;
}

QObject* WhenDialogOpen(std::function<void(ZAppDialog*)> step,
                        std::function<bool(ZAppDialog*)> ready)
{
    // After the step the dialog is watched until it closes: one the step left open (a click
    // that found nothing to press) would keep the test's exec() waiting for ever, so past the
    // deadline it is closed and the test fails, saying so.
    constexpr int kClosingDeadlineMs = 120000;
    struct Watch {
        bool stepped = false;
        QPointer<ZAppDialog> dialog;
        QDeadlineTimer deadline;
    };
    auto watch = std::make_shared<Watch>();
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, ready, watch] {
        if (watch->stepped) {
            if (watch->dialog && IsDialogOpen(watch->dialog) && !watch->deadline.hasExpired())
                return;
            if (watch->dialog && IsDialogOpen(watch->dialog)) {
                ADD_FAILURE() << "The dialog stayed open " << kClosingDeadlineMs / 1000
                              << " s after the test's steps; closed by the test driver";
                watch->dialog->done(-1);
            }
            timer->stop();
            timer->deleteLater();
            return;
        }
        // Keys go to the active window: a dialog not yet activated would pass Escape on.
        ZAppDialog* dialog = ShownDialog();
        if (!dialog || !dialog->isActive() || !IsDialogOpen(dialog))
            return;
        ShowAsAUserSeesIt(dialog);
        if (ready && !ready(dialog))
            return;
        watch->stepped = true;
        watch->dialog = dialog;
        watch->deadline.setRemainingTime(kClosingDeadlineMs);
        step(dialog);
        if (watch->dialog && IsDialogOpen(watch->dialog)) {
            // Goes with the dialog at the latest, should no tick come after it closed.
            timer->setParent(watch->dialog);
            return;
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
    return timer;
}

} // namespace TestSupport
