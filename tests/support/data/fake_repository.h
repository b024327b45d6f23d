// The repository as data sources see it, for tests: sources found by identifier from a table the
// test fills, fixed answers for the unit preference and the capacity estimate, and a record of
// every notice the sources give. Installed as the process-wide services while it lives.
#pragma once

#include "data/repository/repository_services.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace TestSupport {

class FakeRepository : public IRepositoryServices {
public:
    FakeRepository();
    ~FakeRepository() override;
    FakeRepository(const FakeRepository&) = delete;
    FakeRepository& operator=(const FakeRepository&) = delete;

    ZData::IDataSource* FindSource(const QUuid& euid) const override;
    void OnSourceLongNameChanged(ZData::IDataSource* source, const QString& oldName,
                                 const QString& newName) override;
    void OnSourceSymbolNameChanged() override;
    int GetUnitPreference() const override { return unitPreference; }
    quint32 EstimateInitialCapacity(double period) const override;
    void NotifyStorageError() override { ++storageErrors; }
    void CheckStopLimits(ZData::IDataSource* source) override;
    void AdvanceRunClock(double) override {}

    QHash<QUuid, ZData::IDataSource*> sources;
    int unitPreference = -1;
    quint32 capacity = 1000;
    // "long <old> -> <new>", "symbol".
    QStringList nameNotices;
    mutable QList<double> estimatedPeriods;
    int storageErrors = 0;
    QList<ZData::IDataSource*> stopLimitChecks;
    std::function<void()> onStopLimits;
};

} // namespace TestSupport
