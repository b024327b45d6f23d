// The repository's place in the experiment document: the selection manager, the three clocks,
// one "DataSource" element per saved source and the run parameters, and on loading the sources
// re-created or re-bound to the hardware that offers them.
#include "data/repository/data_repository.h"

#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/video_data_source.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_makers.h"
#include "data/repository/loaded_run_numbers.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/storage_cache_base.h"
#include "foundation/data_source_types.h"
#include "foundation/kept_elements.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kSelectionManagerElement = QStringLiteral("SelectionManager");
const QString kMasterTimeElement = QStringLiteral("MasterTimeMeasurement");
const QString kMasterDateTimeElement = QStringLiteral("MasterDateTimeMeasurement");
const QString kDataTimerElement = QStringLiteral("DataTimerMeasurement");
const QString kDataSourceElement = QStringLiteral("DataSource");
const QString kRunParametersElement = QStringLiteral("RunParameters");
const QString kSourceTypeAttribute = QStringLiteral("DataMeasSourceType");
const QString kVirtualAttribute = QStringLiteral("MeasurementIsVirtual");

QString BoolText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

bool IsDerivedSensorMeasurement(const ZDataSource& source)
{
    return source.GetSourceType() == DataSourceType::SensorMeasurement &&
           !static_cast<const ZSensorMeasurement&>(source).GetRealSensorMeasurementId().isNull();
}

QUuid ReadEuid(const QDomElement& element)
{
    return QUuid(element.attribute(QStringLiteral("EUID")));
}

void AppendOwnRunNumbers(const ZDataMeasurement& measurement, QVector<qint32>& numbers)
{
    QVector<qint32> own;
    measurement.GetDataGroupNumbers(own, ZData::IDataMeasurement::kOrdinarySets);
    for (const qint32 number : own) {
        if (!numbers.contains(number))
            numbers.append(number);
    }
}

} // namespace

// Saving ------------------------------------------------------------------------------------------

void ZDataRepository::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    QDomElement selection = document.createElement(kSelectionManagerElement);
    if (GetSelectionManagerHooks().save)
        GetSelectionManagerHooks().save(selection);
    element.appendChild(selection);

    // The clocks are written once, in their own elements.
    QSet<const ZDataSource*> written;
    const std::pair<const QString*, const ZDataSource*> clocks[] = {
        {&kMasterTimeElement, m_masterTime},
        {&kMasterDateTimeElement, m_masterDateTime},
        {&kDataTimerElement, m_dataTimer},
    };
    for (const auto& clock : clocks) {
        QDomElement child = document.createElement(*clock.first);
        if (clock.second) {
            clock.second->Save(child);
            written.insert(clock.second);
        }
        element.appendChild(child);
    }

    for (const auto& source : m_sources) {
        if (source->IsDeleted() || !source->IsSavedWithDocument() || written.contains(source.get()))
            continue;
        QDomElement child = document.createElement(kDataSourceElement);
        child.setAttribute(kSourceTypeAttribute, source->GetSourceType());
        child.setAttribute(kVirtualAttribute, BoolText(IsDerivedSensorMeasurement(*source)));
        source->Save(child);
        written.insert(source.get());
        element.appendChild(child);
    }

    QDomElement parameters = document.createElement(kRunParametersElement);
    if (const ZDataParameterManager* manager = ZDataParameterManager::Instance())
        manager->Save(parameters);
    element.appendChild(parameters);
}

// Loading -----------------------------------------------------------------------------------------

// A derived measurement may come before or after its parent, and a parent whose device is gone
// and that holds no runs is kept only for a derived measurement that holds some: both wait here
// until every "DataSource" has been read, so recorded runs never vanish with their parent.
struct ZDataRepository::HeldSensorMeasurements {
    std::vector<std::unique_ptr<ZSensorMeasurement>> withoutDeviceOrRuns;
    std::vector<std::unique_ptr<ZSensorMeasurement>> derived;
};

void ZDataRepository::ClaimFiles(const QDomElement& element,
                                 const QVector<KeptElement>& keptSources)
{
    const auto claim = [](const QDomElement& source) {
        bool readable = false;
        const qint32 type = source.attribute(kSourceTypeAttribute).toInt(&readable, 10);
        if (readable && type == DataSourceType::VideoData)
            ZVideoDataSource::ClaimFiles(source);
    };
    for (QDomElement child = element.firstChildElement(kDataSourceElement); !child.isNull();
         child = child.nextSiblingElement(kDataSourceElement))
        claim(child);
    // Only a source with file sets names a video; the others are not read twice.
    for (const KeptElement& kept : keptSources) {
        if (kept.offset < 0 || kept.length <= 0 || kept.offset + kept.length > kept.source.size() ||
            !QByteArray::fromRawData(kept.source.constData() + kept.offset, kept.length)
                 .contains("<FileSet"))
            continue;
        QDomDocument holder;
        claim(ReadKeptElement(kept, holder));
    }
}

