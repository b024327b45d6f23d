// Whether a key of the keyboard is held down at this moment: the stand-in for the Windows
// key-state query, behind a provider that the GUI layer (or a test) installs.
#pragma once

#include <QtCore/qnamespace.h>

namespace Platform {

// Answers key-state questions; installed for as long as it lives.
class IKeyStateProvider {
public:
    virtual ~IKeyStateProvider() = default;
    virtual bool IsKeyHeld(Qt::Key key) const = 0;
};

// True when the installed provider reports the key as held; without a provider no key is held.
bool IsKeyHeld(Qt::Key key);

// Installs a provider (null restores the default, nothing held). The provider must outlive its
// installation.
void SetKeyStateProvider(const IKeyStateProvider* provider);

} // namespace Platform
