// The repository's management of sources and bundles: creation, lookup, deletion, restoring,
// replacement, names and the qualification that keeps sensor measurement names unambiguous.
#include "data/repository/data_repository.h"

#include "data/bundles/bundle_detail.h"
#include "data/bundles/data_bundle.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/timer.h"
#include "hardware/kestrom/i_sensor.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Guards the downcasts to ZSensorMeasurement in the lookups and loops below: a source is cast from
// the list only after this has answered true.
bool IsSensorSource(const ZDataSource& source)
{
    return source.GetSourceType() == DataSourceType::SensorMeasurement;
}

// The sources a user may delete; built-in axes, the data timer and sources bound to hardware
// are not among them.
bool IsDeletableSource(const ZDataSource& source)
{
    switch (source.GetSourceType()) {
    case DataSourceType::SingleValue:
        // The downcast relies on SingleValue being reported by ZExperimentalConstant objects.
        // Among them just the user-defined ones may go, so a predefined constant stays.
        return static_cast<const ZExperimentalConstant&>(source).IsUserDefined();
    case DataSourceType::ImmediateCalculation:
    case DataSourceType::VideoData:
    case DataSourceType::UserEnteredData:
    case DataSourceType::ModelRange:
    case DataSourceType::DataCalculation:
    case DataSourceType::VideoAnalysisMeasurement:
    case DataSourceType::SnapshotMeasurement:
    case DataSourceType::ConfigurableMeasurement:
        return true;
    // Whatever is not listed is refused, sensor and clock timer measurements included;
    // DeleteDataSource then returns false and leaves the source and its derived sources alone.
    default:
        return false;
    }
}

} // namespace

// Lookups -----------------------------------------------------------------------------------------

ZDataSource* ZDataRepository::FindLive(const QUuid& id) const
{
    // The hash answers for ids held by one live source. An id in m_sharedIds skips it, because
    // several live sources may carry that id and the first one in list order has to win.
    if (!m_sharedIds.contains(id)) {
        // A missing entry is final: null is returned without a scan. Every change that makes a
        // source live, deleted or differently keyed must therefore keep the index in step, or the
        // source cannot be found.
        ZDataSource* indexed = m_liveById.value(id);
        // The index is kept by the repository's own changes; a hit that no longer answers to
        // the id is looked up in the list rather than trusted.
        if (!indexed || (!indexed->IsDeleted() && indexed->GetEUID() == id))
            return indexed;
    }
    for (const auto& source : m_sources) {
        if (!source->IsDeleted() && source->GetEUID() == id)
            return source.get();
    }
    return nullptr;
}

// Takes ownership and indexes the source, with no duplicate check, event or axis registration;
// AddSource adds those. The reference is taken first because the move empties the pointer.
void ZDataRepository::AppendToList(std::unique_ptr<ZDataSource> source)
{
    ZDataSource& added = *source;
    m_sources.push_back(std::move(source));
    IndexLive(added);
}

void ZDataRepository::SetSourceDeleted(ZDataSource& source, bool deleted)
{
    // The flag has to change before the index does: IndexLive ignores a source that is still
    // marked deleted, and ReindexLive would pick this one again if it still counted as live.
    source.SetDeleted(deleted);
    if (deleted)
        UnindexLive(source);
    else
        IndexLive(source);
}

// Does nothing for a deleted source. The first source to arrive under an id keeps the entry; a
// second live one only marks the id as shared, after which FindLive scans the list for it.
void ZDataRepository::IndexLive(ZDataSource& source)
{
    if (source.IsDeleted())
        return;
    // Drops the cached sensor list, which LiveSensorMeasurements builds again from m_sources on
    // its next call.
    if (IsSensorSource(source))
        m_liveSensorsKnown = false;
    const QUuid id = source.GetEUID();
    // Two live sources of one id can arise although AddSource refuses duplicates: it checks live
    // sources only, so a new source may take the id of a deleted one that is restored later.
    const auto indexed = m_liveById.constFind(id);
    if (indexed == m_liveById.constEnd()) {
        m_liveById.insert(id, &source);
        return;
    }
    // Which of two live sources of one id is first is the list's to tell.
    if (indexed.value() != &source)
        m_sharedIds.insert(id);
}

// Call this once the source is flagged deleted or has left the list; otherwise the rescan for a
// shared id could find it again.
void ZDataRepository::UnindexLive(const ZDataSource& source)
{
    if (IsSensorSource(source))
        m_liveSensorsKnown = false;
    const QUuid id = source.GetEUID();
    // For an id that is not shared, the entry goes only if it points at this very source. Removing
    // a deleted source for good thus leaves the entry of a live source with the same id in place.
    if (m_sharedIds.contains(id))
        ReindexLive(id);
    else if (m_liveById.value(id) == &source)
        m_liveById.remove(id);
}

// Moves the index entry after an id change. The source must already answer to its new id, with the
// old one passed as previous; an unchanged id or a deleted source needs no work.
void ZDataRepository::RekeyLive(ZDataSource& source, const QUuid& previous)
{
    if (source.GetEUID() == previous || source.IsDeleted())
        return;
    // If other live sources shared the old id, the first of them in the list takes over the entry;
    // otherwise the entry is dropped when it was this source's.
    if (m_sharedIds.contains(previous))
        ReindexLive(previous);
    else if (m_liveById.value(previous) == &source)
        m_liveById.remove(previous);
    IndexLive(source);
}

// Points the entry at the first live holder of the id in list order, or leaves no entry when none
// remains. The id stays in m_sharedIds, which costs FindLive a scan but does not change its
// answer.
void ZDataRepository::ReindexLive(const QUuid& id)
{
    m_liveById.remove(id);
    for (const auto& source : m_sources) {
        if (!source->IsDeleted() && source->GetEUID() == id) {
            m_liveById.insert(id, source.get());
            return;
        }
    }
}

// Scans the list because deleted sources are not indexed. When several deleted sources carry the
// id, the first one in the list is returned.
ZDataSource* ZDataRepository::FindDeleted(const QUuid& id) const
{
    for (const auto& source : m_sources) {
        if (source->IsDeleted() && source->GetEUID() == id)
            return source.get();
    }
    return nullptr;
}

ZDataSource* ZDataRepository::FindByToken(const ZDataToken& token) const
{
    // A token with a null id stands for no source, so the lookup is skipped instead of searching
    // for the null id.
    return token.EUID().isNull() ? nullptr : FindLive(token.EUID());
}

