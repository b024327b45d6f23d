// The repository's side of the hardware events: sensor measurements made, detached, kept,
// restored and re-bound as hardware measurements come and go.
#include "data/repository/hardware_binding.h"

#include "data/measurements/sensor_measurement.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"
#include "hardware/kestrom/i_video.h"

#include <limits>

namespace {

ZSensorMeasurement* AsSensorMeasurement(ZDataSource* source)
{
    return source && source->GetSourceType() == DataSourceType::SensorMeasurement
               ? static_cast<ZSensorMeasurement*>(source)
               : nullptr;
}

bool HoldsData(const ZDataSource& source)
{
    const ZDataMeasurement* measurement =
        ZDataRepository::AsDataMeasurement(const_cast<ZDataSource*>(&source));
    return measurement && measurement->CountDataSets(ZData::IDataMeasurement::kAllSets) > 0;
}

ZVideoDataSource* AsVideoSource(ZDataSource* source)
{
    return source && source->GetSourceType() == DataSourceType::VideoData
               ? dynamic_cast<ZVideoDataSource*>(source)
               : nullptr;
}

} // namespace

// Which root event reaches which handler. The root's names differ from what the events mean
// here: the measurement "changed" event is a measurement enabled again, the sensor location a
// new sensor label, and the sensor-removed event needs a subscriber so that a sensor that goes
// announces the removal of its measurements.
template <class Visit>
void ZRepositoryHardwareBinding::ForEachBinding(Visit&& visit)
{
    using Root = Kestrom::IKestrom;
    using Self = ZRepositoryHardwareBinding;
    visit(&Root::MeasurementAdded, &Self::OnMeasurementAdded);
    visit(&Root::MeasurementRemoved, &Self::OnMeasurementRemoved);
    visit(&Root::MeasurementChanged, &Self::OnMeasurementRestored);
    visit(&Root::MeasurementQuery, &Self::OnMeasurementQuery);
    visit(&Root::MeasurementEnabled, &Self::OnMeasurementStateChanged);
    visit(&Root::MeasurementDisabled, &Self::OnMeasurementStateChanged);
    visit(&Root::MeasurementListChanging, &Self::OnMeasurementBatchBegin);
    visit(&Root::MeasurementListChanged, &Self::OnMeasurementBatchEnd);
    visit(&Root::SensorNotice1, &Self::OnMeasurementBatchBegin);
    visit(&Root::SensorNotice2, &Self::OnMeasurementBatchEnd);
    visit(&Root::SensorRemoved, &Self::OnSensorRemoved);
    visit(&Root::SensorDiscardQuery, &Self::OnSensorQuery);
    visit(&Root::SensorLocationChanged, &Self::OnSensorLabelChanged);
    visit(&Root::SensorAttached, &Self::OnSensorStateChanged);
    // An interface that outlives its device keeps its sensors: they go and come back with it.
    visit(&Root::SensorConnected, &Self::OnSensorStateChanged);
    visit(&Root::SensorDisconnected, &Self::OnSensorStateChanged);
    visit(&Root::SensorChannelsChanged, &Self::OnSensorStateChanged);
    visit(&Root::InterfaceSubtypeChanged, &Self::OnInterfaceSubtypeChanged);
    visit(&Root::VideoMeasurement1, &Self::OnVideoMeasurementAdded);
    visit(&Root::VideoMeasurementRemoved, &Self::OnVideoMeasurementRemoved);
    visit(&Root::VideoMeasurement2, &Self::OnVideoMeasurementRestored);
    visit(&Root::VideoSensorQuery, &Self::OnVideoSensorQuery);
}

ZRepositoryHardwareBinding::ZRepositoryHardwareBinding(ZDataRepository& repository,
                                                       Kestrom::IKestrom* root)
    : m_repository(repository), m_root(root)
{
    if (!m_root)
        return;
    ForEachBinding(
        [this](auto event, auto handler) { (m_root->*event).AddDelegate(this, handler); });
}

ZRepositoryHardwareBinding::~ZRepositoryHardwareBinding() = default;

QList<ZSensorMeasurement*>
ZRepositoryHardwareBinding::BoundTo(const Kestrom::IMeasurement* measurement) const
{
    QList<ZSensorMeasurement*> bound;
    for (const auto& source : m_repository.m_sources) {
        ZSensorMeasurement* sensor = AsSensorMeasurement(source.get());
        if (sensor && measurement && sensor->GetHardwareMeasurement() == measurement)
            bound.append(sensor);
    }
    return bound;
}

// Measurements coming and going ------------------------------------------------------------------

