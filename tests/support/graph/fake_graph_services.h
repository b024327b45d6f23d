// The repository as the graph sees it, for tests: it makes a FakeGraphBundle for every owner
// that asks (unless told not to), keeps the bundles released to it, finds sources and
// measurements from tables the test fills, compares tokens by their ids, names data sets from
// their measurements and answers source queries with groups the test fills. Installed as the
// graph's services while it lives.
#pragma once

#include "graph/framework/axis/graph_data_services.h"
#include "tests/support/graph/fake_graph_bundle.h"

#include <QHash>
#include <QList>
#include <QStringList>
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
    // One group (item type 6) holding the data sources (item type 11).
    void FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition) override;
    // One result group per entry of summaryGroups, whatever the definition; the query is kept.
    void ConstructDataSummaryGroup(ZDataSummary& result, const ZDataSummaryDefinition& definition,
                                   int visibility, int dataSetFilter, qint32 genericType,
                                   qint32 unit, const QList<qint32>& excludedTypes) override;
    // The initialised data repository's event; null without one.
    ZSourceReplacedEvent* SourceReplacedEvent() override;

    // The measurement becomes a source and a measurement of the repository.
    void AddMeasurement(ZData::IDataMeasurement* measurement);
    void RemoveMeasurement(ZData::IDataMeasurement* measurement);
    // Whether the bundle went back to the repository.
    bool WasReleased(const ZData::IDataBundle* bundle) const;

    // The bundle made for this owner, the latest first; null when none.
    FakeGraphBundle* BundleOf(const ZData::IDataBundleOwner* owner) const;
    FakeValueBundle* ValueBundleOf(const ZData::IDataBundleOwner* owner) const;

    bool makeBundles = true;
    // What the bundles made answer as the natural independent input of their data.
    ZDataToken naturalIndependent;
    QHash<QUuid, ZData::IDataSource*> sources;
    QHash<QUuid, ZData::IDataMeasurement*> measurements;
    std::vector<std::unique_ptr<FakeGraphBundle>> bundles;
    std::vector<std::unique_ptr<FakeValueBundle>> valueBundles;
    std::vector<ZData::IDataBundle*> released;
    QList<QList<ZData::IDataSource*>> summaryGroups;
    // The last query: how many were asked, the item types of the definition's top entries and
    // of their first child ("13/11"), and the filters.
    struct SummaryQuery {
        int count = 0;
        QStringList entryTypes;
        int visibility = -1;
        int dataSetFilter = -1;
        qint32 genericType = 0;
        qint32 unit = 0;
    };
    SummaryQuery lastQuery;
};

} // namespace TestSupport