// Includes the sources that are marked deleted and still wait in the list; a caller that wants
// live ones has to filter by IsDeleted.
QList<ZDataSource*> ZDataRepository::GetSources() const
{
    QList<ZDataSource*> sources;
    for (const auto& source : m_sources)
        sources.append(source.get());
    return sources;
}

ZData::IDataSource* ZDataRepository::FindDataSource(const QUuid& id) const
{
    ZDataSource* source = FindLive(id);
    return source ? source->GetDataSourceInterface() : nullptr;
}

ZData::IDataSource* ZDataRepository::FindDeletedDataSource(const QUuid& id) const
{
    ZDataSource* source = FindDeleted(id);
    return source ? source->GetDataSourceInterface() : nullptr;
}

ZData::IDataSource* ZDataRepository::FindVideoDataSource(const QUuid& id) const
{
    ZDataSource* source = FindLive(id);
    return source && source->GetSourceType() == DataSourceType::VideoData
               ? source->GetDataSourceInterface()
               : nullptr;
}

ZData::IDataMeasurement* ZDataRepository::FindMeasurement(const QUuid& id) const
{
    ZDataSource* source = FindLive(id);
    // The type test must come before the cast below: the interface of a source that is no
    // measurement cannot be treated as IDataMeasurement.
    if (!source || !IsMeasurementSourceType(source->GetSourceType()))
        return nullptr;
    // Every measurement's face is a measurement face.
    return static_cast<ZData::IDataMeasurement*>(source->GetDataSourceInterface());
}

ZData::ISensorMeasurement* ZDataRepository::FindSensorMeasurement(const QUuid& id) const
{
    ZDataSource* source = FindLive(id);
    return source && IsSensorSource(*source) ? static_cast<ZSensorMeasurement*>(source) : nullptr;
}

ZData::ISingleValueDataSource* ZDataRepository::FindSingleValueSource(const QUuid& id) const
{
    ZSingleValueDataSource* source = FindSingleValueDataSource(id);
    return source ? source->GetSingleValueFace() : nullptr;
}

ZData::IDataMeasurement* ZDataRepository::FindVideoAnalysisMeasurement(const QUuid& id) const
{
    ZData::IDataMeasurement* measurement = FindMeasurement(id);
    return measurement && measurement->GetSourceType() == DataSourceType::VideoAnalysisMeasurement
               ? measurement
               : nullptr;
}

ZData::IIndependentMeasurement* ZDataRepository::FindIndependentMeasurement(const QUuid& id) const
{
    // The index and frequency axes are not measurements in this sense.
    ZDataSource* source = FindLive(id);
    return source && AsDataMeasurement(source) ? IndependentFaceOf(source) : nullptr;
}

int ZDataRepository::CountVisibleSources(qint32 sourceType) const
{
    // Deleted and hidden sources do not count, so the index axes that CreateIndependentMeasurement
    // makes for bundles, which it sets invisible, stay out of the number.
    return int(std::count_if(m_sources.begin(), m_sources.end(), [&](const auto& source) {
        return !source->IsDeleted() && source->IsVisible() && source->GetSourceType() == sourceType;
    }));
}

QString ZDataRepository::GetSourceDisplayName(const ZData::IDataSource* source) const
{
    if (!source)
        return QString();
    // Conventions 0 to 4 are passed on and anything else falls back to 0: a convention of 3 asks
    // for name 3, while 7 or -1 asks for name 0.
    const qint32 convention = source->GetNamingConvention();
    return source->GetName(convention >= 0 && convention <= 4 ? convention : 0, 0);
}

// Adding ------------------------------------------------------------------------------------------

bool ZDataRepository::AddSource(std::unique_ptr<ZDataSource> source, bool registerWithAxes)
{
    // A refused source was handed over to be owned here: it goes with the unique pointer.
    if (!source || FindLive(source->GetEUID()))
        return false;
    // The move below empties the unique pointer, so the rest of the method works through this
    // reference; the object itself stays at the same address.
    ZDataSource& added = *source;
    AppendToList(std::move(source));
    // Raised once the source can be found by id but before it is registered with the axes and
    // before sensor names are qualified, so a handler may still see the old qualifiers.
    if (SourceAddedEvent.Count() > 0) {
        ZData::ZDataSourceEventArgs args;
        args.source = added.GetDataSourceInterface();
        SourceAddedEvent.Raise(*this, args);
    }
    // Single values are added this way: they are no data over an axis and take no part in sensor
    // qualification.
    if (!registerWithAxes)
        return true;
    RegisterWithAxes(added);
    // A new sensor measurement can make names and symbols of the existing ones ambiguous, so both
    // passes run over all live sensors, not just over the added one.
    if (IsSensorSource(added)) {
        QualifyNames();
        QualifySymbols();
    }
    return true;
}

void ZDataRepository::RegisterWithAxes(ZDataSource& source)
{
    const ZDataToken token = source.GetDataToken();
    // The casts give the braced list one element type; without them the differing pointer types
    // could not form a list to loop over. A master axis that is null is skipped.
    for (ZData::IIndependentMeasurement* axis :
         {static_cast<ZData::IIndependentMeasurement*>(m_masterTime),
          static_cast<ZData::IIndependentMeasurement*>(m_masterDateTime),
          static_cast<ZData::IIndependentMeasurement*>(m_masterIndex),
          static_cast<ZData::IIndependentMeasurement*>(m_masterWavelength)}) {
        if (axis)
            axis->AddAssociation(token);
    }
}

ZDataToken ZDataRepository::AddNamedMeasurement(std::unique_ptr<ZDataSource> measurement,
                                                const QString& name)
{
    // MakeSource may yield nothing for a type or recipe; the empty token then tells the caller
    // that no source was added.
    if (!measurement)
        return ZDataToken();
    // The token is read before the move, since the pointer is empty afterwards. The name is set
    // before AddSource so that handlers of SourceAddedEvent already find it.
    const ZDataToken token = measurement->GetDataToken();
    measurement->SetLongName(name);
    return AddSource(std::move(measurement), true) ? token : ZDataToken();
}