void ZRepositoryHardwareBinding::OnMeasurementAdded(Kestrom::IKestrom&,
                                                    Kestrom::MeasurementAddedEventArgs& args)
{
    Kestrom::IMeasurement* hardware = args.Measurement;
    if (!hardware)
        return;
    const QUuid id = hardware->GetUuid();
    if (args.Flag && m_repository.FindDeleted(id)) {
        Restore(hardware);
        return;
    }
    if (ZDataSource* live = m_repository.FindLive(id)) {
        ZSensorMeasurement* kept = AsSensorMeasurement(live);
        if (kept && !kept->GetHardwareMeasurement())
            BindKept(*kept, hardware);
        return;
    }
    auto measurement = std::make_unique<ZSensorMeasurement>(id);
    if (!measurement->AttachHardwareMeasurement(hardware))
        return;
    if (m_repository.m_allSensorMeasurementsInUse)
        measurement->AddUse();
    ZDataSource& added = *measurement;
    m_repository.AppendToList(std::move(measurement));
    m_repository.UpdateSensorQualifiers();
    if (m_repository.SourceAddedEvent.Count() > 0) {
        ZData::ZDataSourceEventArgs announced;
        announced.source = added.GetDataSourceInterface();
        m_repository.SourceAddedEvent.Raise(m_repository, announced);
    }
    m_repository.RegisterWithAxes(added);
}

void ZRepositoryHardwareBinding::BindKept(ZSensorMeasurement& kept,
                                          Kestrom::IMeasurement* measurement)
{
    kept.AttachHardwareMeasurement(measurement);
    for (const QUuid& derivedId : kept.GetRelatedSources(2, false)) {
        if (ZSensorMeasurement* derived = AsSensorMeasurement(m_repository.FindLive(derivedId)))
            derived->AttachHardwareMeasurement(measurement);
    }
    kept.RaiseHardwareStateEvent();
    m_repository.UpdateSensorQualifiers();
}

bool ZRepositoryHardwareBinding::MustKeep(const ZDataSource& source)
{
    return HoldsData(source) || source.GetUseCount() > 0;
}

void ZRepositoryHardwareBinding::Keep(ZSensorMeasurement& source)
{
    // The stream goes with the device and will never report the end of its collection: what it
    // delivered so far is finished here, then a run being recorded closes the source's set.
    ZDataSet* current = source.GetCurrentDataSet();
    if (current && current->IsCollectionActive())
        current->StopCollecting();
    const qint32 mode = m_repository.m_run.mode;
    if (m_repository.IsCollecting() && mode >= 1 && mode <= 3)
        source.EndRun(std::numeric_limits<double>::max());
    source.DetachHardwareMeasurement();
    source.RaiseHardwareStateEvent();
}

void ZRepositoryHardwareBinding::OnMeasurementRemoved(Kestrom::IKestrom&,
                                                      Kestrom::MeasurementRemovedEventArgs& args)
{
    ZDataSource* source =
        args.Measurement ? m_repository.FindLive(args.Measurement->GetUuid()) : nullptr;
    if (!source) {
        m_repository.UpdateSensorQualifiers();
        return;
    }
    QList<QUuid> ids = source->GetRelatedSources(2, false);
    ids.append(source->GetEUID());
    const bool mayComeBack = args.Keep;
    // Recorded data never goes with a device: what holds data (or is used) stays, detached. A
    // parent whose derived measurement stays, stays with it.
    QList<QUuid> removed;
    bool keptDerived = false;
    for (const QUuid& id : ids) {
        ZDataSource* live = m_repository.FindLive(id);
        if (!live)
            continue;
        ZSensorMeasurement* sensor = AsSensorMeasurement(live);
        const bool isParent = id == ids.last();
        if (!mayComeBack && sensor && (MustKeep(*live) || (isParent && keptDerived))) {
            keptDerived = true;
            Keep(*sensor);
            continue;
        }
        const ZDataToken token = live->GetDataToken();
        for (ZData::IIndependentMeasurement* master :
             {static_cast<ZData::IIndependentMeasurement*>(m_repository.m_masterTime),
              static_cast<ZData::IIndependentMeasurement*>(m_repository.m_masterDateTime)}) {
            if (master)
                master->RemoveAssociation(token);
        }
        if (mayComeBack) {
            m_repository.MarkDeleted(id, true);
            if (sensor)
                sensor->DetachHardwareMeasurement();
        } else {
            removed.append(id);
        }
    }
    for (const QUuid& id : removed)
        m_repository.MarkDeleted(id, false);
    m_repository.UpdateSensorQualifiers();
}

