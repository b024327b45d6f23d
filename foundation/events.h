// The program's typed publish/subscribe library: publishers own ZEvent members, subscribers
// derive from ZEventHandlerHost and subscribe member functions; either side may die first.
#pragma once

#include "foundation/method_identity.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class ZEventBase;

// Base of every event argument class. Raisers create arguments on their stack and pass them
// by reference, so handlers may write answers into them.
class ZEventArgs {
public:
    virtual ~ZEventArgs() = default;
};

// Second parameter of ZEvent that selects the one-argument form.
struct ZNullTypelist {};

// Mix-in of every subscriber. It remembers the events it holds delegates in, with a count
// per event, so its destructor can remove exactly what is left even after some of its
// delegates in one event were removed one by one.
class ZEventHandlerHost {
public:
    ZEventHandlerHost() = default;
    // A copy of a subscriber is not subscribed to anything.
    ZEventHandlerHost(const ZEventHandlerHost&) noexcept {}
    ZEventHandlerHost& operator=(const ZEventHandlerHost&) noexcept { return *this; }
    virtual ~ZEventHandlerHost();

    // Number of this host's delegates in the event (0 when it is not subscribed to it).
    std::size_t SubscriptionCount(const ZEventBase* event) const;

private:
    friend class ZEventBase;

    void RegisterEvent(ZEventBase* event);
    void UnregisterEvent(ZEventBase* event);

    // Delegates per event; a map, so that a host of many events (one that follows thousands of
    // objects) subscribes and unsubscribes each in logarithmic time.
    std::map<ZEventBase*, std::size_t> m_events;
};

// One subscription: a subscriber object and one of its member functions. Host and method
// identity together are the delegate's identity.
class ZDelegateBase {
public:
    virtual ~ZDelegateBase() = default;

    ZEventHandlerHost* GetHost() const { return m_host; }
    std::uint64_t MethodIdentity() const { return m_method; }
    const QString& Name() const { return m_name; }

    bool Matches(const ZEventHandlerHost* host, std::uint64_t method) const
    {
        return m_host == host && m_method == method;
    }

protected:
    ZDelegateBase(ZEventHandlerHost* host, std::uint64_t method)
        : m_host(host), m_method(method), m_name(QStringLiteral("Unnamed event"))
    {
    }
    ZDelegateBase(const ZDelegateBase&) = default;
    ZDelegateBase& operator=(const ZDelegateBase&) = delete;

private:
    ZEventHandlerHost* m_host;
    std::uint64_t m_method;
    QString m_name;
};

template <typename S, typename A>
class ZTwoArgDelegateBase : public ZDelegateBase {
public:
    virtual ZTwoArgDelegateBase* Clone() const = 0;
    virtual void Invoke(S sender, A args) = 0;

protected:
    using ZDelegateBase::ZDelegateBase;
    ZTwoArgDelegateBase(const ZTwoArgDelegateBase&) = default;
};

template <typename T>
class ZOneArgDelegateBase : public ZDelegateBase {
public:
    virtual ZOneArgDelegateBase* Clone() const = 0;
    virtual void Invoke(T value) = 0;

protected:
    using ZDelegateBase::ZDelegateBase;
    ZOneArgDelegateBase(const ZOneArgDelegateBase&) = default;
};

// Host is the subscriber's class, HostBase the class that declares the handler. The handler
// may return a value (ignored) and may take parameters its arguments convert to.
template <typename Host, typename HostBase, typename S, typename A,
          typename Method = void (HostBase::*)(S, A)>
class ZTwoArgDelegate final : public ZTwoArgDelegateBase<S, A> {
public:
    ZTwoArgDelegate(Host* subscriber, Method method)
        : ZTwoArgDelegateBase<S, A>(static_cast<ZEventHandlerHost*>(subscriber),
                                    ZMethodIdentity(method)),
          m_method(method)
    {
    }
    ZTwoArgDelegate(const ZTwoArgDelegate&) = default;

    ZTwoArgDelegate* Clone() const override { return new ZTwoArgDelegate(*this); }