ZDataToken ZDataRepository::AddNamedSingleValue(std::unique_ptr<ZSingleValueDataSource> source,
                                                const QString& name, const ZDataValue& value)
{
    // The source must not be null here, unlike in AddNamedMeasurement. Names and value are
    // complete before the add, and a refused add destroys the source and returns an empty token.
    const ZDataToken token = source->GetDataToken();
    source->SetLongName(name);
    source->SetMeasurementName(name);
    source->SetValue(value);
    return AddSource(std::move(source), false) ? token : ZDataToken();
}

// Takes ownership of any pointer that is not null, also when it returns false: a source whose id
// is already live is destroyed by AddSource. The caller must not touch the pointer after a
// refusal.
bool ZDataRepository::AddDataSource(ZData::IDataSource* source)
{
    if (!source)
        return false;
    ZDataSource* object = ToDataSource(source);
    if (!object) {
        // Nothing here can own a source of an unknown class, and nobody else does.
        delete source;
        return false;
    }
    return AddSource(std::unique_ptr<ZDataSource>(object), true);
}

std::unique_ptr<ZDataSource> ZDataRepository::MakeSource(qint32 sourceType,
                                                         ZSourceRecipe recipe) const
{
    // The recipe is a copy, so filling in its id does not reach the caller. Creation methods can
    // pass a null QUuid when they want a fresh id.
    if (recipe.id.isNull())
        recipe.id = CreateSourceId();
    return ZDataMakers::MakeSource(sourceType, recipe);
}

// Creation slots ----------------------------------------------------------------------------------

void ZDataRepository::DefinePredefinedConstantWithCustomUnit(qint32 number, const QString& name,
                                                             const QString& symbol,
                                                             const ZDataValue& value,
                                                             const QString& unitText)
{
    // Only files the definition; no source is made here. The custom unit code and custom generic
    // type go together with the unit text, which DefinePredefinedConstant leaves empty.
    m_definitions.append(PredefinedConstant{number, name, symbol, value, kCustomUnitCode,
                                            ZDataSource::kCustomGenericType, unitText});
}

void ZDataRepository::DefinePredefinedConstant(qint32 number, const QString& name,
                                               const QString& symbol, const ZDataValue& value,
                                               qint32 unit, qint32 genericType)
{
    m_definitions.append(
        PredefinedConstant{number, name, symbol, value, unit, genericType, QString()});
}

void ZDataRepository::CreateExperimentalConstantWithUnit(ZDataToken& token, const QString& name,
                                                         const ZDataValue& value, qint32 kind,
                                                         const QString& unitText)
{
    auto constant = std::make_unique<ZExperimentalConstant>(CreateSourceId(), kind != 0);
    // The unit is applied before the constant is added, so handlers of SourceAddedEvent do not
    // meet it without its unit.
    constant->ApplyCustomUnit(unitText, false, 0);
    token = AddNamedSingleValue(std::move(constant), name, value);
}

// The kind is reduced to a flag for the constructor: 0 gives false and any other number gives
// true, so 1 and 5 make the same constant.
void ZDataRepository::CreateExperimentalConstant(ZDataToken& token, const QString& name,
                                                 const ZDataValue& value, qint32 kind)
{
    token = AddNamedSingleValue(
        std::make_unique<ZExperimentalConstant>(CreateSourceId(), kind != 0), name, value);
}

void ZDataRepository::CreateUserEnteredDataMeasurementWithId(ZDataToken& token, const QString& name,
                                                             qint32 a, qint32 b, const QUuid& id)
{
    // The constructor's order: a, the form (2), b.
    token =
        AddNamedMeasurement(MakeSource(DataSourceType::UserEnteredData, {id, {}, {a, 2, b}}), name);
}

void ZDataRepository::CreateUserEnteredDataMeasurement(ZDataToken& token, const QString& name,
                                                       qint32 a, qint32 b)
{
    // The null id makes MakeSource create a fresh one, which is the only difference from the
    // variant with an id.
    CreateUserEnteredDataMeasurementWithId(token, name, a, b, QUuid());
}

void ZDataRepository::CreateUserEnteredDataMeasurementOfKind(ZDataToken& token, const QString& name,
                                                             qint32 a, qint32 b, qint32 c)
{
    // The constructor's order: a, b, c, the form (1).
    token = AddNamedMeasurement(
        MakeSource(DataSourceType::UserEnteredData, {QUuid(), {}, {a, b, c, 1}}), name);
}

void ZDataRepository::CreateClockTimerMeasurement(ZDataToken& token, qint32 a, qint32 b)
{
    // Cleared first, so a timer that could not be made or was refused leaves the caller with an
    // empty token instead of whatever the token held before.
    token = ZDataToken();
    std::unique_ptr<ZDataSource> timer =
        MakeSource(DataSourceType::ClockTimerMeasurement, {QUuid(), {}, {a, b}});
    if (!timer)
        return;
    // Numbered for the whole process: names stay unique across experiments.
    static int clockTimerCount = 0;
    // The number is used up even when AddSource refuses the timer afterwards, so the numbering may
    // have gaps but does not repeat while the process runs.
    ++clockTimerCount;
    const QString name = GetDisplayText(UserClockTimeText).arg(clockTimerCount);
    const ZDataToken made = timer->GetDataToken();
    timer->SetLongName(name);
    if (AddSource(std::move(timer), true))
        token = made;
}

void ZDataRepository::CreateConfigurableMeasurement(ZDataToken& token, const QString& name,
                                                    const std::array<qint32, 10>& values)
{
    ZSourceRecipe recipe;
    // Copies the ten values in their given order. The recipe's id stays null, so MakeSource
    // supplies one.
    recipe.values = QVector<qint32>(values.begin(), values.end());
    token = AddNamedMeasurement(MakeSource(DataSourceType::ConfigurableMeasurement, recipe), name);
}

void ZDataRepository::CreateSnapshotMeasurement(ZDataToken& token, qint32 a, const QString& name,
                                                const QUuid& id, qint32 b)
{
    // The first id is the measurement's own and is left for MakeSource to create; the id passed in
    // goes into the recipe's second field.
    token = AddNamedMeasurement(
        MakeSource(DataSourceType::SnapshotMeasurement, {QUuid(), id, {a, b}}), name);
}

