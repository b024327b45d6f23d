// The bundle classes in the repository's table of makers.
#include "data/bundles/bundle_classes.h"

#include "data/bundles/data_bundle_1d.h"
#include "data/bundles/data_bundle_2d.h"
#include "data/bundles/data_bundle_curve_fit.h"
#include "data/bundles/data_bundle_fft.h"
#include "data/bundles/data_bundle_histogram.h"
#include "data/bundles/data_bundle_nd.h"
#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/bundles/selection_manager.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"

void RegisterDataBundleClasses()
{
    ZDataMakers::RegisterBundle(ZBundleKind::Bundle1D, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundle1D>(owner);
    });
    ZDataMakers::RegisterBundle(ZBundleKind::Bundle2D, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundle2D>(owner);
    });
    ZDataMakers::RegisterBundle(ZBundleKind::BundlenD, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundlenD>(owner);
    });
    ZDataMakers::RegisterBundle(ZBundleKind::BundleCurveFit, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundleCurveFit>(owner);
    });
    ZDataMakers::RegisterBundle(ZBundleKind::BundleHistogram, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundleHistogram>(owner);
    });
    ZDataMakers::RegisterBundle(ZBundleKind::BundleFFT, [](ZData::IDataBundleOwner* owner) {
        return std::make_unique<ZDataBundleFFT>(owner);
    });
    ZDataInput::SetStatisticsFactory([] { return std::make_unique<ZDataStats>(); });
    ZSelectionManager::InstallRepositoryHooks();
}

void UnregisterDataBundleClasses()
{
    ZDataMakers::UnregisterBundle(ZBundleKind::Bundle1D);
    ZDataMakers::UnregisterBundle(ZBundleKind::Bundle2D);
    ZDataMakers::UnregisterBundle(ZBundleKind::BundlenD);
    ZDataMakers::UnregisterBundle(ZBundleKind::BundleCurveFit);
    ZDataMakers::UnregisterBundle(ZBundleKind::BundleHistogram);
    ZDataMakers::UnregisterBundle(ZBundleKind::BundleFFT);
    ZDataInput::SetStatisticsFactory(nullptr);
    ZDataRepository::SetSelectionManagerHooks({});
    ZSelectionManager::DestroyInstance();
}
