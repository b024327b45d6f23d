// Repository look-ups of the calculator, answered from the process-wide data repository.
#include "calculator/language/repository_bridge.h"

#include "data/repository/data_interfaces.h"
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
    return source->HasDataSets() ? 1 : 0;
}
