// Drives a QML dialog while its exec() runs: waits from the event loop until the dialog is open,
// then finds its items by object name and clicks them as a user would.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QObject;
class QQuickItem;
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

// Runs `step` on the open dialog from a timer of the event loop, once a dialog is shown and open
// (and `ready` holds for it, when given). The returned object stops waiting when deleted; a
// dialog the step leaves open is closed after two minutes, failing the test, so that no exec()
// waits for ever. After the step the object belongs to the dialog: release it, never delete it.
QObject* WhenDialogOpen(std::function<void(ZAppDialog*)> step,
                        std::function<bool(ZAppDialog*)> ready = {});

} // namespace TestSupport
