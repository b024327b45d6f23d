// The graph's data services and their default, the data repository.
#include "graph/framework/axis/graph_data_services.h"

namespace {

// The data repository's side. This is the one place where the graph is bound to the
// repository; until the repository object exists the graph gets no bundles and finds no
// sources, and axes work without a measurement.
class RepositoryGraphDataServices : public IGraphDataServices {
public:
    ZData::IDataBundle* CreateDataBundle(ZData::IDataBundleOwner*) override { return nullptr; }
    void ReleaseDataBundle(ZData::IDataBundle*) override {}
    ZData::IDataSource* FindLiveDataSource(const QUuid&) const override { return nullptr; }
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