void ZDataRepository::Load(const QDomElement& element)
{
    Load(element, {});
}

void ZDataRepository::Load(const QDomElement& element, const QVector<KeptElement>& keptSources)
{
    // A set that the load drops (a second one of an id, one without an id, a source of a taken
    // id) may name the value file of one that it keeps and has yet to read.
    const ZStorageCacheBase::DocumentLoad loading;
    RemovePredefinedConstants();
    if (ZDataParameterManager* manager = ZDataParameterManager::Instance()) {
        const QDomElement parameters = element.firstChildElement(kRunParametersElement);
        if (!parameters.isNull())
            manager->Load(parameters);
    }
    const std::pair<const QString*, ZDataSource*> clocks[] = {
        {&kMasterTimeElement, m_masterTime},
        {&kMasterDateTimeElement, m_masterDateTime},
        {&kDataTimerElement, m_dataTimer},
    };
    for (const auto& clock : clocks) {
        const QDomElement child = element.firstChildElement(*clock.first);
        if (!child.isNull() && clock.second) {
            const QUuid previous = clock.second->GetEUID();
            clock.second->Load(child);
            RekeyLive(*clock.second, previous);
        }
    }

    ZData::IIndependentMeasurement* masters[] = {m_masterTime, m_masterDateTime, m_masterIndex,
                                                 m_masterWavelength};
    for (ZData::IIndependentMeasurement* master : masters) {
        if (master)
            master->BeginBulkChange();
    }
    QVector<qint32> runNumbers;
    HeldSensorMeasurements held;
    for (QDomElement child = element.firstChildElement(kDataSourceElement); !child.isNull();
         child = child.nextSiblingElement(kDataSourceElement))
        LoadDataSource(child, runNumbers, held);
    for (const KeptElement& kept : keptSources) {
        QDomDocument holder;
        const QDomElement child = ReadKeptElement(kept, holder);
        // The text was read as part of the whole description before it was kept.
        if (child.isNull()) {
            qWarning("A data source of the document could not be read again and is left out");
            continue;
        }
        LoadDataSource(child, runNumbers, held);
    }
    AddHeldSensorMeasurements(held);
    for (ZData::IIndependentMeasurement* master :
         {masters[1], masters[0], masters[2], masters[3]}) {
        if (master)
            master->EndBulkChange();
    }
    for (const auto& source : m_sources) {
        if (source->IsDeleted() || source->GetSourceType() != DataSourceType::UserEnteredData)
            continue;
        auto* taker = dynamic_cast<ZData::ILoadedRunNumbersTaker*>(source.get());
        if (taker && taker->WantsLoadedRunNumbers())
            taker->TakeLoadedRunNumbers(runNumbers);
    }

    const QDomElement selection = element.firstChildElement(kSelectionManagerElement);
    if (!selection.isNull() && GetSelectionManagerHooks().load)
        GetSelectionManagerHooks().load(selection);
    CreatePredefinedConstants();
}

void ZDataRepository::LoadDataSource(const QDomElement& element, QVector<qint32>& runNumbers,
                                     HeldSensorMeasurements& held)
{
    bool readable = false;
    const qint32 type = element.attribute(kSourceTypeAttribute).toInt(&readable, 10);
    switch (readable ? type : 0) {
    case DataSourceType::SingleValue: {
        auto constant = std::make_unique<ZExperimentalConstant>();
        constant->Load(element);
        // A constant never keeps a fixed name: an unnamed one takes its definition's.
        if (constant->GetLongName().isEmpty())
            UpdatePredefinedConstant(*constant);
        AddSource(std::move(constant), true);
        break;
    }
    case DataSourceType::SensorMeasurement:
        LoadSensorMeasurement(element, runNumbers, held);
        break;
    case DataSourceType::VideoData: {
        const QUuid id = ReadEuid(element);
        if (ZDataSource* live = FindLive(id)) {
            live->Load(element);
            break;
        }
        std::unique_ptr<ZDataSource> video = ZDataMakers::MakeSource(type, {id, {}, {}});
        if (!video)
            break;
        video->Load(element);
        AddSource(std::move(video), true);
        break;
    }
    case DataSourceType::ImmediateCalculation:
    case DataSourceType::UserEnteredData:
    case DataSourceType::ClockTimerMeasurement:
    case DataSourceType::ModelRange:
    case DataSourceType::DataCalculation:
    case DataSourceType::VideoAnalysisMeasurement:
    case DataSourceType::SnapshotMeasurement:
    case DataSourceType::ConfigurableMeasurement: {
        std::unique_ptr<ZDataSource> source = type == DataSourceType::ImmediateCalculation
                                                  ? std::make_unique<ZImmediateCalculation>(QUuid())
                                                  : ZDataMakers::MakeSource(type, {});
        if (!source)
            break;
        source->Load(element);
        auto* taker = dynamic_cast<ZData::ILoadedRunNumbersTaker*>(source.get());
        if (AddSource(std::move(source), true) && taker)
            taker->FinishLoadingRunDataSets();
        break;
    }
    default:
        // The built-in sources come back through their own elements.
        break;
    }
}

