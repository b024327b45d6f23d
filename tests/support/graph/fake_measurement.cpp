// The graph tests' measurement.
#include "tests/support/graph/fake_measurement.h"

#include <algorithm>

namespace TestSupport {

// Keeps a measurement's data sets in two owning lists, live and deleted, and raises the matching
// event after a set has moved between them. Lookups and listings see the live list only. Because a
// deleted set is moved and not destroyed, pointers handed out by AddDataSet last as long as the
// measurement does, unless a test empties the lists itself.
FakeDataInfo::FakeDataInfo(ZData::IDataMeasurement* owner, const ZDataToken& dataToken,
                           const QString& setName, qint32 dataGroup)
    : measurement(owner), token(dataToken), name(setName), group(dataGroup)
{
}

FakeMeasurement::FakeMeasurement(const QString& measurementName, qint32 type, qint32 unitType)
    : name(measurementName), longName(measurementName + QStringLiteral(" (long)")),
      sourceType(type), unit(unitType)
{
}

FakeMeasurement::~FakeMeasurement() = default;

ZDataToken FakeMeasurement::GetDataToken() const
{
    // The null data set id marks the token as standing for the whole measurement.
    return ZDataToken(euid, QUuid(), sourceType, unit);
}

FakeDataInfo* FakeMeasurement::AddDataSet(const QString& setName, qint32 group, bool raise)
{
    // The set shares the measurement's id, source type and unit; only the data set id is new.
    const ZDataToken token(euid, QUuid::createUuid(), sourceType, unit);
    sets.push_back(std::make_unique<FakeDataInfo>(this, token, setName, group));
    FakeDataInfo* set = sets.back().get();
    // The set is already in the list here, so a handler can find it through GetDataSetInfo.
    if (raise) {
        ZData::ZDataSetAddedEventArgs args;
        args.dataSetId = token.DataSetID();
        args.dataGroupKind = group;
        DataSetAdded.Raise(this, args);
    }
    return set;
}

void FakeMeasurement::DeleteDataSet(FakeDataInfo* set, bool keep)
{
    auto it = std::find_if(sets.begin(), sets.end(), [set](const std::unique_ptr<FakeDataInfo>& s) {
        return s.get() == set;
    });
    // A set that is not live, such as one already deleted, is ignored and raises no event.
    if (it == sets.end())
        return;
    // Ownership moves before the erase, which then destroys only an empty pointer; the set must
    // survive for its id to be read below. This happens whatever keep says, as keep is only passed
    // on in the event.
    deletedSets.push_back(std::move(*it));
    sets.erase(it);
    ZData::ZDataSetDeletedEventArgs args;
    args.dataSetId = set->token.DataSetID();
    args.keep = keep;
    DataSetDeleted.Raise(this, args);
}

void FakeMeasurement::UndeleteDataSet(FakeDataInfo* set)
{
    auto it =
        std::find_if(deletedSets.begin(), deletedSets.end(),
                     [set](const std::unique_ptr<FakeDataInfo>& s) { return s.get() == set; });
    if (it == deletedSets.end())
        return;
    // The set returns at the end, not at its old place: with A, B, C, deleting and restoring A
    // leaves B, C, A.
    sets.push_back(std::move(*it));
    deletedSets.erase(it);
    ZData::ZDataSetUndeletedEventArgs args;
    args.dataSetId = set->token.DataSetID();
    DataSetUndeleted.Raise(this, args);
}

void FakeMeasurement::RaiseSourceDeleted(bool undoable)
{
    // Only the event is raised; the data sets stay as they are.
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = undoable;
    DataSourceDeleted.Raise(this, args);
}

void FakeMeasurement::RaiseSourceUndeleted()
{
    ZData::ZDataSourceUndeletedEventArgs args;
    args.source = this;
    DataSourceUndeleted.Raise(this, args);
}

ZData::IDataInfo* FakeMeasurement::GetDataSetInfo(const QUuid& id) const
{
    for (const std::unique_ptr<FakeDataInfo>& set : sets) {
        if (set->token.DataSetID() == id)
            return set.get();
    }
    return nullptr;
}

ZData::IDataInfo* FakeMeasurement::FindDataSetInfo(qint32 kind, qint32 number) const
{
    for (const std::unique_ptr<FakeDataInfo>& set : sets) {
        // Numbers start at 0 and AddDataSet does not assign them, so sets of one group need
        // distinct numbers to be told apart; otherwise the first is returned.
        if (set->group == kind && set->number == number)
            return set.get();
    }
    return nullptr;
}

void FakeMeasurement::GetDataSets(QList<ZData::IDataInfo*>& list, qint32) const
{
    list.clear();
    for (const std::unique_ptr<FakeDataInfo>& set : sets)
        list.append(set.get());
}

quint32 FakeMeasurement::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    // Both values are cleared first, so with status 8 the caller does not keep an old range.
    minimum.Clear();
    maximum.Clear();
    if (!hasValueRange)
        return 8;
    minimum = ZDataValue(valueLow);
    maximum = ZDataValue(valueHigh);
    return 0;
}

} // namespace TestSupport
