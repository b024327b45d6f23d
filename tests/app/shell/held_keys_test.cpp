// The held keys the firmware update asks about, from the application's key events.
#include "app/shell/held_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

void SendKey(QObject& target, QEvent::Type type, int key, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&target, &event);
}

TEST(HeldKeysTest, KeysAreHeldFromPressToReleaseAndLetGoWhenTheProgramLosesFocus)
{
    QObject target;
    {
        HeldKeys keys;
        EXPECT_FALSE(Platform::IsKeyHeld(Qt::Key_U));
        SendKey(target, QEvent::KeyPress, Qt::Key_Control);
        SendKey(target, QEvent::KeyPress, Qt::Key_U);
        EXPECT_TRUE(Platform::IsKeyHeld(Qt::Key_Control));
        EXPECT_TRUE(Platform::IsKeyHeld(Qt::Key_U));
        EXPECT_FALSE(Platform::IsKeyHeld(Qt::Key_F6));
        // A repeated release while the key stays down changes nothing.
        SendKey(target, QEvent::KeyRelease, Qt::Key_U, true);
        EXPECT_TRUE(Platform::IsKeyHeld(Qt::Key_U));
        SendKey(target, QEvent::KeyRelease, Qt::Key_U);
        EXPECT_FALSE(Platform::IsKeyHeld(Qt::Key_U));

        QEvent away(QEvent::ApplicationDeactivate);
        QCoreApplication::sendEvent(&target, &away);
        EXPECT_FALSE(Platform::IsKeyHeld(Qt::Key_Control));
        SendKey(target, QEvent::KeyPress, Qt::Key_F6);
    }
    // Gone with its owner: nothing is held.
    EXPECT_FALSE(Platform::IsKeyHeld(Qt::Key_F6));
}

} // namespace