    // Reads everything it needs before the call: the handler may delete this delegate.
    void Invoke(S sender, A args) override
    {
        (static_cast<Host*>(this->GetHost())->*m_method)(std::forward<S>(sender),
                                                         std::forward<A>(args));
    }

private:
    Method m_method;
};

template <typename Host, typename HostBase, typename T, typename Method = void (HostBase::*)(T)>
class ZOneArgDelegate final : public ZOneArgDelegateBase<T> {
public:
    ZOneArgDelegate(Host* subscriber, Method method)
        : ZOneArgDelegateBase<T>(static_cast<ZEventHandlerHost*>(subscriber),
                                 ZMethodIdentity(method)),
          m_method(method)
    {
    }
    ZOneArgDelegate(const ZOneArgDelegate&) = default;

    ZOneArgDelegate* Clone() const override { return new ZOneArgDelegate(*this); }

    void Invoke(T value) override
    {
        (static_cast<Host*>(this->GetHost())->*m_method)(std::forward<T>(value));
    }

private:
    Method m_method;
};

// State shared by every event: its delegates in subscription order. Removal only clears the
// slot; the list is compacted outside a raise once half of it is empty, so a raise walks the
// slots that existed when it began without copying them and without allocating. An index by
// subscriber and method finds a delegate without walking the list: subscribing and
// unsubscribing stay logarithmic however many subscribers an event has.
class ZEventBase {
public:
    ZEventBase() = default;
    ZEventBase(const ZEventBase&) = delete;
    ZEventBase& operator=(const ZEventBase&) = delete;

    // Unsubscribes everything.
    void Clear();
    // Deletes every delegate of the host; the host's own record is left to the host.
    void RemoveHandlersOf(ZEventHandlerHost* host);
    // Number of subscribed delegates.
    std::size_t Count() const { return m_count; }

protected:
    // Links one raise into the event so that destroying the event from inside a handler
    // tells every raise in progress to stop touching it.
    class RaiseScope {
    public:
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        // The event keeps this scope's address only while the scope lives: the destructor
        // unlinks it, or the event is gone. GCC 12 cannot see the second case and warns.
        explicit RaiseScope(ZEventBase& event) : m_event(&event), m_outer(event.m_raising)
        {
            event.m_raising = this;
        }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
        ~RaiseScope()
        {
            if (m_event)
                m_event->EndRaise(*this);
        }
        RaiseScope(const RaiseScope&) = delete;
        RaiseScope& operator=(const RaiseScope&) = delete;

        bool EventDestroyed() const
        {
            return m_event == nullptr;
        }

    private:
        friend class ZEventBase;
        ZEventBase* m_event;
        RaiseScope* m_outer;
    };

    // Calls invoke(delegate) for every delegate subscribed when the raise begins, in
    // subscription order, skipping those removed meanwhile. Nothing of the event is read
    // after the last handler returns, so the last one is called once the raise has ended:
    // an event of one subscriber is raised without any bookkeeping, and what a last handler
    // removes is compacted at once as outside a raise.
    template <typename Invoke>
    void RaiseEach(Invoke invoke)
    {
        if (m_count == 0)
            return;
        const std::size_t end = m_slots.size();
        if (end == 1) {
            // The only slot of a list with a live delegate holds it.
            invoke(m_slots.front());
            return;
        }
        ZDelegateBase* last = nullptr;
        if (!RaiseAllButLast(end - 1, invoke, last))
            return;
        if (last)
            invoke(last);
    }

    // The slots before the last one of a raise; false when a handler destroyed the event.
    // Reads the last slot before the raise ends (null when an earlier handler removed it),
    // as the end of the raise may compact the slots.
    template <typename Invoke>
    bool RaiseAllButLast(std::size_t lastIndex, Invoke& invoke, ZDelegateBase*& last)
    {
        RaiseScope scope(*this);
        for (std::size_t i = 0; i < lastIndex; ++i) {
            ZDelegateBase* slot = m_slots[i];
            if (!slot)
                continue;
            invoke(slot);
            if (scope.EventDestroyed())
                return false;
        }
        last = m_slots[lastIndex];
        return true;
    }

    ~ZEventBase();

