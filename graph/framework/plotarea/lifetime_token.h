// Links to objects that may be destroyed first without telling the holder: the object carries a
// lifetime token, the holder a guarded link that reads null once the token is gone.
#pragma once

#include <memory>

class ZLifetimeToken {
public:
    ZLifetimeToken() : m_alive(std::make_shared<char>(0)) {}
    // A copy is another object with a life of its own.
    ZLifetimeToken(const ZLifetimeToken&) : ZLifetimeToken() {}
    ZLifetimeToken& operator=(const ZLifetimeToken&) { return *this; }

    std::weak_ptr<const char> Watch() const { return m_alive; }

private:
    std::shared_ptr<char> m_alive;
};

// T answers Lifetime() with its token.
template <typename T>
class ZGuardedLink {
public:
    ZGuardedLink() = default;
    explicit ZGuardedLink(T* object) { Reset(object); }

    void Reset(T* object = nullptr)
    {
        m_object = object;
        m_watch = object ? object->Lifetime().Watch() : std::weak_ptr<const char>();
    }
    // Null when unset or when the object is gone.
    T* Get() const { return m_watch.expired() ? nullptr : m_object; }

private:
    T* m_object = nullptr;
    std::weak_ptr<const char> m_watch;
};
