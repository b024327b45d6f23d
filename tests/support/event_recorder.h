// A subscriber for tests that records every raise of one ZEvent: the sender (its address when
// passed by reference) and a copy of the arguments (their address when they cannot be copied).
#pragma once

#include "foundation/events.h"

#include <functional>
#include <type_traits>
#include <vector>

namespace TestSupport {

namespace EventRecorderDetail {

// What is kept of a value passed to a handler: a copy of what a reference or value refers
// to when it can be copied, otherwise its address; pointers are kept as they are.
template <typename T, typename = void>
struct Capture {
    using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
    using Type = Plain;
    static Type From(T value) { return value; }
};

template <typename T>
struct Capture<T, std::enable_if_t<std::is_reference<T>::value &&
                                   (!std::is_copy_constructible<
                                        std::remove_cv_t<std::remove_reference_t<T>>>::value ||
                                    std::is_abstract<std::remove_reference_t<T>>::value)>> {
    using Type = std::remove_reference_t<T>*;
    static Type From(T value) { return &value; }
};

// Senders passed by reference are recorded by address, so tests can check who raised.
template <typename S>
struct SenderCapture {
    using Type = typename Capture<S>::Type;
    static Type From(S sender) { return Capture<S>::From(sender); }
};

template <typename S>
struct SenderCapture<S&> {
    using Type = S*;
    static Type From(S& sender) { return &sender; }
};

} // namespace EventRecorderDetail

template <typename S, typename A = ZNullTypelist>
class EventRecorder : public ZEventHandlerHost {
public:
    struct Raise {
        typename EventRecorderDetail::SenderCapture<S>::Type sender;
        typename EventRecorderDetail::Capture<A>::Type args;
    };

    explicit EventRecorder(ZEvent<S, A>& event) : m_event(&event)
    {
        event.AddDelegate(this, &EventRecorder::OnRaised);
    }

    int Count() const { return static_cast<int>(m_raises.size()); }
    const std::vector<Raise>& Raises() const { return m_raises; }
    const Raise& Last() const { return m_raises.back(); }
    void Clear() { m_raises.clear(); }
    // Runs during every raise, after the raise was recorded.
    void OnRaise(std::function<void(S, A)> action) { m_action = std::move(action); }
    void Unsubscribe() { m_event->RemoveDelegate(this, &EventRecorder::OnRaised); }

private:
    void OnRaised(S sender, A args)
    {
        m_raises.push_back(Raise{EventRecorderDetail::SenderCapture<S>::From(sender),
                                 EventRecorderDetail::Capture<A>::From(args)});
        if (m_action)
            m_action(sender, args);
    }

    ZEvent<S, A>* m_event;
    std::vector<Raise> m_raises;
    std::function<void(S, A)> m_action;
};

template <typename T>
class EventRecorder<T, ZNullTypelist> : public ZEventHandlerHost {
public:
    struct Raise {
        typename EventRecorderDetail::Capture<T>::Type value;
    };

    explicit EventRecorder(ZEvent<T, ZNullTypelist>& event) : m_event(&event)
    {
        event.AddDelegate(this, &EventRecorder::OnRaised);
    }

    int Count() const { return static_cast<int>(m_raises.size()); }
    const std::vector<Raise>& Raises() const { return m_raises; }
    const Raise& Last() const { return m_raises.back(); }
    void Clear() { m_raises.clear(); }
    void OnRaise(std::function<void(T)> action) { m_action = std::move(action); }
    void Unsubscribe() { m_event->RemoveDelegate(this, &EventRecorder::OnRaised); }

private:
    void OnRaised(T value)
    {
        m_raises.push_back(Raise{EventRecorderDetail::Capture<T>::From(value)});
        if (m_action)
            m_action(value);
    }

    ZEvent<T, ZNullTypelist>* m_event;
    std::vector<Raise> m_raises;
    std::function<void(T)> m_action;
};

} // namespace TestSupport
