// The built-in sources every experiment holds (the master axes and the data timer), the order
// in which the repository empties itself, the predefined experiment constants, and the typed
// access to sources by their type code.
#include "data/repository/data_repository.h"

#include "data/bundles/bundle_detail.h"
#include "data/measurements/calculation_measurement_face.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_makers.h"
#include "foundation/data_source_types.h"
#include "foundation/uid_manager.h"

#include <QSet>

namespace {

bool IsPredefinedConstant(const ZDataSource& source)
{
    return source.GetSourceType() == DataSourceType::SingleValue &&
           !static_cast<const ZExperimentalConstant&>(source).IsUserDefined();
}

} // namespace

const QUuid ZDataRepository::kMasterWavelengthId{0xe84ffdb8, 0xb59b, 0x4345, 0xa4, 0x3f, 0xf3,
                                                 0xe6,       0x0d,   0xef,   0xb1, 0x6a};
const QUuid ZDataRepository::kMasterIndexId{0xda3ad186, 0xf6ed, 0x4e83, 0xbd, 0x4e, 0x51,
                                            0xe0,       0x95,   0xf1,   0x0e, 0x7a};

QUuid ZDataRepository::CreateSourceId()
{
    return ZExperimentUIDManager::Instance().CreateUid();
}

// Built-in sources --------------------------------------------------------------------------------

void ZDataRepository::ResetBuiltInSources()
{
    auto wavelength = std::make_unique<ZWavelengthMeasurement>(kMasterWavelengthId);
    // Rebuilt from its associations after a document is opened.
    wavelength->SetSavedWithDocument(false);
    auto index = std::make_unique<ZIndexMeasurement>(kMasterIndexId);
    index->SetMaster(true);
    auto time = std::make_unique<ZTimeMeasurement>(CreateSourceId(), ZTimeMeasurement::kTime);
    auto dateTime =
        std::make_unique<ZTimeMeasurement>(CreateSourceId(), ZTimeMeasurement::kDateTime);
    auto timer = std::make_unique<ZDataTimer>(CreateSourceId(), time.get());
    m_masterWavelength = wavelength.get();
    m_masterIndex = index.get();
    m_masterTime = time.get();
    m_masterDateTime = dateTime.get();
    m_dataTimer = timer.get();
    for (std::unique_ptr<ZDataSource>& source : std::array<std::unique_ptr<ZDataSource>, 5>{
             std::move(wavelength), std::move(index), std::move(time), std::move(dateTime),
             std::move(timer)}) {
        source->AddUse();
        AppendToList(std::move(source));
    }
    m_allSensorMeasurementsInUse = false;
    m_run = RunState();
}

ZData::IIndependentMeasurement* ZDataRepository::IndependentFaceOf(ZDataSource* source)
{
    if (!source || !IsIndependentSourceType(source->GetSourceType()))
        return nullptr;
    // Every axis class shows itself through the axis face.
    return static_cast<ZData::IIndependentMeasurement*>(source->GetDataSourceInterface());
}

void ZDataRepository::RemoveAllSources()
{
    // A calculation's worker reads through its bundles: it refuses new work and leaves before the
    // bundles let go of their inputs.
    for (const auto& source : m_sources) {
        if (source->GetSourceType() != DataSourceType::DataCalculation)
            continue;
        source->BeginShutdown();
        if (auto* calculation = dynamic_cast<ZData::ICalculationMeasurement*>(source.get()))
            calculation->StopCalculation();
    }
    for (const auto& bundle : m_bundles)
        bundle.second->SetClosing(true);
    // Calculations go before what they read, the timer before the time it is driven by, the
    // axes before the sources they follow.
    QList<QUuid> calculations;
    QList<QUuid> axes;
    QList<QUuid> others;
    for (const auto& source : m_sources) {
        const qint32 type = source->GetSourceType();
        if (type != DataSourceType::DataCalculation)
            source->BeginShutdown();
        if (type == DataSourceType::DataCalculation) {
            calculations.append(source->GetEUID());
        } else if (type == DataSourceType::DataTimer) {
            continue;
        } else if (ZData::IIndependentMeasurement* axis = IndependentFaceOf(source.get())) {
            axis->BeginBulkChange();
            if (!axis->IsMaster())
                axes.append(source->GetEUID());
            else if (type != DataSourceType::TimeMeasurement)
                others.append(source->GetEUID());
        } else {
            others.append(source->GetEUID());
        }
    }
    // The built-ins' ids are taken while every source still lives: a damaged document can give
    // two sources one id (an unreadable id reads as the empty one), and deleting by that id may
    // take a built-in before its own turn.
    QList<QUuid> builtIns;
    for (ZDataSource* builtIn :
         {static_cast<ZDataSource*>(m_dataTimer), static_cast<ZDataSource*>(m_masterTime),
          static_cast<ZDataSource*>(m_masterDateTime)}) {
        if (builtIn)
            builtIns.append(builtIn->GetEUID());
    }
    for (const QUuid& id : calculations)
        MarkDeleted(id, false);
    FlushDeferredDeletions();
    for (const QUuid& id : builtIns)
        MarkDeleted(id, false);
    m_dataTimer = nullptr;
    m_masterTime = nullptr;
    m_masterDateTime = nullptr;
    for (const QUuid& id : axes)
        MarkDeleted(id, false);
    FlushDeferredDeletions();
    m_masterWavelength = nullptr;
    m_masterIndex = nullptr;
    for (const QUuid& id : others)
        MarkDeleted(id, false);
    FlushDeferredDeletions();
}

