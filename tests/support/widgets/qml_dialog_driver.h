// Drives a QML dialog while its exec() runs: waits from the event loop until the dialog is open,
// then finds its items by object name and clicks them as a user would.
#pragma once

#include <QList>
#include <Qt>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QQuickItem;
class QSignalSpy;
class ZAppDialog;

namespace TestSupport {

// The visible QML dialog window; null when none is shown.
ZAppDialog* ShownDialog();
// The dialog's panel has finished growing open.
bool IsDialogOpen(ZAppDialog* dialog);
// The first item below the dialog's root with that object name; null when there is none.
QQuickItem* FindItem(ZAppDialog* dialog, const QString& objectName);
// Every object below the dialog's root with that object name, depth first, then the items a view
// made from its delegate.
QList<QObject*> FindObjects(ZAppDialog* dialog, const QString& objectName);
// Presses and releases the left button at the item's centre.
void ClickItem(ZAppDialog* dialog, QQuickItem* item);
// Sends Escape to the dialog window.
void PressEscape(ZAppDialog* dialog);
// Types a key into the dialog window as the keyboard would (QTest).
void PressKey(ZAppDialog* dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Whether the dialog's panel was asked to end (a button's answer, Escape, Return) while the
// watch lived, and with which answer; -1000 when it was not.
class ClosingWatch {
public:
    explicit ClosingWatch(ZAppDialog* dialog);
    ~ClosingWatch();
    bool HasClosed() const;
    int Result() const;

private:
    std::unique_ptr<QSignalSpy> m_spy;
};
// The object name of the item that has the dialog's keyboard focus, or of the nearest item
// above it that has one; empty when nothing has it.
QString FocusedItemName(ZAppDialog* dialog);
// Whether the focus mark of the named button shows.
bool ShowsFocusMark(ZAppDialog* dialog, const QString& buttonName);

// Runs `step` on the open dialog from a timer of the event loop, once a dialog is shown and open
// (and `ready` holds for it, when given). The returned object stops waiting when deleted; a
// dialog the step leaves open is closed after two minutes, failing the test, so that no exec()
// waits for ever. After the step the object belongs to the dialog: release it, never delete it.
QObject* WhenDialogOpen(std::function<void(ZAppDialog*)> step,
                        std::function<bool(ZAppDialog*)> ready = {});

} // namespace TestSupport
