// The key-state query answered by whichever provider is installed; none holds no key.
#include "platform/key_state.h"

#include <atomic>

namespace Platform {
namespace {

std::atomic<const IKeyStateProvider*> g_provider{nullptr};

} // namespace

bool IsKeyHeld(Qt::Key key)
{
    const IKeyStateProvider* provider = g_provider.load();
    return provider && provider->IsKeyHeld(key);
}

void SetKeyStateProvider(const IKeyStateProvider* provider)
{
    g_provider.store(provider);
}

} // namespace Platform
