// The graph tests' repository.
#include "tests/support/graph/fake_graph_services.h"

namespace TestSupport {

FakeGraphServices::FakeGraphServices()
{
    SetGraphDataServices(this);
}

FakeGraphServices::~FakeGraphServices()
{
    if (&GraphDataServices() == this)
        SetGraphDataServices(nullptr);
}

ZData::IDataBundle* FakeGraphServices::CreateDataBundle(ZData::IDataBundleOwner* owner)
{
    if (!makeBundles)
        return nullptr;
    bundles.push_back(std::make_unique<FakeGraphBundle>(owner));
    return bundles.back().get();
}

void FakeGraphServices::ReleaseDataBundle(ZData::IDataBundle* bundle)
{
    if (bundle)
        released.push_back(bundle);
}

ZData::IDataSource* FakeGraphServices::FindLiveDataSource(const QUuid& id) const
{
    return sources.value(id, nullptr);
}

FakeGraphBundle* FakeGraphServices::BundleOf(const ZData::IDataBundleOwner* owner) const
{
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
        if ((*it)->owner == owner)
            return it->get();
    }
    return nullptr;
}

} // namespace TestSupport