    bool Contains(const ZDelegateBase& pattern) const;
    // Takes ownership of a fresh clone and appends it.
    void Append(ZDelegateBase* clone);
    void Remove(const ZDelegateBase& pattern);

private:
    // The subscriber's address and the method's identity.
    using DelegateKey = std::pair<std::uintptr_t, std::uint64_t>;
    static DelegateKey KeyOf(const ZEventHandlerHost* host, std::uint64_t method)
    {
        return {reinterpret_cast<std::uintptr_t>(host), method};
    }

    void EndRaise(RaiseScope& scope)
    {
        m_raising = scope.m_outer;
        // Most raises remove nothing: only a list with holes needs the out-of-line look.
        if (m_slots.size() != m_count)
            CompactWhenSparse();
    }
    void CompactWhenSparse();
    void Compact();
    // Clears the slot and deletes its delegate; the list keeps its length.
    void DropSlot(std::size_t index);

    std::vector<ZDelegateBase*> m_slots;        // owned delegates; null slots are removed ones
    std::map<DelegateKey, std::size_t> m_index; // live delegate → its slot
    std::size_t m_count = 0;
    RaiseScope* m_raising = nullptr; // innermost raise in progress
};

template <typename S, typename A>
class ZTwoArgEventBase : public ZEventBase {
public:
    // Subscribes a clone of the pattern, unless an equal delegate is already subscribed.
    void AddDelegate(const ZTwoArgDelegateBase<S, A>& pattern)
    {
        if (!Contains(pattern))
            Append(pattern.Clone());
    }
    void RemoveDelegate(const ZTwoArgDelegateBase<S, A>& pattern) { Remove(pattern); }

    // Shorthands that build the pattern delegate: event.AddDelegate(this, &Me::OnChange).
    template <typename Host, typename Method>
    void AddDelegate(Host* host, Method method)
    {
        AddDelegate(MakeDelegate(host, method));
    }
    template <typename Host, typename Method>
    void RemoveDelegate(Host* host, Method method)
    {
        RemoveDelegate(MakeDelegate(host, method));
    }

    // Calls the delegates subscribed when the raise begins, in subscription order, skipping
    // those removed meanwhile. By-value arguments reach each handler as its own copy.
    void Raise(S sender, A args)
    {
        RaiseEach([&](ZDelegateBase* delegate) {
            static_cast<ZTwoArgDelegateBase<S, A>*>(delegate)->Invoke(sender, args);
        });
    }

private:
    template <typename Host, typename Method>
    static ZTwoArgDelegate<Host, typename ZMethodClass<Method>::Type, S, A, Method>
    MakeDelegate(Host* host, Method method)
    {
        return {host, method};
    }
};

template <typename T>
class ZOneArgEventBase : public ZEventBase {
public:
    void AddDelegate(const ZOneArgDelegateBase<T>& pattern)
    {
        if (!Contains(pattern))
            Append(pattern.Clone());
    }
    void RemoveDelegate(const ZOneArgDelegateBase<T>& pattern) { Remove(pattern); }

    template <typename Host, typename Method>
    void AddDelegate(Host* host, Method method)
    {
        AddDelegate(MakeDelegate(host, method));
    }
    template <typename Host, typename Method>
    void RemoveDelegate(Host* host, Method method)
    {
        RemoveDelegate(MakeDelegate(host, method));
    }

    void Raise(T value)
    {
        RaiseEach([&](ZDelegateBase* delegate) {
            static_cast<ZOneArgDelegateBase<T>*>(delegate)->Invoke(value);
        });
    }

private:
    template <typename Host, typename Method>
    static ZOneArgDelegate<Host, typename ZMethodClass<Method>::Type, T, Method>
    MakeDelegate(Host* host, Method method)
    {
        return {host, method};
    }
};

// ZEvent<Sender, Args> is a two-argument event; ZEvent<T, ZNullTypelist> a one-argument one.
template <typename S, typename A>
class ZEvent : public ZTwoArgEventBase<S, A> {
};

template <typename T>
class ZEvent<T, ZNullTypelist> : public ZOneArgEventBase<T> {
};
