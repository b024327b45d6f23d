// The base namespace factory and the process-wide installed one.
#include "foundation/namespace_factory.h"

namespace Namespaces {
namespace {

// Built on first call, so it works even during another file's static initialisation. The holder
// stays null until EnsureInstalled or Install fills it.
std::unique_ptr<ZNamespaceFactory>& Installed()
{
    static std::unique_ptr<ZNamespaceFactory> factory;
    return factory;
}

} // namespace

void ZNamespaceFactory::Reset()
{
    ZNumberedObjectID::ClearNumbering();
}

QString ZNamespaceFactory::NullName(const QString&) const
{
    return QStringLiteral("Bad namespace type");
}

QString ZNamespaceFactory::Name(const ZNumberedObjectID& id) const
{
    const auto found = m_templates.constFind(id.Name());
    if (found == m_templates.constEnd())
        return QString();
    // Fills the template's lowest-numbered place marker: "Item %1" with number 3 gives "Item 3".
    // Field width 0 means the blank fill character adds no padding.
    return found.value().arg(static_cast<uint>(id.Number()), 0, 10, QLatin1Char(' '));
}

QString ZNamespaceFactory::UnnamedName(const QString&) const
{
    return QStringLiteral("*");
}

QString ZNamespaceFactory::WildcardName(const QString&) const
{
    return QStringLiteral("*");
}

ZNamespaceFactory& ZNamespaceFactory::Instance()
{
    // Guarantees the dereference below never meets null; the returned reference dies with the next
    // Install or Shutdown.
    EnsureInstalled();
    return *Installed();
}

bool ZNamespaceFactory::IsInstalled()
{
    return Installed() != nullptr;
}

void ZNamespaceFactory::EnsureInstalled()
{
    if (!Installed())
        Installed() = std::make_unique<ZNamespaceFactory>();
}

void ZNamespaceFactory::Install(std::unique_ptr<ZNamespaceFactory> factory)
{
    // Destroys the previous factory and its templates. Passing null leaves none installed, so the
    // next Instance call creates a base factory.
    Installed() = std::move(factory);
}

void ZNamespaceFactory::Shutdown()
{
    Installed().reset();
    ZNumberedObjectID::ClearNumbering();
}

QString ZNamespaceFactory::CreateName(const QString& nameSpace)
{
    const ZNumberedObjectID id = ZNumberedObjectID::Create(nameSpace);
    // A namespace without a template yields an empty string here, after its id was already
    // created.
    return Instance().Name(id);
}

void ZNamespaceFactory::SetNameTemplate(const QString& nameSpace, const QString& nameTemplate)
{
    m_templates.insert(nameSpace, nameTemplate);
}

} // namespace Namespaces