// Makes a second sensor measurement on the hardware measurement of its parent. The token stays
// empty without a parent or when the add is refused.
void ZDataRepository::CreateDerivedSensorMeasurement(ZDataToken& token,
                                                     ZData::ISensorMeasurement* parent,
                                                     const QString& name)
{
    token = ZDataToken();
    if (!parent)
        return;
    auto derived = std::make_unique<ZSensorMeasurement>(CreateSourceId(), parent->GetEUID());
    derived->AttachHardwareMeasurement(parent->GetHardwareMeasurement());
    // SetAllSensorMeasurementsInUse reaches only the measurements that exist when it is called. A
    // later one takes its use here, so that the RemoveUse of switching the setting off has a
    // matching AddUse.
    if (m_allSensorMeasurementsInUse)
        derived->AddUse();
    // Id and token are copied now because the object is handed over below, and a refused add
    // destroys it.
    const QUuid derivedId = derived->GetEUID();
    const ZDataToken made = derived->GetDataToken();
    derived->SetLongName(name);
    if (!AddSource(std::move(derived), true))
        return;
    token = made;
    // Recorded only after the add succeeded, so the parent gets no relation to a source that was
    // refused. Relation 2 is the one DeleteDataSource and UndeleteDataSource follow to derived
    // sources.
    static_cast<ZSensorMeasurement*>(parent)->AddRelationship(2, DataSourceType::SensorMeasurement,
                                                              derivedId);
}

// Returns a calculation that is not in the repository yet: the caller owns it until handing it to
// AddDataSource. FindLive does not find it before that.
ZData::IDataMeasurement* ZDataRepository::CreateCalculationMeasurementWithId(const QString& name,
                                                                             const QUuid& id)
{
    std::unique_ptr<ZDataSource> calculation =
        MakeSource(DataSourceType::DataCalculation, {id, {}, {}});
    if (!calculation)
        return nullptr;
    calculation->SetLongName(name);
    // Mode 4 is a playback in progress. It began without this calculation, so the calculation
    // starts its replay here, before it is even added.
    if (m_run.mode == 4)
        JoinPlayback(*calculation);
    return static_cast<ZData::IDataMeasurement*>(calculation.release()->GetDataSourceInterface());
}

ZData::IDataMeasurement* ZDataRepository::CreateCalculationMeasurement(const QString& name)
{
    return CreateCalculationMeasurementWithId(name, CreateSourceId());
}

// As with data calculations, the caller owns the result, and it has no entry in the list until
// AddDataSource takes it.
ZData::IImmediateCalculation* ZDataRepository::CreateImmediateCalculationWithId(const QString& name,
                                                                                const QUuid& id)
{
    auto calculation = new ZImmediateCalculation(id);
    calculation->SetLongName(name);
    return calculation;
}

ZData::IImmediateCalculation* ZDataRepository::CreateImmediateCalculation(const QString& name)
{
    return CreateImmediateCalculationWithId(name, CreateSourceId());
}

ZData::IDataMeasurement* ZDataRepository::CreateModelRangeMeasurement(const QString& name,
                                                                      double begin, double end,
                                                                      qint32 count)
{
    // The maker sets the range when the count is above 0.
    ZSourceRecipe recipe{QUuid(), {}, {count}, begin, end};
    std::unique_ptr<ZDataSource> model = MakeSource(DataSourceType::ModelRange, recipe);
    if (!model)
        return nullptr;
    model->SetLongName(name);
    // Releases the model to the caller, who passes it to AddDataSource to have it owned and
    // findable.
    return static_cast<ZData::IDataMeasurement*>(model.release()->GetDataSourceInterface());
}

ZData::IDataSource* ZDataRepository::CreateVideoDataSource(const QString& name)
{
    std::unique_ptr<ZDataSource> video = MakeSource(DataSourceType::VideoData, {});
    if (!video)
        return nullptr;
    video->SetLongName(name);
    return video.release()->GetDataSourceInterface();
}

// Makes an axis for a bundle: 1 time, 2 date and time, 3 index, 4 wavelength, and null for any
// other kind. Unlike the calculation makers, it puts the axis into the list, so the repository
// owns what is returned.
ZData::IIndependentMeasurement* ZDataRepository::CreateIndependentMeasurement(int kind,
                                                                              IBundleDetail* bundle)
{
    std::unique_ptr<ZDataSource> axis;
    ZData::IIndependentMeasurement* face = nullptr;
    switch (kind) {
    case 1:
    case 2: {
        // Kinds 1 and 2 share a class and differ in form and master: kind 2 gives kDateTime with
        // m_masterDateTime. The wavelength axis also gets its master and the bundle, the index
        // axis neither.
        auto time = std::make_unique<ZTimeMeasurement>(
            CreateSourceId(), kind == 1 ? ZTimeMeasurement::kTime : ZTimeMeasurement::kDateTime,
            kind == 1 ? m_masterTime : m_masterDateTime, bundle);
        // The interface pointer is taken while the concrete type is known; after the move only the
        // ZDataSource base is left to work with.
        face = time.get();
        axis = std::move(time);
        break;
    }
    case 3: {
        auto index = std::make_unique<ZIndexMeasurement>(CreateSourceId());
        index->SetVisible(false);
        // A bundle's axis writes nothing and is made again by its bundle after an open, as the
        // time and wavelength axes are: no empty element per bundle alive at the save.
        index->SetSavedWithDocument(false);
        face = index.get();
        axis = std::move(index);
        break;
    }
    case 4: {
        auto wavelength =
            std::make_unique<ZWavelengthMeasurement>(CreateSourceId(), m_masterWavelength, bundle);
        face = wavelength.get();
        axis = std::move(wavelength);
        break;
    }
    default:
        return nullptr;
    }
    // Bypasses AddSource on purpose of effect: no SourceAddedEvent is raised and the axis is not
    // associated with the master axes as a data source would be.
    AppendToList(std::move(axis));
    return face;
}

// Deleting and restoring --------------------------------------------------------------------------

