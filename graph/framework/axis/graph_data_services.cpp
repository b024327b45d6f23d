// The graph's data services and their default, the data repository.
#include "graph/framework/axis/graph_data_services.h"

#include "data/repository/data_repository.h"

namespace {

// The data repository's side: the one place where the graph is bound to the repository.
// Without a repository the graph gets no bundles and finds no sources, and axes work without a
// measurement.
class RepositoryGraphDataServices : public IGraphDataServices {
public:
    ZData::IDataBundle* CreateDataBundle(ZData::IDataBundleOwner* owner) override
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        return repository ? repository->CreateDataBundle2D(owner) : nullptr;
    }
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
};

IGraphDataServices* g_installedGraphServices = nullptr;

} // namespace

IGraphDataServices& GraphDataServices()
{
    static RepositoryGraphDataServices repository;
    return g_installedGraphServices ? *g_installedGraphServices : repository;
}

void SetGraphDataServices(IGraphDataServices* services)
{
    g_installedGraphServices = services;
}
