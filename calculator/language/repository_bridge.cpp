// Repository look-ups of the calculator, answered from the process-wide data repository.
#include "calculator/language/repository_bridge.h"

#include "data/repository/data_interfaces.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_repository.h"

#include <QUuid>

namespace {

ZData::IDataSource* FindSource(const QUuid& id)
{
    if (id.isNull())
        return nullptr;
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->FindDataSource(id) : nullptr;
}

} // namespace

bool SourceTypeOf(const QUuid& id, int32_t* type)
{
    ZData::IDataSource* source = FindSource(id);
    if (!source)
        return false;
    *type = source->GetSourceType();
    return true;
}

int SourceDataSetInfo(const QUuid& id, bool* flag)
{
    *flag = false;
    ZData::IDataSource* source = FindSource(id);
    if (!source)
        return 0;
    // A source whose data sets follow the runs: a reference without a run names the current
    // one, so the expression is computed run by run.
    *flag = source->IsCollectable();
    // The runs of a measurement, counted as the data sets of filter 13.
    constexpr qint32 kRunFilter = 13;
    const ZDataMeasurement* measurement = ZDataRepository::Instance()->FindDataMeasurement(id);
    return measurement ? measurement->CountDataSets(kRunFilter) : 0;
}
