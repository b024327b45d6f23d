// Held keys from the application's key events; a lost focus lets go of them all, since the
// release would go to another program.
#include "app/shell/held_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

// Watches key events through a filter on the whole application and keeps the pressed key codes in
// a set. Queries combine that set with the modifier state read at the moment of asking.
HeldKeys::HeldKeys(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    Platform::SetKeyStateProvider(this);
}

HeldKeys::~HeldKeys()
{
    Platform::SetKeyStateProvider(nullptr);
}

bool HeldKeys::IsKeyHeld(Qt::Key key) const
{
    // Asked afresh, so a Shift already down when the program got the focus counts although m_held
    // never saw its press.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    switch (key) {
    case Qt::Key_Control:
        return modifiers.testFlag(Qt::ControlModifier) || m_held.contains(key);
    case Qt::Key_Shift:
        return modifiers.testFlag(Qt::ShiftModifier) || m_held.contains(key);
    case Qt::Key_Alt:
        return modifiers.testFlag(Qt::AltModifier) || m_held.contains(key);
    default:
        return m_held.contains(key);
    }
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat can send releases while the key stays down; counting them would make a held
        // key flicker.
        if (!key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress)
                m_held.insert(key->key());
            else
                m_held.remove(key->key());
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        m_held.clear();
        break;
    default:
        break;
    }
    // The base filter returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}
