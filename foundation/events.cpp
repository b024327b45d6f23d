// Subscription bookkeeping of the event library: the delegate slots of an event and the
// per-event delegate counts of a subscriber.
#include "foundation/events.h"

#include <algorithm>
#include <memory>

// --- ZEventHandlerHost ---------------------------------------------------------------------

ZEventHandlerHost::~ZEventHandlerHost()
{
    // Removing handlers never calls back into this host, so the record can be walked as is.
    for (const auto& subscription : m_events)
        subscription.first->RemoveHandlersOf(this);
}

std::size_t ZEventHandlerHost::SubscriptionCount(const ZEventBase* event) const
{
    // The cast only matches the key type of the map; the event is not touched.
    const auto found = m_events.find(const_cast<ZEventBase*>(event));
    return found != m_events.end() ? found->second : 0;
}

void ZEventHandlerHost::RegisterEvent(ZEventBase* event)
{
    ++m_events[event];
}

void ZEventHandlerHost::UnregisterEvent(ZEventBase* event)
{
    const auto found = m_events.find(event);
    if (found == m_events.end())
        return;
    // An entry goes with its last delegate, so the destructor does not visit an event this host
    // has already left.
    if (--found->second == 0)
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
        // The host is read from the delegate, so its record is updated before the delegate is
        // deleted.
        if (ZEventHandlerHost* host = slot->GetHost())
            host->UnregisterEvent(this);
        delete slot;
    }
}

bool ZEventBase::Contains(const ZDelegateBase& pattern) const
{
    return m_index.count(KeyOf(pattern.GetHost(), pattern.MethodIdentity())) != 0;
}

void ZEventBase::Append(ZDelegateBase* clone)
{
    // Owns the clone until the slot, the index and the host's record all hold it; if any of these
    // steps throws, the clone is freed and the event is as it was before.
    std::unique_ptr<ZDelegateBase> owned(clone);
    const DelegateKey key = KeyOf(clone->GetHost(), clone->MethodIdentity());
    m_slots.push_back(clone);
    try {
        m_index[key] = m_slots.size() - 1;
        if (ZEventHandlerHost* host = clone->GetHost())
            host->RegisterEvent(this);
    } catch (...) {
        // Erasing by key does nothing when the index insertion itself failed. It cannot hit an
        // older delegate, as AddDelegate calls Append only after Contains found none.
        m_index.erase(key);
        m_slots.pop_back();
        throw;
    }
    owned.release();
    ++m_count;
}

void ZEventBase::Remove(const ZDelegateBase& pattern)
{
    const auto found = m_index.find(KeyOf(pattern.GetHost(), pattern.MethodIdentity()));
    if (found == m_index.end())
        return;
    const std::size_t index = found->second;
    // The subscriber must be told while the slot still exists, since DropSlot deletes the
    // delegate.
    if (ZEventHandlerHost* subscriber = m_slots[index]->GetHost())
        subscriber->UnregisterEvent(this);
    DropSlot(index);
    CompactWhenSparse();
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
    m_index.clear();
    m_count = 0;
    // During a raise the emptied slots stay, because the raise still reads up to the last index it
    // began with; EndRaise then compacts them.
    if (!m_raising)
        std::vector<ZDelegateBase*>().swap(m_slots);
}

void ZEventBase::RemoveHandlersOf(ZEventHandlerHost* host)
{
    // The host's delegates are next to each other in the index, whatever their methods.
    const std::uintptr_t address = KeyOf(host, 0).first;
    // The slots are collected first because DropSlot erases from the index, which would invalidate
    // the iterator walking it.
    std::vector<std::size_t> indexes;
    for (auto it = m_index.lower_bound(KeyOf(host, 0));
         it != m_index.end() && it->first.first == address; ++it)
        indexes.push_back(it->second);
    for (std::size_t index : indexes)
        DropSlot(index);
    CompactWhenSparse();
}

void ZEventBase::DropSlot(std::size_t index)
{
    // The slot must hold a live delegate. Its index key is built from that delegate, so the entry
    // is erased before the delete.
    ZDelegateBase* slot = m_slots[index];
    m_index.erase(KeyOf(slot->GetHost(), slot->MethodIdentity()));
    m_slots[index] = nullptr;
    --m_count;
    delete slot;
}

void ZEventBase::CompactWhenSparse()
{
    // With 5 slots and 3 live delegates there are 2 holes, and 4 < 5 leaves the list alone; one
    // more removal makes 6 >= 5 and compacts it. During a raise nothing may move, as the raise
    // walks by index.
    const std::size_t holes = m_slots.size() - m_count;
    if (!m_raising && holes != 0 && holes * 2 >= m_slots.size())
        Compact();
}

void ZEventBase::Compact()
{
    // std::remove keeps the order of the remaining delegates, and with it the subscription order
    // in which they are called.
    m_slots.erase(std::remove(m_slots.begin(), m_slots.end(), nullptr), m_slots.end());
    if (m_slots.empty()) {
        std::vector<ZDelegateBase*>().swap(m_slots);
        return;
    }
    // Slots may have moved, so each live delegate's index entry is rewritten; the keys exist
    // already, so nothing is inserted.
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        m_index[KeyOf(m_slots[i]->GetHost(), m_slots[i]->MethodIdentity())] = i;
}
