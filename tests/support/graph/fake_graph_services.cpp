// The graph tests' repository.
#include "tests/support/graph/fake_graph_services.h"

#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_summary.h"
#include "foundation/data_token.h"

#include <algorithm>

namespace TestSupport {

// Answers graph code that goes through GraphDataServices(), from the moment of construction until
// destruction or until another instance is installed. Bundle requests append to vectors that own
// the bundles; a release only notes the pointer, so a test can still inspect a bundle its owner
// has given back. Lookups by id go through two hash tables, and the data set name queries build on
// the measurement table. The tables hold plain pointers, so whoever adds a measurement keeps it
// alive while it is listed.
FakeGraphServices::FakeGraphServices()
{
    SetGraphDataServices(this);
}

FakeGraphServices::~FakeGraphServices()
{
    // Only the instance still installed uninstalls itself; if another one has been set since,
    // clearing the pointer here would take that one away.
    if (&GraphDataServices() == this)
        SetGraphDataServices(nullptr);
}

ZData::IDataBundle* FakeGraphServices::CreateDataBundle(ZData::IDataBundleOwner* owner)
{
    if (!makeBundles)
        return nullptr;
    bundles.push_back(std::make_unique<FakeGraphBundle>(owner));
    // The token is copied when the bundle is made, so changing naturalIndependent on the services
    // later does not reach bundles that already exist.
    bundles.back()->naturalIndependent = naturalIndependent;
    // The returned pointer stays valid as the vector grows, because the vector moves the
    // unique_ptrs and not the bundles.
    return bundles.back().get();
}

ZData::IDataBundle* FakeGraphServices::CreateDataBundle1D(ZData::IDataBundleOwner* owner)
{
    if (!makeBundles)
        return nullptr;
    valueBundles.push_back(std::make_unique<FakeValueBundle>(owner));
    return valueBundles.back().get();
}

void FakeGraphServices::ReleaseDataBundle(ZData::IDataBundle* bundle)
{
    // Nothing is destroyed here; the bundle stays in its vector until the services go.
    if (bundle)
        released.push_back(bundle);
}

ZData::IDataSource* FakeGraphServices::FindLiveDataSource(const QUuid& id) const
{
    return sources.value(id, nullptr);
}

ZData::IDataMeasurement* FakeGraphServices::FindMeasurement(const QUuid& id) const
{
    return measurements.value(id, nullptr);
}

bool FakeGraphServices::CompareTokens(const ZDataToken& a, const ZDataToken& b, qint32 flags) const
{
    // A null source id is settled before the flags are looked at: two such tokens match, one
    // against a real source does not.
    if (a.EUID().isNull() || b.EUID().isNull())
        return a.EUID().isNull() && b.EUID().isNull();
    if ((flags & 0x10) && a.EUID() != b.EUID())
        return false;
    // Each flag adds one condition. With 0x30 both ids must agree, with 0x20 alone two different
    // sources still match if their data set ids are equal, and with 0 any two tokens that have
    // sources match.
    return !(flags & 0x20) || a.DataSetID() == b.DataSetID();
}

ZDataToken FakeGraphServices::GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                                    qint32 unit) const
{
    const ZData::IDataMeasurement* measurement = FindMeasurement(sourceId);
    if (!measurement)
        return ZDataToken();
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSets(sets, ZData::IDataMeasurement::kAllSets);
    for (const ZData::IDataInfo* set : sets) {
        if (set->GetName() != name)
            continue;
        const ZDataToken token = set->GetDataToken();
        // The first set with the name wins. Its ids and source type are kept, but the unit is the
        // caller's and not the set's own.
        return ZDataToken(token.EUID(), token.DataSetID(), token.SourceType(), unit);
    }
    return ZDataToken();
}

bool FakeGraphServices::GetDataSetName(QString& name, const ZDataToken& token) const
{
    // The name is cleared first, so a failed lookup leaves it empty and not at its old value. A
    // token for a whole measurement, with a null data set id, counts as a failure.
    name.clear();
    const ZData::IDataMeasurement* measurement = FindMeasurement(token.EUID());
    const ZData::IDataInfo* set = measurement && !token.DataSetID().isNull()
                                      ? measurement->GetDataSetInfo(token.DataSetID())
                                      : nullptr;
    if (!set)
        return false;
    name = set->GetName();
    return true;
}

void FakeGraphServices::FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition)
{
    definition.Clear();
    // The child is added to the entry just made, so a query with this definition is logged as the
    // single text "6/11".
    definition.AddEntry(6)->AddEntry(11);
}

void FakeGraphServices::ConstructDataSummaryGroup(ZDataSummary& result,
                                                  const ZDataSummaryDefinition& definition,
                                                  int visibility, int dataSetFilter,
                                                  qint32 genericType, qint32 unit,
                                                  const QList<qint32>&)
{
    ++lastQuery.count;
    // The types are rebuilt for each query while the count keeps running, so after three queries
    // count is 3 and entryTypes describes the third alone.
    lastQuery.entryTypes.clear();
    for (int i = 0; i < definition.GetCount(); ++i) {
        const ZDataSummaryDefinition* entry = definition.GetEntry(i);
        // Only the first child is logged; when it is null the second number is 0, as in "6/0".
        const ZDataSummaryDefinition* child = entry->GetEntry(0);
        lastQuery.entryTypes
            << QStringLiteral("%1/%2").arg(entry->GetType()).arg(child ? child->GetType() : 0);
    }
    lastQuery.visibility = visibility;
    lastQuery.dataSetFilter = dataSetFilter;
    lastQuery.genericType = genericType;
    lastQuery.unit = unit;
    result.Clear();
    for (const QList<ZData::IDataSource*>& group : summaryGroups) {
        // The cast gives access to SetObject on the children and relies on a ZDataSummary creating
        // its entries as ZDataSummary too.
        auto* groupEntry = static_cast<ZDataSummary*>(result.AddEntry(6));
        for (ZData::IDataSource* source : group)
            static_cast<ZDataSummary*>(groupEntry->AddEntry(11))->SetObject(source);
    }
}

ZSourceReplacedEvent* FakeGraphServices::SourceReplacedEvent()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? &repository->SourceReplacedEvent : nullptr;
}

void FakeGraphServices::AddMeasurement(ZData::IDataMeasurement* measurement)
{
    // Both tables use the same key, so adding another measurement with the same id replaces the
    // earlier one in both.
    sources.insert(measurement->GetEUID(), measurement);
    measurements.insert(measurement->GetEUID(), measurement);
}

void FakeGraphServices::RemoveMeasurement(ZData::IDataMeasurement* measurement)
{
    // The id is read from the measurement itself, so it must be removed before it is destroyed.
    sources.remove(measurement->GetEUID());
    measurements.remove(measurement->GetEUID());
}

bool FakeGraphServices::WasReleased(const ZData::IDataBundle* bundle) const
{
    return std::find(released.begin(), released.end(), bundle) != released.end();
}

FakeGraphBundle* FakeGraphServices::BundleOf(const ZData::IDataBundleOwner* owner) const
{
    // Searching from the back finds the newest bundle when an owner has asked more than once.
    // Released bundles are still found, so check WasReleased where that matters.
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
        if ((*it)->owner == owner)
            return it->get();
    }
    return nullptr;
}

FakeValueBundle* FakeGraphServices::ValueBundleOf(const ZData::IDataBundleOwner* owner) const
{
    for (auto it = valueBundles.rbegin(); it != valueBundles.rend(); ++it) {
        if ((*it)->owner == owner)
            return it->get();
    }
    return nullptr;
}

} // namespace TestSupport
