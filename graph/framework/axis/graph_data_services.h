// What the graph asks of the data repository: bundles for its axes and render sets, handed back
// when done, data sources and measurements found by identifier, token comparison and the names
// of data sets.
#pragma once

#include "foundation/events.h"

#include <QList>
#include <QtGlobal>

class QString;
class QUuid;
class ZDataSummary;
class ZDataSummaryDefinition;
class ZDataToken;
namespace ZData {
class IDataBundle;
class IDataBundleOwner;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class IRepository;
class ZDataSourceReplacedEventArgs;
} // namespace ZData

// Raised by the repository when one data source takes another's place.
using ZSourceReplacedEvent = ZEvent<ZData::IRepository&, ZData::ZDataSourceReplacedEventArgs&>;

class IGraphDataServices {
public:
    virtual ~IGraphDataServices() = default;
    // A new two-input bundle registered for the owner; null when none can be made.
    virtual ZData::IDataBundle* CreateDataBundle(ZData::IDataBundleOwner* owner) = 0;
    // A new one-input bundle registered for the owner; null when none can be made.
    virtual ZData::IDataBundle* CreateDataBundle1D(ZData::IDataBundleOwner* owner) = 0;
    // Unregisters the bundle and deletes it later; null does nothing.
    virtual void ReleaseDataBundle(ZData::IDataBundle* bundle) = 0;
    // The source with that identifier unless it is marked deleted; null when there is none.
    virtual ZData::IDataSource* FindLiveDataSource(const QUuid& id) const = 0;
    // The live measurement with that identifier; null when there is none or the source keeps no
    // data sets.
    virtual ZData::IDataMeasurement* FindMeasurement(const QUuid& id) const = 0;
    // The repository's token comparison: two empty tokens match, an empty and another do not;
    // flag 0x10 asks for the same data source, 0x20 for the same data set.
    virtual bool CompareTokens(const ZDataToken& a, const ZDataToken& b, qint32 flags) const = 0;
    // The token of the data set of that name in the measurement, with the unit; the empty token
    // when there is none.
    virtual ZDataToken GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                             qint32 unit) const = 0;
    // The data set's name (a run's name when it has one); false, name empty, for a token
    // without data set or an unknown one.
    virtual bool GetDataSetName(QString& name, const ZDataToken& token) const = 0;
    // The repository's standard query of data sources (definition emptied first), and its answer
    // to a query: visibility 0 takes visible sources only; a generic type or unit of -1 takes
    // any. Without a repository the definition and the answer stay empty.
    virtual void FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition) = 0;
    virtual void ConstructDataSummaryGroup(ZDataSummary& result,
                                           const ZDataSummaryDefinition& definition, int visibility,
                                           int dataSetFilter, qint32 genericType, qint32 unit,
                                           const QList<qint32>& excludedTypes) = 0;
    // The repository's source-replaced event; null without a repository.
    virtual ZSourceReplacedEvent* SourceReplacedEvent() = 0;
};

// The services in force: the installed ones, else the repository's. GUI thread only.
IGraphDataServices& GraphDataServices();
// Installs services (null goes back to the repository's).
void SetGraphDataServices(IGraphDataServices* services);
// The data set a token names, found through its measurement; null for a token without data set.
ZData::IDataInfo* DataSetInfoOfToken(const ZDataToken& token);
// The display name of the token's data source; "Unknown Data Source" when there is none.
QString DataSourceNameOfToken(const ZDataToken& token);
