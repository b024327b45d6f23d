// Callback objects: a member-function call on a given object turned into a value that can be
// cloned, handed to another thread and invoked later, and the mutex-guarded holder of one.
#pragma once

#include "foundation/method_identity.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdint>
#include <utility>

// A call whose target, method and argument (if any) are bound in advance.
class ICallback {
public:
    virtual ~ICallback() = default;
    virtual void Call() = 0;
    // A new heap copy; the caller owns it.
    virtual ICallback* Clone() const = 0;
    // True when the target is the bound object and the method identity the bound method's.
    virtual bool Matches(const void* target, std::uint64_t method) const = 0;
    // Asks the other callback whether it is bound to this callback's object and method.
    virtual bool Equals(const ICallback& other) const = 0;

protected:
    ICallback() = default;
    ICallback(const ICallback&) = default;
    ICallback& operator=(const ICallback&) = delete;
};

// Target and method of every bound callback; matching ignores arguments and callback types.
template <typename Target, typename Method>
class ZBoundCallback : public ICallback {
public:
    bool Matches(const void* target, std::uint64_t method) const final
    {
        return target == static_cast<const void*>(m_target) && method == ZMethodIdentity(m_method);
    }
    bool Equals(const ICallback& other) const final
    {
        return other.Matches(static_cast<const void*>(m_target), ZMethodIdentity(m_method));
    }

protected:
    ZBoundCallback(Target* target, Method method) : m_target(target), m_method(method) {}
    ZBoundCallback(const ZBoundCallback&) = default;

    template <typename... Args>
    void CallBound(Args&&... arguments)
    {
        (m_target->*m_method)(std::forward<Args>(arguments)...);
    }

    Target* m_target; // not owned
    Method m_method;
};

template <typename Target, typename Base = Target>
class ZCallback0 final : public ZBoundCallback<Target, void (Base::*)()> {
public:
    ZCallback0(Target* target, void (Base::*method)())
        : ZBoundCallback<Target, void (Base::*)()>(target, method)
    {
    }
    void Call() override { this->CallBound(); }
    ZCallback0* Clone() const override { return new ZCallback0(*this); }
};

// Holds the argument's address; clones refer to the same argument object.
template <typename Target, typename Base, typename Arg>
class ZCallback1 final : public ZBoundCallback<Target, void (Base::*)(Arg&)> {
public:
    ZCallback1(Target* target, void (Base::*method)(Arg&), Arg* argument)
        : ZBoundCallback<Target, void (Base::*)(Arg&)>(target, method), m_argument(argument)
    {
    }
    void Call() override { this->CallBound(*m_argument); }
    ZCallback1* Clone() const override { return new ZCallback1(*this); }

private:
    Arg* m_argument; // not owned
};

// Holds the argument by value; every call passes a fresh copy, so it can be called again.
template <typename Target, typename Base, typename Arg>
class ZCallback1V : public ZBoundCallback<Target, void (Base::*)(Arg)> {
public:
    ZCallback1V(Target* target, void (Base::*method)(Arg), Arg argument)
        : ZBoundCallback<Target, void (Base::*)(Arg)>(target, method),
          m_argument(std::move(argument))
    {
    }
    void Call() override { this->CallBound(m_argument); }
    ZCallback1V* Clone() const override { return new ZCallback1V(*this); }

protected:
    ZCallback1V(const ZCallback1V&) = default;

private:
    Arg m_argument;
};

// A call whose target and method are bound and whose one argument comes with the call. Arg is
// a reference or a record passed by value.
template <typename Arg>
class ICallbackWithOutput {
public:
    virtual ~ICallbackWithOutput() = default;
    virtual void Call(Arg argument) = 0;
    virtual ICallbackWithOutput* Clone() const = 0;

protected:
    ICallbackWithOutput() = default;
    ICallbackWithOutput(const ICallbackWithOutput&) = default;
    ICallbackWithOutput& operator=(const ICallbackWithOutput&) = delete;
};

template <typename Target, typename Base, typename Arg>
class ZCallbackWithOutput1 final : public ICallbackWithOutput<Arg> {
public:
    ZCallbackWithOutput1(Target* target, void (Base::*method)(Arg))
        : m_target(target), m_method(method)
    {
    }
    void Call(Arg argument) override { (m_target->*m_method)(std::forward<Arg>(argument)); }
    ZCallbackWithOutput1* Clone() const override { return new ZCallbackWithOutput1(*this); }

private:
    ZCallbackWithOutput1(const ZCallbackWithOutput1&) = default;

    Target* m_target; // not owned
    void (Base::*m_method)(Arg);
};

// Owns one callback behind a non-recursive mutex, so that calling, replacing and destroying
// it never overlap across threads. Code running inside the held callback must not call, set or
// destroy the same holder.
template <typename Callback>
class ZGuardedCallback {
public:
    ZGuardedCallback() = default;
    explicit ZGuardedCallback(Callback* callback) : m_callback(callback) {}
    ZGuardedCallback(const ZGuardedCallback&) = delete;
    ZGuardedCallback& operator=(const ZGuardedCallback&) = delete;
    ~ZGuardedCallback()
    {
        QMutexLocker lock(&m_mutex);
        delete m_callback;
    }

    // Frees the callback held so far and takes ownership of the new one (may be null).
    void Set(Callback* callback)
    {
        QMutexLocker lock(&m_mutex);
        delete m_callback;
        m_callback = callback;
    }

    template <typename... Args>
    void Call(Args&&... arguments)
    {
        QMutexLocker lock(&m_mutex);
        if (m_callback)
            m_callback->Call(std::forward<Args>(arguments)...);
    }

    bool IsSet() const
    {
        QMutexLocker lock(&m_mutex);
        return m_callback != nullptr;
    }

protected:
    mutable QMutex m_mutex;
    Callback* m_callback = nullptr;
};

// The holder of an ICallback. Copies hold clones; a holder passed by value belongs to the
// operation that receives it. Copying does not lock the source: only the thread that owns a
// holder copies it.
class ZCallback : public ZGuardedCallback<ICallback> {
public:
    ZCallback() = default;
    explicit ZCallback(ICallback* callback) : ZGuardedCallback<ICallback>(callback) {}
    ZCallback(const ZCallback& other)
        : ZGuardedCallback<ICallback>(other.m_callback ? other.m_callback->Clone() : nullptr)
    {
    }
    ZCallback(ZCallback&& other) noexcept
        : ZGuardedCallback<ICallback>(std::exchange(other.m_callback, nullptr))
    {
    }
    ZCallback& operator=(const ZCallback&) = delete;

    // A clone of the held callback (null when none), taken under the holder's lock.
    ICallback* CloneCallback() const
    {
        QMutexLocker lock(&m_mutex);
        return m_callback ? m_callback->Clone() : nullptr;
    }
};

// The guarded holder in which a worker keeps its completion callback.
template <typename Args>
using ZGuardedCallbackWithOutput = ZGuardedCallback<ICallbackWithOutput<Args>>;