void ZRepositoryHardwareBinding::OnMeasurementRestored(Kestrom::IKestrom&,
                                                       Kestrom::MeasurementEventArgs& args)
{
    if (args.Measurement)
        Restore(args.Measurement);
}

void ZRepositoryHardwareBinding::Restore(Kestrom::IMeasurement* measurement)
{
    const QUuid id = measurement->GetUuid();
    if (m_repository.FindLive(id))
        return;
    ZSensorMeasurement* source = AsSensorMeasurement(m_repository.FindDeleted(id));
    if (!source)
        return;
    source->AttachHardwareMeasurement(measurement);
    // Bound before they return, so that they come back with their stream.
    const QList<QUuid> derivedIds = source->GetRelatedSources(2, true);
    for (const QUuid& derivedId : derivedIds) {
        if (ZSensorMeasurement* derived = AsSensorMeasurement(m_repository.FindDeleted(derivedId)))
            derived->AttachHardwareMeasurement(measurement);
    }
    m_repository.UndeleteDataSource(id);
    for (const QUuid& derivedId : derivedIds) {
        if (m_repository.FindDeleted(derivedId))
            m_repository.UndeleteDataSource(derivedId);
    }
}

// Queries
// ------------------------------------------------------------------------------------------

void ZRepositoryHardwareBinding::OnMeasurementQuery(Kestrom::IKestrom&,
                                                    Kestrom::MeasurementQueryEventArgs& args)
{
    ZDataSource* source =
        args.Measurement ? m_repository.FindLive(args.Measurement->GetUuid()) : nullptr;
    if (!source || !IsDataSetMeasurementType(source->GetSourceType())) {
        args.Answer = true;
        return;
    }
    args.Answer = source->GetUseCount() == 0 && !HoldsData(*source);
}

void ZRepositoryHardwareBinding::OnSensorQuery(Kestrom::IKestrom&,
                                               Kestrom::SensorQueryEventArgs& args)
{
    const QVector<Kestrom::IMeasurement*> measurements =
        args.Sensor ? args.Sensor->GetMeasurements() : QVector<Kestrom::IMeasurement*>();
    qint32 uses = 0;
    bool hasData = false;
    for (const Kestrom::IMeasurement* measurement : measurements) {
        if (!measurement)
            continue;
        const QUuid id = measurement->GetUuid();
        const auto first =
            std::find_if(m_repository.m_sources.begin(), m_repository.m_sources.end(),
                         [&](const std::unique_ptr<ZDataSource>& s) { return s->GetEUID() == id; });
        if (first == m_repository.m_sources.end() || (*first)->IsDeleted())
            continue;
        uses += (*first)->GetUseCount();
        if (HoldsData(**first)) {
            hasData = true;
            break;
        }
    }
    args.Answer = measurements.isEmpty() || (uses == 0 && !hasData);
}

// States, labels and colours
// ------------------------------------------------------------------------

void ZRepositoryHardwareBinding::OnMeasurementStateChanged(Kestrom::IKestrom&,
                                                           Kestrom::MeasurementEventArgs& args)
{
    for (ZSensorMeasurement* measurement : BoundTo(args.Measurement))
        measurement->RaiseHardwareStateEvent();
}

void ZRepositoryHardwareBinding::OnSensorStateChanged(Kestrom::IKestrom&,
                                                      Kestrom::SensorEventArgs& args)
{
    for (ZSensorMeasurement* measurement : m_repository.LiveSensorMeasurements()) {
        if (args.Sensor && measurement->GetSensor() == args.Sensor)
            measurement->RaiseHardwareStateEvent();
    }
}

void ZRepositoryHardwareBinding::OnMeasurementBatchBegin(Kestrom::IKestrom&,
                                                         Kestrom::SensorEventArgs&)
{
    for (ZData::IIndependentMeasurement* master :
         {static_cast<ZData::IIndependentMeasurement*>(m_repository.m_masterTime),
          static_cast<ZData::IIndependentMeasurement*>(m_repository.m_masterDateTime)}) {
        if (master)
            master->BeginBulkChange();
    }
}

void ZRepositoryHardwareBinding::OnMeasurementBatchEnd(Kestrom::IKestrom&,
                                                       Kestrom::SensorEventArgs&)
{
    for (ZData::IIndependentMeasurement* master :
         {static_cast<ZData::IIndependentMeasurement*>(m_repository.m_masterTime),
          static_cast<ZData::IIndependentMeasurement*>(m_repository.m_masterDateTime)}) {
        if (master)
            master->EndBulkChange();
    }
}

void ZRepositoryHardwareBinding::OnSensorRemoved(Kestrom::IKestrom&, Kestrom::SensorEventArgs&) {}

