// Subscription bookkeeping of the event library: the delegate slots of an event and the
// per-event delegate counts of a subscriber.
#include "foundation/events.h"

#include <algorithm>
#include <memory>

// --- ZEventHandlerHost ---------------------------------------------------------------------

ZEventHandlerHost::~ZEventHandlerHost()
{
    // Removing handlers never calls back into this host, so the record can be walked as is.
    for (const Subscription& subscription : m_events)
        subscription.event->RemoveHandlersOf(this);
}

std::vector<ZEventHandlerHost::Subscription>::iterator
ZEventHandlerHost::Find(const ZEventBase* event)
{
    return std::lower_bound(
        m_events.begin(), m_events.end(), event,
        [](const Subscription& entry, const ZEventBase* key) { return entry.event < key; });
}

std::size_t ZEventHandlerHost::SubscriptionCount(const ZEventBase* event) const
{
    auto found = const_cast<ZEventHandlerHost*>(this)->Find(event);
    return found != m_events.end() && found->event == event ? found->delegates : 0;
}

void ZEventHandlerHost::RegisterEvent(ZEventBase* event)
{
    auto found = Find(event);
    if (found != m_events.end() && found->event == event)
        ++found->delegates;
    else
        m_events.insert(found, Subscription{event, 1});
}

void ZEventHandlerHost::UnregisterEvent(ZEventBase* event)
{
    auto found = Find(event);
    if (found == m_events.end() || found->event != event)
        return;
    if (--found->delegates == 0)
        m_events.erase(found);
}

// --- ZEventBase ----------------------------------------------------------------------------

ZEventBase::~ZEventBase()
{
    // A handler may destroy the event it is being raised from; the raises in progress must
    // then leave without reading the freed slots.
    for (RaiseScope* scope = m_raising; scope; scope = scope->m_outer)
        scope->m_event = nullptr;
    for (ZDelegateBase* slot : m_slots) {
        if (!slot)
            continue;
        if (ZEventHandlerHost* host = slot->GetHost())
            host->UnregisterEvent(this);
        delete slot;
    }
}

bool ZEventBase::Contains(const ZDelegateBase& pattern) const
{
    const ZEventHandlerHost* host = pattern.GetHost();
    const std::uint64_t method = pattern.MethodIdentity();
    for (const ZDelegateBase* slot : m_slots)
        if (slot && slot->Matches(host, method))
            return true;
    return false;
}

void ZEventBase::Append(ZDelegateBase* clone)
{
    std::unique_ptr<ZDelegateBase> owned(clone);
    m_slots.push_back(clone);
    if (ZEventHandlerHost* host = clone->GetHost()) {
        try {
            host->RegisterEvent(this);
        } catch (...) {
            m_slots.pop_back();
            throw;
        }
    }
    owned.release();
    ++m_count;
}

void ZEventBase::Remove(const ZDelegateBase& pattern)
{
    const ZEventHandlerHost* host = pattern.GetHost();
    const std::uint64_t method = pattern.MethodIdentity();
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        ZDelegateBase* slot = m_slots[i];
        if (!slot || !slot->Matches(host, method))
            continue;
        if (ZEventHandlerHost* subscriber = slot->GetHost())
            subscriber->UnregisterEvent(this);
        DropSlot(i);
        return;
    }
}

void ZEventBase::Clear()
{
    for (ZDelegateBase*& slot : m_slots) {
        if (!slot)
            continue;
        if (ZEventHandlerHost* host = slot->GetHost())
            host->UnregisterEvent(this);
        delete slot;
        slot = nullptr;
    }
    m_count = 0;
    if (!m_raising)
        std::vector<ZDelegateBase*>().swap(m_slots);
}

void ZEventBase::RemoveHandlersOf(ZEventHandlerHost* host)
{
    for (std::size_t i = m_slots.size(); i-- > 0;) {
        ZDelegateBase* slot = m_slots[i];
        if (slot && slot->GetHost() == host)
            DropSlot(i);
    }
}

void ZEventBase::DropSlot(std::size_t index)
{
    ZDelegateBase* slot = m_slots[index];
    if (m_raising)
        m_slots[index] = nullptr;
    else
        m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(index));
    --m_count;
    delete slot;
}

void ZEventBase::Compact()
{
    m_slots.erase(std::remove(m_slots.begin(), m_slots.end(), nullptr), m_slots.end());
    if (m_slots.empty())
        std::vector<ZDelegateBase*>().swap(m_slots);
}