bool ZDataRepository::DeleteDataSource(const QUuid& id, bool undoable)
{
    // Derived ids are gathered before the source is touched, because a deletion for good destroys
    // the object and it could not be asked any more. With A and its derived B, the list is [B],
    // then A goes, then B by recursion.
    QList<QUuid> derived;
    bool changed = false;
    if (ZDataSource* source = FindLive(id)) {
        if (!IsDeletableSource(*source))
            return false;
        if (IsMeasurementSourceType(source->GetSourceType()))
            derived = source->GetRelatedSources(2, false);
        // MarkDeleted handles both cases: with undoable the source stays in the list as deleted,
        // otherwise it is marked and then removed in the same call.
        changed = MarkDeleted(id, undoable);
    } else if (!undoable) {
        // Reached when no live source has the id and the deletion is final. An undoable request
        // for such an id changes nothing and returns false.
        ZDataSource* deleted = FindDeleted(id);
        // Its derived sources went with it into the deleted state; they go for good now.
        if (deleted && IsMeasurementSourceType(deleted->GetSourceType()))
            derived = deleted->GetRelatedSources(2, false) + deleted->GetRelatedSources(2, true);
        changed = RemoveForGood(id);
    }
    // The result reports the named source alone; a derived source that may not be deleted is
    // passed over without affecting it.
    for (const QUuid& child : derived)
        DeleteDataSource(child, undoable);
    return changed;
}

// Deletes without asking whether the type is deletable, which is DeleteDataSource's check. For an
// id that is already deleted, only a final deletion still has an effect.
bool ZDataRepository::MarkDeleted(const QUuid& id, bool undoable)
{
    ZDataSource* source = FindLive(id);
    if (!source)
        return !undoable && RemoveForGood(id);
    // Marked first so that the qualification below counts names without this source; a sensor name
    // it made ambiguous can then lose its qualifier.
    SetSourceDeleted(*source, true);
    if (IsCollecting())
        EndRunOfSource(*source);
    QualifyAfterChange(*source, true);
    // Must come before the undoable event: RemoveForGood raises its own with undoable false, so
    // listeners hear of the deletion once. The source is destroyed by it and must not be used
    // afterwards.
    if (!undoable)
        return RemoveForGood(id);
    // Listeners of the repository hear first, then those of the source itself. The object is still
    // in the list, so its interface stays valid for both.
    RaiseSourceDeleted(*source, true);
    ZData::ZDataSourceDeletedEventArgs told;
    told.source = source->GetDataSourceInterface();
    told.undoable = true;
    source->RaiseDataSourceDeleted(told);
    return true;
}

// The undoable flag tells listeners whether the source stays in the list for UndeleteDataSource or
// is about to be destroyed.
void ZDataRepository::RaiseSourceDeleted(ZDataSource& source, bool undoable)
{
    if (SourceDeletedEvent.Count() == 0)
        return;
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = source.GetDataSourceInterface();
    args.undoable = undoable;
    SourceDeletedEvent.Raise(*this, args);
}

bool ZDataRepository::RemoveForGood(const QUuid& id)
{
    // Accepts only sources already marked deleted; a live one has to pass through MarkDeleted
    // first, which ends its run and updates the qualifiers.
    ZDataSource* source = FindDeleted(id);
    if (!source)
        return false;
    // Raised before the removal, because the arguments carry the source's interface and the next
    // step destroys the object: the unique pointer TakeFromList returns is dropped at once.
    RaiseSourceDeleted(*source, false);
    TakeFromList(source);
    return true;
}

// Hands ownership to the caller, or returns null when the list does not hold the source. It is
// unindexed after leaving the list, so a rescan for a shared id cannot find it.
std::unique_ptr<ZDataSource> ZDataRepository::TakeFromList(ZDataSource* source)
{
    std::unique_ptr<ZDataSource> taken = m_sources.Take(source);
    if (!taken)
        return nullptr;
    UnindexLive(*taken);
    return taken;
}

// Takes the source out of list and index at once but keeps the object alive in m_doomedSources and
// starts the flush timer, so pointers in use further up the call stack survive this call.
void ZDataRepository::RemoveDataSourceDeferred(ZDataSource* source)
{
    std::unique_ptr<ZDataSource> taken = TakeFromList(source);
    if (!taken)
        return;
    m_doomedSources.push_back(std::move(taken));
    m_flushTimer->Start();
}

void ZDataRepository::EndRunOfSource(ZDataSource& source)
{
    // Sources of types without data sets have no run to end. Removing this test would send the end
    // of a run to measurements that keep none.
    if (!IsDataSetMeasurementType(source.GetSourceType()))
        return;
    ZDataMeasurement* measurement = AsDataMeasurement(&source);
    if (!measurement)
        return;
    // Here mode 4 means playback, not the recording state kPreStart that has the same number in
    // IRepositoryRunControl. Modes 1 to 3 end the run with the largest double, which stands for no
    // stop time; other modes do nothing.
    if (m_run.mode == 4)
        measurement->StopReplay();
    else if (m_run.mode >= 1 && m_run.mode <= 3)
        measurement->EndRun(std::numeric_limits<double>::max());
}

void ZDataRepository::JoinPlayback(ZDataSource& source)
{
    // Starts the source on the current run's id and the data timer. A source that is no data
    // measurement is left out.
    if (ZDataMeasurement* measurement = AsDataMeasurement(&source))
        measurement->StartReplay(m_run.runId, m_dataTimer);
}

// Brings back a source that was deleted with undoable, then the sources derived from it. An id
// with no deleted source returns false; a source deleted for good cannot come back.
bool ZDataRepository::UndeleteDataSource(const QUuid& id)
{
    ZDataSource* source = FindDeleted(id);
    if (!source)
        return false;
    // The source has to be live before qualification, so that a sensor measurement counts among
    // the live sensors again. For other sources the false makes even a single sensor of that name
    // show its qualifier.
    SetSourceDeleted(*source, false);
    QualifyAfterChange(*source, false);
    if (IsDataSetMeasurementType(source->GetSourceType())) {
        if (ZDataMeasurement* measurement = AsDataMeasurement(source)) {
            QList<QUuid> runs;
            // Asks for the sets of all kinds and restores the parameters under each set id, so
            // that the returning data has its run parameters again.
            measurement->GetDataSetIds(runs, ZData::IDataMeasurement::kAllSets);
            if (ZDataParameterManager* parameters = ZDataParameterManager::Instance()) {
                for (const QUuid& run : runs)
                    parameters->RestoreRun(run);
            }
            // A source that returns during playback joins it. Nothing here makes it join a
            // recording that is under way.
            if (m_run.mode == 4)
                JoinPlayback(*source);
        }
    }
    ZData::ZDataSourceUndeletedEventArgs args;
    args.source = source->GetDataSourceInterface();
    if (SourceUndeletedEvent.Count() > 0)
        SourceUndeletedEvent.Raise(*this, args);
    source->RaiseDataSourceUndeleted(args);
    // The axes get the association again, as in AddSource; it comes after both events have been
    // raised.
    RegisterWithAxes(*source);
    // Restores recursively, so a chain of derived sources returns from the top down, each after
    // the source it was derived from.
    for (const QUuid& derived : source->GetRelatedSources(2, true))
        UndeleteDataSource(derived);
    return true;
}