void ZRepositoryHardwareBinding::OnSensorLabelChanged(Kestrom::IKestrom&,
                                                      Kestrom::SensorEventArgs& args)
{
    for (ZSensorMeasurement* measurement : m_repository.LiveSensorMeasurements()) {
        Kestrom::IMeasurement* hardware = measurement->GetHardwareMeasurement();
        if (!hardware || !args.Sensor || measurement->GetSensor() != args.Sensor)
            continue;
        // The sensor's channel label stands in when the measurement gives none.
        QString label = hardware->GetChannelLabel();
        if (label.isEmpty())
            label = args.Sensor->GetChannelLabel();
        if (!label.isEmpty())
            measurement->SetQualifierText(label);
    }
    m_repository.UpdateSensorQualifiers();
}

void ZRepositoryHardwareBinding::OnInterfaceSubtypeChanged(
    Kestrom::IKestrom&, Kestrom::InterfaceSubtypeChangedEventArgs& args)
{
    Kestrom::IInterface* interface = args.Interface;
    if (!interface || interface->GetKind() != kTwoColourInterfaceKind || args.NewSubtype == 0)
        return;
    const QList<Kestrom::ISensor*> sensors = interface->GetSensors();
    QList<ZSensorMeasurement*> collected;
    for (ZSensorMeasurement* measurement : m_repository.LiveSensorMeasurements()) {
        if (measurement->GetHardwareMeasurement() && sensors.contains(measurement->GetSensor()))
            collected.append(measurement);
    }
    if (collected.isEmpty())
        return;
    const QRgb common = collected.first()->GetPreferredColor();
    for (const ZSensorMeasurement* measurement : collected) {
        if (measurement->HasData() || !measurement->GetUsePreferredColor() ||
            measurement->GetPreferredColor() != common)
            return;
    }
    QRgb colour = 0;
    if (args.NewSubtype == 1 && args.OldSubtype == 2 && common == kRed)
        colour = kBlue;
    else if (args.NewSubtype == 2 && args.OldSubtype == 1 && common == kBlue)
        colour = kRed;
    else
        return;
    for (ZSensorMeasurement* measurement : collected)
        measurement->SetPreferredColor(colour);
}

// Video measurements ------------------------------------------------------------------------------

void ZRepositoryHardwareBinding::OnVideoMeasurementAdded(Kestrom::IKestrom&,
                                                         Kestrom::VideoMeasurementEventArgs& args)
{
    Kestrom::IVideoMeasurement* measurement = args.Measurement;
    if (!measurement)
        return;
    auto source = std::make_unique<ZVideoDataSource>(measurement->GetId());
    if (!source->AttachHardwareSource(measurement))
        return;
    source->SetLongName(measurement->GetName());
    m_repository.AddSource(std::move(source), false);
}

void ZRepositoryHardwareBinding::OnVideoMeasurementRemoved(
    Kestrom::IKestrom&, Kestrom::VideoMeasurementRemovedEventArgs& args)
{
    if (!args.Measurement)
        return;
    const QUuid id = args.Measurement->GetId();
    ZVideoDataSource* video = AsVideoSource(m_repository.FindLive(id));
    if (!video)
        video = AsVideoSource(m_repository.FindDeleted(id));
    if (!video)
        return;
    video->DetachHardwareSource();
    m_repository.MarkDeleted(id, args.MayComeBack);
}

void ZRepositoryHardwareBinding::OnVideoMeasurementRestored(
    Kestrom::IKestrom&, Kestrom::VideoMeasurementEventArgs& args)
{
    if (!args.Measurement)
        return;
    const QUuid id = args.Measurement->GetId();
    ZVideoDataSource* video = AsVideoSource(m_repository.FindDeleted(id));
    if (!video)
        return;
    video->AttachHardwareSource(args.Measurement);
    m_repository.UndeleteDataSource(id);
}

void ZRepositoryHardwareBinding::OnVideoSensorQuery(Kestrom::IKestrom&,
                                                    Kestrom::VideoSensorQueryEventArgs& args)
{
    qint32 uses = 0;
    bool holdsVideos = false;
    for (Kestrom::IVideoMeasurement* measurement : args.Measurements) {
        ZVideoDataSource* video =
            measurement ? AsVideoSource(m_repository.FindLive(measurement->GetId())) : nullptr;
        if (!video)
            continue;
        uses += video->GetUseCount();
        if (video->GetFileSetCount() > 0) {
            holdsVideos = true;
            break;
        }
    }
    args.Answer = uses == 0 && !holdsVideos;
}
