// The bundle classes in the repository's table of makers.
#include "data/bundles/bundle_classes.h"

#include "data/bundles/data_bundle_1d.h"
#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/repository/data_makers.h"

void RegisterDataBundleClasses()
{
    ZDataMakers::RegisterBundle(ZBundleKind::Bundle1D, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundle1D>(owner);
    });
    ZDataInput::SetStatisticsFactory([] { return std::make_unique<ZDataStats>(); });
}

void UnregisterDataBundleClasses()
{
    ZDataMakers::UnregisterBundle(ZBundleKind::Bundle1D);
    ZDataInput::SetStatisticsFactory(nullptr);
}
