// The kind-to-constructor table of interface back-ends.
#include "hardware/root/interface_factory.h"

ZInterfaceFactory& ZInterfaceFactory::Instance()
{
    static ZInterfaceFactory factory;
    return factory;
}

void ZInterfaceFactory::Register(int kind, Constructor constructor)
{
    if (constructor)
        m_constructors.insert(kind, std::move(constructor));
    else
        m_constructors.remove(kind);
}

void ZInterfaceFactory::RegisterRange(int first, int last, const Constructor& constructor)
{
    for (int kind = first; kind <= last; ++kind)
        Register(kind, constructor);
}

void ZInterfaceFactory::Unregister(int kind)
{
    m_constructors.remove(kind);
}

void ZInterfaceFactory::Clear()
{
    m_constructors.clear();
}

bool ZInterfaceFactory::HasKind(int kind) const
{
    return m_constructors.contains(kind);
}

VarnicInterface* ZInterfaceFactory::Create(int kind, int subtype) const
{
    const auto found = m_constructors.constFind(kind);
    return found == m_constructors.constEnd() ? nullptr : found.value()(kind, subtype);
}

ZInterfaceFactoryScope::ZInterfaceFactoryScope() : m_saved(ZInterfaceFactory::Instance().Table())
{
    ZInterfaceFactory::Instance().Clear();
}

ZInterfaceFactoryScope::~ZInterfaceFactoryScope()
{
    ZInterfaceFactory::Instance().SetTable(m_saved);
}
