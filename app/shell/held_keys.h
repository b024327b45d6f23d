// The keys held down in the program: modifiers as the window system reports them, other keys
// from the press and release events the application sees. Installed as the platform's
// key-state provider for as long as it lives.
#pragma once

#include "platform/key_state.h"

#include <QObject>
#include <QSet>

class HeldKeys : public QObject, public Platform::IKeyStateProvider {
    Q_OBJECT

public:
    explicit HeldKeys(QObject* parent = nullptr);
    ~HeldKeys() override;

    bool IsKeyHeld(Qt::Key key) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<int> m_held;
};