// Gives the replacement the names, unit, number format and display settings of the old source.
// Both must be live, otherwise nothing changes; the old source is not deleted here.
void ZDataRepository::ReplaceDataSource(const QUuid& oldId, const QUuid& newId, bool flag)
{
    ZDataSource* old = FindLive(oldId);
    ZDataSource* replacement = FindLive(newId);
    if (!old || !replacement)
        return;
    replacement->SetLongName(old->GetLongName());
    replacement->SetShortName(old->GetShortName());
    replacement->SetSymbolName(old->GetSymbolName());
    replacement->SetNamingConvention(old->GetNamingConvention());
    replacement->SetUnit(old->GetUnit());
    replacement->SetNumberFormatter(old->GetNumberFormatter());
    replacement->SetShowMeasurementSymbol(old->GetShowMeasurementSymbol());
    replacement->SetShowUnits(old->GetShowUnits());
    old->CopyAccuracyAndRange(*replacement);
    // The link is stored in both directions, so either source leads to the other by id.
    replacement->SetReplacesEUID(oldId);
    old->SetReplacedByEUID(newId);
    // Bundles are told before the event is raised, so a listener that looks at a bundle finds that
    // it has already handled the replacement.
    for (const auto& bundle : m_bundles)
        bundle.second->OnSourceReplaced(oldId, newId, flag);
    if (SourceReplacedEvent.Count() > 0) {
        ZData::ZDataSourceReplacedEventArgs args;
        args.oldId = oldId;
        args.newId = newId;
        args.flag = flag;
        SourceReplacedEvent.Raise(*this, args);
    }
}

// Queries over the sources ------------------------------------------------------------------------

bool ZDataRepository::HasSensorRunData(const QUuid& runId) const
{
    // Deleted sensor measurements are searched as well, since the loop does not test IsDeleted:
    // data that could still be restored counts.
    for (const auto& source : m_sources) {
        if (!IsSensorSource(*source))
            continue;
        // The run's id serves as the id of its data set in each measurement. The kind test leaves
        // out sets that are no runs; whether the set holds values is not asked.
        const ZDataSet* set = static_cast<ZSensorMeasurement&>(*source).GetDataSet(runId);
        if (set && set->GetDataGroupKind() == DataGroup::Run)
            return true;
    }
    return false;
}

bool ZDataRepository::HasDataFromSensorGroup24() const
{
    const Kestrom::ISensor* tested = nullptr;
    for (ZSensorMeasurement* measurement : LiveSensorMeasurements()) {
        const Kestrom::ISensor* sensor = measurement->GetSensor();
        // Tested before the sensor is remembered: when a sensor's first measurement is empty, a
        // later one with data still gets the sensor checked.
        if (!sensor || !measurement->HasData())
            continue;
        // Measurements of one sensor follow each other; the sensor is asked once.
        if (tested && tested->GetId() == sensor->GetId())
            continue;
        // Remembers just the previous sensor. For measurements with data of sensors 5, 5, 7 the
        // catalogue is asked twice; for 5, 7, 5 it would be asked three times, with the same
        // answer.
        tested = sensor;
        if (ZDatasheetCatalog::Instance().IsSensorInGroup(sensor->GetId(), 24))
            return true;
    }
    return false;
}

// Appends to the caller's list and does not clear it. Each number is added once, in the order met:
// sources with runs 1, 2 and 2, 3 add 1, 2, 3 to an empty list. Deleted sensor measurements
// contribute too.
void ZDataRepository::CollectSensorRunNumbers(QVector<qint32>& numbers) const
{
    for (const auto& source : m_sources) {
        if (!IsSensorSource(*source))
            continue;
        QVector<qint32> own;
        static_cast<ZSensorMeasurement&>(*source).GetDataGroupNumbers(
            own, ZData::IDataMeasurement::kOrdinarySets);
        for (const qint32 number : own) {
            if (!numbers.contains(number))
                numbers.append(number);
        }
    }
}

quint32 ZDataRepository::SetOffset(const QUuid& sourceId, const ZDataToken& token, double offset,
                                   bool independent)
{
    // The source id picks the measurement and the token only the data set within it. If either is
    // not found, the result is InvalidValue and no offset changes.
    ZDataMeasurement* measurement = FindDataMeasurement(sourceId);
    ZDataSet* set = measurement ? measurement->GetDataSet(token.DataSetID()) : nullptr;
    if (!set)
        return ZData::InvalidValue;
    return independent ? set->SetIndependentOffset(offset, false)
                       : set->SetDependentOffset(offset, false);
}

quint32 ZDataRepository::SetIndependentOffset(const QUuid& sourceId, const ZDataToken& token,
                                              double offset)
{
    return SetOffset(sourceId, token, offset, true);
}

quint32 ZDataRepository::SetDependentOffset(const QUuid& sourceId, const ZDataToken& token,
                                            double offset)
{
    return SetOffset(sourceId, token, offset, false);
}

void ZDataRepository::RegisterRunForDataSet(const QUuid& runId, quint32 runNumber,
                                            const QString& name)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return;
    // An empty name gets the default text with the run number put in, so the run is not filed
    // without a name.
    const QString runName =
        name.isEmpty() ? ZDataDefaultTexts::Text(ZDataDefaultTexts::RunDataSet).arg(runNumber)
                       : name;
    // The run is added first, so that number and name are written to a run the manager already
    // has.
    parameters->AddRun(runId);
    parameters->SetParameterValue(runId, RunParameterIds::Number, runNumber, true);
    parameters->SetParameterValue(runId, RunParameterIds::Name, runName, true);
}

void ZDataRepository::ResumeReplayWhenReady()
{
    // Until media sources exist, no source waits for playback.
    if (m_dataTimer)
        m_dataTimer->SetReplayActive(true);
}

// Uses, names and replay clients ------------------------------------------------------------------

void ZDataRepository::AddUseOfSource(const ZDataToken& token)
{
    // Reaches live sources only; a token that is empty or names a deleted source is ignored
    // without notice.
    if (ZDataSource* source = FindByToken(token))
        source->AddUse();
}

