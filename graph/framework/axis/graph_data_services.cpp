// The graph's data services and their default, the data repository.
#include "graph/framework/axis/graph_data_services.h"

#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_summary.h"
#include "foundation/data_token.h"

namespace {

// The data repository's side: the one place where the graph is bound to the repository.
// Without a repository the graph gets no bundles and finds no sources, and axes work without a
// measurement.
class RepositoryGraphDataServices : public IGraphDataServices {
public:
    // The repository is looked up on each call instead of being kept, so the answer follows
    // whether one exists at that moment. Callers must be ready for null even if an earlier call
    // gave a bundle.
    ZData::IDataBundle* CreateDataBundle(ZData::IDataBundleOwner* owner) override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository ? repository->CreateDataBundle2D(owner) : nullptr;
    }
    ZData::IDataBundle* CreateDataBundle1D(ZData::IDataBundleOwner* owner) override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository ? repository->CreateDataBundle1D(owner) : nullptr;
    }
    // With no repository the bundle is left untouched, so an axis that is destroyed after the
    // repository can still call this.
    void ReleaseDataBundle(ZData::IDataBundle* bundle) override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        if (repository && bundle)
            repository->DeleteDataBundle(bundle);
    }
    ZData::IDataSource* FindLiveDataSource(const QUuid& id) const override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository ? repository->FindDataSource(id) : nullptr;
    }
    ZData::IDataMeasurement* FindMeasurement(const QUuid& id) const override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository ? repository->FindMeasurement(id) : nullptr;
    }
    bool CompareTokens(const ZDataToken& a, const ZDataToken& b, qint32 flags) const override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        if (repository)
            return repository->CompareTokens(a, b, flags);
        // Without a repository only the source identifiers count: two null ones match and every
        // other pair does not, even two equal tokens. The flags and the data set identifiers play
        // no part here.
        return a.EUID().isNull() && b.EUID().isNull();
    }
    ZDataToken GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                     qint32 unit) const override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository ? repository->GetDataSetTokenByName(sourceId, name, unit) : ZDataToken();
    }
    bool GetDataSetName(QString& name, const ZDataToken& token) const override
    {
        // Emptied before the lookup, so that without a repository the caller gets an empty name
        // with the false and not its old text.
        name.clear();
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository && repository->GetRunName(name, token);
    }
    void FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition) override
    {
        definition.Clear();
        if (ZDataRepository* repository = ZDataRepository::Instance())
            repository->FillDefaultSummaryDefinition(definition);
    }
    void ConstructDataSummaryGroup(ZDataSummary& result, const ZDataSummaryDefinition& definition,
                                   int visibility, int dataSetFilter, qint32 genericType,
                                   qint32 unit, const QList<qint32>& excludedTypes) override
    {
        result.Clear();
        if (ZDataRepository* repository = ZDataRepository::Instance())
            repository->ConstructDataSummaryGroup(result, definition, visibility, dataSetFilter,
                                                  genericType, unit, excludedTypes);
    }
    ZSourceReplacedEvent* SourceReplacedEvent() override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        // The event is a member of the repository, so the pointer is good only as long as the
        // repository lives.
        return repository ? &repository->SourceReplacedEvent : nullptr;
    }
};

// Not owned: whoever installs services keeps them alive until others, or null, are installed.
IGraphDataServices* g_installedGraphServices = nullptr;

} // namespace

IGraphDataServices& GraphDataServices()
{
    // The default is built on the first call and lives until the program ends, so null can be
    // installed at any time. The choice is made per call; a reference kept across
    // SetGraphDataServices may name services no longer in force.
    static RepositoryGraphDataServices repository;
    return g_installedGraphServices ? *g_installedGraphServices : repository;
}

void SetGraphDataServices(IGraphDataServices* services)
{
    g_installedGraphServices = services;
}

ZData::IDataInfo* DataSetInfoOfToken(const ZDataToken& token)
{
    // Both identifiers are needed: a token that names only its source returns here, before any
    // lookup.
    if (token.EUID().isNull() || token.DataSetID().isNull())
        return nullptr;
    // Asked through the services in force, so installed ones answer in place of the repository.
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    return measurement ? measurement->GetDataSetInfo(token.DataSetID()) : nullptr;
}

QString DataSourceNameOfToken(const ZDataToken& token)
{
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    // The fixed text stands in for a missing source only; a source with an empty name gives that
    // empty name.
    return source ? source->GetDisplayShortName() : QStringLiteral("Unknown Data Source");
}
