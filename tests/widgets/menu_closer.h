// Closes every menu as soon as it is shown, remembering where it appeared, so code that runs a
// menu's own blocking loop returns at once in a test.
#pragma once

#include <QEvent>
#include <QMenu>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QVector>

namespace WidgetsTest {

class MenuCloser : public QObject {
public:
    // Watches the given menu (and nothing else).
    explicit MenuCloser(QMenu* menu) { menu->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* menu = static_cast<QMenu*>(watched);
            shownAt.append(menu->pos());
            QMetaObject::invokeMethod(menu, "close", Qt::QueuedConnection);
        }
        return false;
    }

    QVector<QPoint> shownAt;
};

} // namespace WidgetsTest
