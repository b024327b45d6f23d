// What the graph asks of the data repository: bundles for its axes (and, later, its render
// sets), handed back when done, and data sources found by identifier.
#pragma once

class QUuid;
namespace ZData {
class IDataBundle;
class IDataBundleOwner;
class IDataSource;
} // namespace ZData

class IGraphDataServices {
public:
    virtual ~IGraphDataServices() = default;
    // A new two-input bundle registered for the owner; null when none can be made.
    virtual ZData::IDataBundle* CreateDataBundle(ZData::IDataBundleOwner* owner) = 0;
    // Unregisters the bundle and deletes it later; null does nothing.
    virtual void ReleaseDataBundle(ZData::IDataBundle* bundle) = 0;
    // The source with that identifier unless it is marked deleted; null when there is none.
    virtual ZData::IDataSource* FindLiveDataSource(const QUuid& id) const = 0;
};

// The services in force: the installed ones, else the repository's. GUI thread only.
IGraphDataServices& GraphDataServices();
// Installs services (null goes back to the repository's).
void SetGraphDataServices(IGraphDataServices* services);
