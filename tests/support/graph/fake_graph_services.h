// The repository as the graph sees it, for tests: it makes a FakeGraphBundle for every owner
// that asks (unless told not to), keeps the bundles released to it, finds sources and
// measurements from tables the test fills, compares tokens by their ids and names data sets
// from their measurements. Installed as the graph's services while it lives.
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
    ZData::IDataBundle* CreateDataBundle1D(ZData::IDataBundleOwner* owner) override;
    void ReleaseDataBundle(ZData::IDataBundle* bundle) override;
    ZData::IDataSource* FindLiveDataSource(const QUuid& id) const override;
    ZData::IDataMeasurement* FindMeasurement(const QUuid& id) const override;
    // 0x10 the same source, 0x20 the same data set.
    bool CompareTokens(const ZDataToken& a, const ZDataToken& b, qint32 flags) const override;
    ZDataToken GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                     qint32 unit) const override;
    bool GetDataSetName(QString& name, const ZDataToken& token) const override;

    // The measurement becomes a source and a measurement of the repository.
    void AddMeasurement(ZData::IDataMeasurement* measurement);
    void RemoveMeasurement(ZData::IDataMeasurement* measurement);
    // Whether the bundle went back to the repository.
    bool WasReleased(const ZData::IDataBundle* bundle) const;

    // The bundle made for this owner, the latest first; null when none.
    FakeGraphBundle* BundleOf(const ZData::IDataBundleOwner* owner) const;
    FakeValueBundle* ValueBundleOf(const ZData::IDataBundleOwner* owner) const;

    bool makeBundles = true;
    QHash<QUuid, ZData::IDataSource*> sources;
    QHash<QUuid, ZData::IDataMeasurement*> measurements;
    std::vector<std::unique_ptr<FakeGraphBundle>> bundles;
    std::vector<std::unique_ptr<FakeValueBundle>> valueBundles;
    std::vector<ZData::IDataBundle*> released;
};

} // namespace TestSupport