// Predefined constants ----------------------------------------------------------------------------

void ZDataRepository::CreatePredefinedConstants()
{
    // Taken once: two definitions of one number that has no constant yet both get one.
    QSet<qint32> present;
    for (const auto& source : m_sources) {
        if (IsPredefinedConstant(*source))
            present.insert(static_cast<const ZExperimentalConstant&>(*source).GetConstantType());
    }
    for (const PredefinedConstant& definition : QList<PredefinedConstant>(m_definitions)) {
        if (!present.contains(definition.number))
            CreatePredefinedConstant(definition);
    }
}

ZDataToken ZDataRepository::CreatePredefinedConstant(const PredefinedConstant& definition)
{
    auto constant = std::make_unique<ZExperimentalConstant>(CreateSourceId(), false);
    constant->SetConstantType(definition.number);
    if (!definition.symbolName.isEmpty())
        constant->SetSymbolName(definition.symbolName);
    if (definition.unit == kCustomUnitCode)
        constant->SetGenericTypeAndCustomUnitDirect(definition.genericType, definition.customUnit,
                                                    false, 0);
    else
        constant->SetGenericTypeAndUnitDirect(definition.genericType, definition.unit, true, false,
                                              0);
    return AddNamedSingleValue(std::move(constant), definition.longName, definition.value);
}

void ZDataRepository::RemovePredefinedConstants()
{
    QList<QUuid> ids;
    for (const auto& source : m_sources) {
        if (IsPredefinedConstant(*source))
            ids.append(source->GetEUID());
    }
    for (const QUuid& id : ids)
        MarkDeleted(id, false);
}

void ZDataRepository::UpdatePredefinedConstant(ZExperimentalConstant& constant) const
{
    for (const PredefinedConstant& definition : m_definitions) {
        if (definition.number != constant.GetConstantType())
            continue;
        constant.SetMeasurementName(definition.longName);
        constant.SetLongName(definition.longName);
        constant.SetSymbolName(definition.symbolName);
        return;
    }
}

// Typed access ------------------------------------------------------------------------------------

ZDataSource* ZDataRepository::ToDataSource(ZData::IDataSource* source)
{
    if (!source)
        return nullptr;
    // The type code tells the class; each class is reached from its face by a static cast.
    switch (source->GetSourceType()) {
    case DataSourceType::SingleValue:
        return static_cast<ZExperimentalConstant*>(source);
    case DataSourceType::ImmediateCalculation:
        return static_cast<ZImmediateCalculation*>(source);
    case DataSourceType::SensorMeasurement:
        return static_cast<ZSensorMeasurement*>(source);
    case DataSourceType::TimeMeasurement:
        return static_cast<ZTimeMeasurement*>(source);
    case DataSourceType::DataTimer:
        return static_cast<ZDataTimer*>(source);
    case DataSourceType::IndexMeasurement:
        return static_cast<ZIndexMeasurement*>(source);
    case DataSourceType::WavelengthMeasurement:
        return static_cast<ZWavelengthMeasurement*>(source);
    default:
        return ZDataMakers::ConvertSource(source->GetSourceType(), source);
    }
}

ZDataMeasurement* ZDataRepository::AsDataMeasurement(ZDataSource* source)
{
    return source && IsDataSetMeasurementType(source->GetSourceType())
               ? static_cast<ZDataMeasurement*>(source)
               : nullptr;
}

ZDataMeasurement* ZDataRepository::ToDataMeasurement(ZData::IDataSource* source)
{
    return source && IsDataSetMeasurementType(source->GetSourceType())
               ? AsDataMeasurement(ToDataSource(source))
               : nullptr;
}

ZDataMeasurement* ZDataRepository::FindDataMeasurement(const QUuid& id) const
{
    return AsDataMeasurement(FindLive(id));
}

ZSingleValueDataSource* ZDataRepository::AsSingleValueDataSource(ZDataSource* source)
{
    return source && IsSingleValueSourceType(source->GetSourceType())
               ? static_cast<ZSingleValueDataSource*>(source)
               : nullptr;
}

ZSingleValueDataSource* ZDataRepository::ToSingleValueDataSource(ZData::IDataSource* source)
{
    return source && IsSingleValueSourceType(source->GetSourceType())
               ? AsSingleValueDataSource(ToDataSource(source))
               : nullptr;
}

ZSingleValueDataSource* ZDataRepository::FindSingleValueDataSource(const QUuid& id) const
{
    return AsSingleValueDataSource(FindLive(id));
}
