// The repository as the graph sees it, for tests: it makes a FakeGraphBundle for every owner
// that asks (unless told not to), keeps the bundles released to it, and finds sources from a
// table the test fills. Installed as the graph's services while it lives.
#pragma once

#include "graph/framework/axis/graph_data_services.h"
#include "tests/support/graph/fake_graph_bundle.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <vector>

namespace TestSupport {

class FakeGraphServices : public IGraphDataServices {
public:
    FakeGraphServices();
    ~FakeGraphServices() override;
    FakeGraphServices(const FakeGraphServices&) = delete;
    FakeGraphServices& operator=(const FakeGraphServices&) = delete;

    ZData::IDataBundle* CreateDataBundle(ZData::IDataBundleOwner* owner) override;
    void ReleaseDataBundle(ZData::IDataBundle* bundle) override;
    ZData::IDataSource* FindLiveDataSource(const QUuid& id) const override;

    // The bundle made for this owner, the latest first; null when none.
    FakeGraphBundle* BundleOf(const ZData::IDataBundleOwner* owner) const;

    bool makeBundles = true;
    QHash<QUuid, ZData::IDataSource*> sources;
    std::vector<std::unique_ptr<FakeGraphBundle>> bundles;
    std::vector<ZData::IDataBundle*> released;
};

} // namespace TestSupport