void ZDataRepository::RemoveUseOfSource(const ZDataToken& token)
{
    if (ZDataSource* source = FindByToken(token))
        source->RemoveUse();
}

void ZDataRepository::SetAllSensorMeasurementsInUse(bool inUse)
{
    // A repeated call with the same value must do nothing: a second true would add a use per
    // measurement that one later false could not take back.
    if (inUse == m_allSensorMeasurementsInUse)
        return;
    // Set before the loop and kept, because CreateDerivedSensorMeasurement reads it to give later
    // measurements the same use.
    m_allSensorMeasurementsInUse = inUse;
    for (ZSensorMeasurement* measurement : LiveSensorMeasurements()) {
        if (inUse)
            measurement->AddUse();
        else
            measurement->RemoveUse();
    }
}

ZData::IDataSource* ZDataRepository::FindDataSourceByName(const QString& name, qint32 kind) const
{
    for (const auto& source : m_sources) {
        if (source->IsDeleted())
            continue;
        // Kind 0 is the generic type name, 1 the short name, 3 the symbol, and any other number
        // the long name. The comparison is exact and the first live match in list order is
        // returned.
        const QString candidate = kind == 0   ? source->GetGenericTypeName()
                                  : kind == 1 ? source->GetShortName()
                                  : kind == 3 ? source->GetSymbolName()
                                              : source->GetLongName();
        if (candidate == name)
            return source->GetDataSourceInterface();
    }
    return nullptr;
}

bool ZDataRepository::IsNameUsed(const QString& name, qint32 kind) const
{
    // An empty name counts as free, so sources without a name do not clash with one another.
    if (name.isEmpty())
        return false;
    return std::any_of(m_sources.begin(), m_sources.end(), [&](const auto& source) {
        if (source->IsDeleted())
            return false;
        // Kind 0 compares generic type names; the other kinds compare with the long name through
        // MatchesLongName. Kind 3 also leaves out single values.
        if (kind == 0)
            return source->GetGenericTypeName() == name;
        if (kind == 3 && source->GetSourceType() == DataSourceType::SingleValue)
            return false;
        return source->MatchesLongName(name);
    });
}

bool ZDataRepository::IsNameUsedByOther(const QString& name, qint32 kind, const QUuid& id) const
{
    const ZDataSource* given = FindLive(id);
    const bool givenIsSensor = given && IsSensorSource(*given);
    // A sensor measurement that shows its qualifier appears under the name and qualifier combined,
    // so that combined label is what must be unique, not the bare name.
    QString candidate = name;
    if (givenIsSensor && given->GetQualifierFlag())
        candidate = FormatLabelWithUnits(name, given->GetQualifierText(), false);
    if (candidate.isEmpty())
        return false;
    // Without a live source of that id, or for a kind other than 2, the question is the same as
    // IsNameUsed and is passed on with the candidate label.
    if (!given || kind != 2)
        return IsNameUsed(candidate, kind);
    // A source that is no sensor may take a sensor's name: QualifyNames then shows the sensor's
    // qualifier to tell them apart. For a sensor, all live sources are compared.
    return std::any_of(m_sources.begin(), m_sources.end(), [&](const auto& source) {
        return !source->IsDeleted() && source->MatchesLongName(candidate) &&
               (givenIsSensor || !IsSensorSource(*source));
    });
}

void ZDataRepository::RegisterReplayClient(ZData::IDataTimeSyncAndControl* client)
{
    // A client that comes before the data timer exists is not remembered and would have to
    // register again.
    if (client && m_dataTimer)
        m_dataTimer->RegisterReplayClient(client);
}

void ZDataRepository::UnregisterReplayClient(ZData::IDataTimeSyncAndControl* client)
{
    if (client && m_dataTimer)
        m_dataTimer->UnregisterReplayClient(client);
}

// Name qualification ------------------------------------------------------------------------------

QList<ZSensorMeasurement*> ZDataRepository::LiveSensorMeasurements() const
{
    // The cache holds until IndexLive or UnindexLive handles a sensor source. The list is returned
    // by value, so a caller's loop keeps its own copy even if the cache is rebuilt meanwhile.
    if (m_liveSensorsKnown)
        return m_liveSensors;
    m_liveSensors.clear();
    for (const auto& source : m_sources) {
        if (!source->IsDeleted() && IsSensorSource(*source))
            m_liveSensors.append(static_cast<ZSensorMeasurement*>(source.get()));
    }
    m_liveSensorsKnown = true;
    return m_liveSensors;
}

void ZDataRepository::QualifyNames()
{
    // While m_bulkChange is set the pass is skipped, as it compares all sensors with one another;
    // UpdateSensorQualifiers runs both passes when called after the change.
    if (m_bulkChange)
        return;
    const QList<ZSensorMeasurement*> sensors = LiveSensorMeasurements();
    // Holds the sensors whose group is done, so each generic type is worked through once, at its
    // first member.
    QSet<ZSensorMeasurement*> settled;
    for (ZSensorMeasurement* first : sensors) {
        if (settled.contains(first))
            continue;
        QList<ZSensorMeasurement*> group;
        QSet<QString> labels;
        // Collects the sensors of the same generic type and their distinct qualifier texts; the
        // set's size tells whether the qualifiers distinguish anything.
        for (ZSensorMeasurement* member : sensors) {
            if (member->GetGenericType() == first->GetGenericType()) {
                group.append(member);
                labels.insert(member->GetQualifierText());
            }
        }
        for (ZSensorMeasurement* member : group) {
            // Texts A and B give 2 labels, so all members show them. If both are A there is 1
            // label, and a member shows it only when a live source that is no sensor bears a
            // matching name.
            bool show = labels.size() > 1;
            if (!show) {
                show = std::any_of(m_sources.begin(), m_sources.end(), [&](const auto& other) {
                    return !other->IsDeleted() && !IsSensorSource(*other) &&
                           member->MatchesLongName(other->GetLongName());
                });
            }
            // Set in both directions, so a qualifier disappears again once the ambiguity that
            // required it is gone.
            member->SetQualifierFlag(show);
            settled.insert(member);
        }
    }
}

