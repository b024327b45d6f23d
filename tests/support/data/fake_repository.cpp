// The recording stand-in for the repository's services.
#include "tests/support/data/fake_repository.h"

namespace TestSupport {

// Installs itself as the process-wide repository services, answers from fields the test fills, and
// logs the notices data sources give.
FakeRepository::FakeRepository()
{
    SetRepositoryServices(this);
}

FakeRepository::~FakeRepository()
{
    // Another object may have been installed since; clearing only its own pointer leaves that one
    // in place.
    if (GetRepositoryServices() == this)
        SetRepositoryServices(nullptr);
}

ZData::IDataSource* FakeRepository::FindSource(const QUuid& euid) const
{
    return sources.value(euid, nullptr);
}

void FakeRepository::OnSourceLongNameChanged(ZData::IDataSource*, const QString& oldName,
                                             const QString& newName)
{
    nameNotices << QStringLiteral("long %1 -> %2").arg(oldName, newName);
}

void FakeRepository::OnSourceSymbolNameChanged()
{
    nameNotices << QStringLiteral("symbol");
}

quint32 FakeRepository::EstimateInitialCapacity(double period) const
{
    estimatedPeriods << period;
    return capacity;
}

void FakeRepository::CheckStopLimits(ZData::IDataSource* source)
{
    // Recorded before the callback, so onStopLimits already finds this check in the list.
    stopLimitChecks << source;
    if (onStopLimits)
        onStopLimits();
}

} // namespace TestSupport
