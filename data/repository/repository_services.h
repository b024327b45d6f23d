// What data sources and measurements ask of the data repository that holds them: finding a live
// source, the notices of changed names, the generic-type-and-unit event, the unit preference,
// the room a new run's storages reserve, storage failures and end limits. The repository
// installs itself as the process-wide services; until then sources work alone.
#pragma once

#include "foundation/events.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace ZData {
class IDataSource;
class ZDataSourceGenericTypeUnitChangedArgs;
} // namespace ZData

class IRepositoryServices {
public:
    virtual ~IRepositoryServices() = default;

    // The source with that identifier unless it is deleted; null when there is none.
    virtual ZData::IDataSource* FindSource(const QUuid& euid) const = 0;
    virtual void OnSourceLongNameChanged(ZData::IDataSource* source, const QString& oldName,
                                         const QString& newName) = 0;
    virtual void OnSourceSymbolNameChanged() = 0;
    // -1 keeps the hardware's default unit; 0 or 1 picks the preferred unit system.
    virtual int GetUnitPreference() const = 0;
    // The number of values a new run data set reserves for samples of this period (seconds).
    // The repository folds in the hardware trigger's frame mode, which it reads itself.
    virtual quint32 EstimateInitialCapacity(double period) const = 0;
    // A storage could not grow; the repository delivers the deferred events soon after.
    virtual void NotifyStorageError() = 0;
    // A source reached its end limit; the repository checks whether every source has.
    virtual void CheckStopLimits(ZData::IDataSource* source) = 0;
    // Live samples of the current run arrived up to this time (seconds of the run).
    virtual void AdvanceRunClock(double time) = 0;

    // Raised by a source, through these services, when its generic type and unit changed.
    ZEvent<IRepositoryServices*, ZData::ZDataSourceGenericTypeUnitChangedArgs&>
        DataSourceGenericTypeUnitChanged;

protected:
    IRepositoryServices() = default;
};

// The services in force; null until the repository installs itself. GUI thread only.
IRepositoryServices* GetRepositoryServices();
// Installs services (null removes them).
void SetRepositoryServices(IRepositoryServices* services);