void ZDataRepository::QualifySymbols()
{
    if (m_bulkChange)
        return;
    const QList<ZSensorMeasurement*> sensors = LiveSensorMeasurements();
    for (ZSensorMeasurement* measurement : sensors) {
        // The qualifier is needed when another sensor has the same symbol and a different
        // qualifier text. With equal texts it would distinguish nothing, so the option stays off.
        const bool shared = std::any_of(sensors.begin(), sensors.end(), [&](auto* other) {
            return other != measurement && other->GetSymbolName() == measurement->GetSymbolName() &&
                   other->GetQualifierText() != measurement->GetQualifierText();
        });
        measurement->SetQualifierOption(shared);
    }
}

// Sets the flag on the live sensors whose long name matches the given one, without regrouping all
// sensors. An empty name or a bulk change does nothing.
void ZDataRepository::QualifyMatchesOf(const QString& name, bool onlyWhenAmbiguous)
{
    if (m_bulkChange || name.isEmpty())
        return;
    QList<ZSensorMeasurement*> matching;
    for (ZSensorMeasurement* measurement : LiveSensorMeasurements()) {
        if (measurement->MatchesLongName(name))
            matching.append(measurement);
    }
    // One matching sensor: true hides its qualifier, because the other bearer of the name is gone;
    // false shows it, because a source that is no sensor now bears the name. With two matches both
    // cases show it.
    const bool show = !onlyWhenAmbiguous || matching.size() > 1;
    for (ZSensorMeasurement* measurement : matching)
        measurement->SetQualifierFlag(show);
}

void ZDataRepository::QualifyAfterChange(ZDataSource& source, bool removed)
{
    // A sensor can affect its whole group, so everything is qualified again. Any other source
    // concerns just the sensors of its own name, and removed becomes the ambiguity condition.
    if (IsSensorSource(source)) {
        QualifyNames();
        QualifySymbols();
    } else {
        QualifyMatchesOf(source.GetLongName(), removed);
    }
}

void ZDataRepository::UpdateSensorQualifiers()
{
    QualifyNames();
    QualifySymbols();
}

void ZDataRepository::OnSourceRenamed(ZData::IDataSource* source, const QString& oldName,
                                      const QString& newName)
{
    // Only renames of sources that are no sensors are handled here; a null source is ignored.
    if (!source || source->GetSourceType() == DataSourceType::SensorMeasurement)
        return;
    // The old name is settled first and the new one last: for a sensor that matches both, the
    // second call decides and its qualifier is shown.
    QualifyMatchesOf(oldName, true);
    QualifyMatchesOf(newName, false);
}

void ZDataRepository::OnSourceLongNameChanged(ZData::IDataSource* source, const QString& oldName,
                                              const QString& newName)
{
    OnSourceRenamed(source, oldName, newName);
}

void ZDataRepository::OnSourceSymbolNameChanged()
{
    // A changed symbol affects only the symbol option of the sensors; the flags for long names
    // need no new pass.
    QualifySymbols();
}

// Bundles -----------------------------------------------------------------------------------------

ZData::IDataBundle* ZDataRepository::CreateBundle(int kind, ZData::IDataBundleOwner* owner)
{
    std::unique_ptr<IBundleDetail> bundle = ZDataMakers::MakeBundle(ZBundleKind(kind), owner);
    if (!bundle)
        return nullptr;
    // The interface is fetched before the bundle moves into the map and is what the caller gets;
    // the repository keeps the ownership.
    ZData::IDataBundle* face = bundle->GetDataBundle();
    // The lookup creates an empty slot for a new id. A filled one means that a bundle with the
    // same id exists and is being superseded.
    std::unique_ptr<IBundleDetail>& slot = m_bundles[bundle->GetBundleId()];
    if (slot) {
        // The old bundle is marked as closing and parked instead of being destroyed by the
        // assignment below, so pointers to it outlast this call.
        slot->SetClosing(true);
        m_doomedBundles.push_back(std::move(slot));
        m_flushTimer->Start();
    }
    slot = std::move(bundle);
    return face;
}

ZData::IDataBundle* ZDataRepository::CreateDataBundle1D(ZData::IDataBundleOwner* owner)
{
    return CreateBundle(int(ZBundleKind::Bundle1D), owner);
}

ZData::IDataBundle* ZDataRepository::CreateDataBundle2D(ZData::IDataBundleOwner* owner)
{
    return CreateBundle(int(ZBundleKind::Bundle2D), owner);
}

ZData::IDataBundle* ZDataRepository::CreateDataBundlenD(ZData::IDataBundleOwner* owner)
{
    return CreateBundle(int(ZBundleKind::BundlenD), owner);
}

ZData::IDataBundle* ZDataRepository::CreateDataBundleFFT(ZData::IDataBundleOwner* owner)
{
    return CreateBundle(int(ZBundleKind::BundleFFT), owner);
}

ZData::IDataBundle* ZDataRepository::CreateDataBundleHistogram(ZData::IDataBundleOwner* owner)
{
    return CreateBundle(int(ZBundleKind::BundleHistogram), owner);
}

ZData::IDataBundle* ZDataRepository::CreateDataBundleCurveFit(ZData::IDataBundleOwner* owner)
{
    return CreateBundle(int(ZBundleKind::BundleCurveFit), owner);
}

// Ignores null and bundles the map does not hold. The bundle is looked up by its own id, so the
// pointer must still be valid when it is passed in.
void ZDataRepository::DeleteDataBundle(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    const auto found = m_bundles.find(bundle->GetBundleId());
    if (found == m_bundles.end())
        return;
    // Moved out first because erasing the entry would destroy the bundle. It leaves the map before
    // SetClosing, so anything that call triggers no longer finds it by id.
    std::unique_ptr<IBundleDetail> doomed = std::move(found->second);
    m_bundles.erase(found);
    doomed->SetClosing(true);
    // Keeps the object alive after the return and leaves its destruction to the flush that the
    // timer starts, so a bundle can be deleted from within its own call.
    m_doomedBundles.push_back(std::move(doomed));
    m_flushTimer->Start();
}

IBundleDetail* ZDataRepository::FindDataBundleDetail(const ZData::IDataBundle* bundle) const
{
    if (!bundle)
        return nullptr;
    // Searches by id rather than by address; a deleted bundle that is still parked for the flush
    // gives null. The result remains the repository's property.
    const auto found = m_bundles.find(bundle->GetBundleId());
    return found == m_bundles.end() ? nullptr : found->second.get();
}
