// The table that turns an interface kind into a new back-end object. The back-ends library fills
// it at start-up; the hardware library never links the back-ends, and tests register scripted
// interfaces of their own.
#pragma once

#include <QMap>

#include <functional>

class VarnicInterface;

class ZInterfaceFactory {
public:
    // Builds the back-end of a kind: it sets its kind and reads its definition. The subtype is
    // what the caller asked for; most back-ends ignore it.
    using Constructor = std::function<VarnicInterface*(int kind, int subtype)>;

    static ZInterfaceFactory& Instance();

    void Register(int kind, Constructor constructor);
    // One constructor for every kind from first to last, inclusive.
    void RegisterRange(int first, int last, const Constructor& constructor);
    void Unregister(int kind);
    void Clear();
    bool HasKind(int kind) const;
    // A new object, owned by the caller; null for a kind without a constructor.
    VarnicInterface* Create(int kind, int subtype) const;

    // The whole table, so that a test can put back what it found.
    QMap<int, Constructor> Table() const { return m_constructors; }
    void SetTable(const QMap<int, Constructor>& table) { m_constructors = table; }

private:
    QMap<int, Constructor> m_constructors;
};

// Replaces the factory's table for its lifetime.
class ZInterfaceFactoryScope {
public:
    ZInterfaceFactoryScope();
    ~ZInterfaceFactoryScope();
    ZInterfaceFactoryScope(const ZInterfaceFactoryScope&) = delete;
    ZInterfaceFactoryScope& operator=(const ZInterfaceFactoryScope&) = delete;

private:
    QMap<int, ZInterfaceFactory::Constructor> m_saved;
};