void ZDataRepository::LoadSensorMeasurement(const QDomElement& element, QVector<qint32>& runNumbers,
                                            HeldSensorMeasurements& held)
{
    if (ZDataSource* live = FindLive(ReadEuid(element))) {
        if (live->GetSourceType() != DataSourceType::SensorMeasurement)
            return;
        auto* measurement = static_cast<ZSensorMeasurement*>(live);
        measurement->Load(element);
        AppendOwnRunNumbers(*measurement, runNumbers);
        return;
    }
    if (element.attribute(kVirtualAttribute) == QLatin1String("TRUE")) {
        auto measurement = std::make_unique<ZSensorMeasurement>();
        measurement->Load(element);
        AppendOwnRunNumbers(*measurement, runNumbers);
        // The parent may come later in the document: the measurement then waits for it.
        if (ZSensorMeasurement* parent = ParentOf(*measurement, held))
            AddDerived(std::move(measurement), *parent);
        else
            held.derived.push_back(std::move(measurement));
        return;
    }
    // A measurement whose device is gone comes back unbound when it holds recorded runs, so that
    // they stay in the experiment; without any it is kept only as the parent of a derived
    // measurement that holds some.
    auto kept = std::make_unique<ZSensorMeasurement>();
    kept->Load(element);
    if (kept->GetEUID().isNull()) {
        qDebug().noquote() << QStringLiteral(
                                  "Unable to find opened Repository sensor measurement %1 in "
                                  "the KESTROM!")
                                  .arg(element.attribute(QStringLiteral("LongName")));
        return;
    }
    if (kept->CountDataSets(ZData::IDataMeasurement::kAllSets) == 0) {
        held.withoutDeviceOrRuns.push_back(std::move(kept));
        return;
    }
    AppendOwnRunNumbers(*kept, runNumbers);
    AddSource(std::move(kept), true);
}

ZSensorMeasurement* ZDataRepository::ParentOf(const ZSensorMeasurement& derived,
                                              HeldSensorMeasurements& held)
{
    const QUuid parentId = derived.GetRealSensorMeasurementId();
    ZDataSource* live = FindLive(parentId);
    if (live)
        return live->GetSourceType() == DataSourceType::SensorMeasurement
                   ? static_cast<ZSensorMeasurement*>(live)
                   : nullptr;
    if (derived.CountDataSets(ZData::IDataMeasurement::kAllSets) == 0)
        return nullptr;
    auto waiting = std::find_if(
        held.withoutDeviceOrRuns.begin(), held.withoutDeviceOrRuns.end(),
        [&parentId](const auto& kept) { return kept && kept->GetEUID() == parentId; });
    if (waiting == held.withoutDeviceOrRuns.end())
        return nullptr;
    ZSensorMeasurement* parent = waiting->get();
    return AddSource(std::move(*waiting), true) ? parent : nullptr;
}

void ZDataRepository::AddDerived(std::unique_ptr<ZSensorMeasurement> derived,
                                 ZSensorMeasurement& parent)
{
    // A parent kept without its device has no hardware to share: both stay unbound.
    if (Kestrom::IMeasurement* hardware = parent.GetHardwareMeasurement()) {
        // Binding a derived measurement clears its channel name, yet it was read from the
        // document first: without it the measurement would differ from its parent, and the
        // channel would be shown in the names of every measurement of its kind.
        const QString savedChannelName = derived->GetQualifierText();
        derived->AttachHardwareMeasurement(hardware);
        derived->SetQualifierText(savedChannelName);
    }
    AddSource(std::move(derived), true);
}

void ZDataRepository::AddHeldSensorMeasurements(HeldSensorMeasurements& held)
{
    for (std::unique_ptr<ZSensorMeasurement>& measurement : held.derived) {
        if (ZSensorMeasurement* parent = ParentOf(*measurement, held)) {
            AddDerived(std::move(measurement), *parent);
            continue;
        }
        qDebug().noquote()
            << QStringLiteral(
                   "Unable to find real measurement in Repository sensor measurements list: ") +
                   measurement->GetLongName();
    }
    for (const std::unique_ptr<ZSensorMeasurement>& measurement : held.withoutDeviceOrRuns) {
        if (!measurement)
            continue;
        qDebug().noquote() << QStringLiteral(
                                  "Unable to find opened Repository sensor measurement %1 in "
                                  "the KESTROM!")
                                  .arg(measurement->GetLongName());
    }
}
