// How the control follows the hardware root: errors end a recording, vanished sensors hide the
// runs that drew only on them until they return, the settings sets hear of every change, and
// interfaces are busy while they connect. Also the monitor run's name from the run parameters.
#include "experiment/control/experiment_control.h"

#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/settings/hardware_queries.h"
#include "experiment/settings/managed_settings.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>
#include <QVariant>

namespace ExperimentControls {

using namespace ExperimentState;

namespace {

// Sensors the settings sets keep no settings for: the computer's own sensors.
bool IsSettingsFreeSensor(const Kestrom::ISensor& sensor)
{
    // Only OnSensorAdded asks this. The handlers for removal, return and connection pass these two
    // ids on to the settings sets like any other.
    return sensor.GetId() == 33002 || sensor.GetId() == 21000;
}

// Video sensors are named by their object; the record of one is kept under an identifier made
// of its address.
QUuid VideoSensorKey(const void* sensor)
{
    // The pointer is turned into a number and never dereferenced, so the key can also be made for
    // a sensor that has just been removed. On a 32-bit build the upper half is simply zero.
    const quint64 address = reinterpret_cast<quintptr>(sensor);
    // The address fills the first three fields and the other bytes are the same for every key:
    // 0x00007f1234567890 gives 00007f12-3456-7890 followed by the fixed part. The key matches an
    // earlier record only while the sensor is named by the same object address, so removal and
    // return must carry the same pointer.
    return QUuid(static_cast<uint>(address >> 32), static_cast<ushort>(address >> 16),
                 static_cast<ushort>(address), 0x56, 0x49, 0x44, 0x45, 0x4f, 0, 0, 0);
}

} // namespace

// One list serves both directions, so whatever is subscribed with true is unsubscribed with false.
// A new handler belongs in this list; linked anywhere else, it would need its own removal.
void ZExperimentControl::FollowHardware(bool follow)
{
    using Self = ZExperimentControl;
    // Both parameters are generic because each event has its own argument type and so its own
    // handler signature.
    const auto link = [this, follow](auto& event, auto handler) {
        if (follow)
            event.AddDelegate(this, handler);
        else
            event.RemoveDelegate(this, handler);
    };
    Kestrom::IKestrom& root = m_hardware;
    link(root.ErrorOccurred, &Self::OnHardwareError);
    link(root.SensorAdded, &Self::OnSensorAdded);
    link(root.SensorRemoved, &Self::OnSensorRemoved);
    link(root.SensorAttached, &Self::OnSensorReattached);
    link(root.SensorConnected, &Self::OnSensorConnected);
    link(root.SensorDisconnected, &Self::OnSensorDisconnected);
    link(root.SensorTurnedOn, &Self::OnSensorActivated);
    link(root.SensorTurnedOff, &Self::OnSensorDeactivated);
    link(root.InterfaceAdded, &Self::OnInterfaceAdded);
    link(root.InterfaceRemoved, &Self::OnInterfaceRemoved);
    link(root.InterfaceConnecting, &Self::OnInterfaceConnecting);
    link(root.InterfaceConnectingEnded, &Self::OnInterfaceConnectingEnded);
    link(root.SamplingStopped, &Self::OnSamplingStopped);
    link(root.VideoSensor1, &Self::OnVideoSensorAdded);
    link(root.VideoSensorRemoved, &Self::OnVideoSensorRemoved);
    link(root.VideoSensor2, &Self::OnVideoSensorRestored);
    link(root.VideoSensorConnection1, &Self::OnVideoSensorConnected);
    link(root.VideoSensorConnection2, &Self::OnVideoSensorDisconnected);
    link(root.VideoSensor3, &Self::OnVideoSensorActivated);
    link(root.VideoSensor4, &Self::OnVideoSensorDeactivated);
    link(root.ChannelConnected, &Self::OnChannelAdded);
    link(root.ChannelDisconnected, &Self::OnChannelRemoved);
    link(root.DownloadLoggedDataQuery, &Self::OnDownloadLoggedDataQuery);
    // This event comes from the run parameters and not from the hardware root, but it is followed
    // and dropped together with the hardware events.
    link(m_parameters.ValueChanged, &Self::OnRunParameterChanged);
}

// ---- queries ----

bool ZExperimentControl::HasSensors() const
{
    return !m_hardware.GetSensorsInDisplayOrder().isEmpty();
}

bool ZExperimentControl::HasInterfaceSensors() const
{
    return !HardwareQueries::GetSecondarySensors(m_hardware).isEmpty();
}

bool ZExperimentControl::IsAnyInterfaceBusy() const
{
    // One connecting interface is enough. If two are connecting and one finishes, its entry turns
    // false and the answer stays true until the other finishes too. With no interfaces the answer
    // is false.
    for (bool busy : m_interfaceBusy) {
        if (busy)
            return true;
    }
    return false;
}

bool ZExperimentControl::HasDisconnectedSensors() const
{
    return !m_hardware.GetUnconnectedSensors().isEmpty();
}

// ---- errors ----

void ZExperimentControl::OnHardwareError(Kestrom::IKestrom&, Kestrom::ErrorEventArgs& args)
{
    // What follows depends on the state. Waiting for the start condition or recording is stopped.
    // Monitoring restarts the sampling directly for two codes, without a state change. In every
    // other case the code is only logged and kept.
    const int code = args.Code;
    qDebug().noquote() << QStringLiteral("ExperimentControl: Hardware error %1( %2 ) detected.")
                              .arg(code)
                              .arg(HardwareErrorName(code));
    // Stored before anything is stopped, so whoever calls GetHardwareError during the stop already
    // gets this code.
    m_hardwareError = code;
    if (m_state == WaitingForStartCondition || m_state == Recording) {
        StopCollection();
        // StopCollection may have changed m_state, so it is read afresh. ErrorOccurred is raised
        // only if the stop did not bring the control to Idle.
        if (m_state != Idle) {
            ZExperimentControlErrorEventArgs error(
                ExperimentControlError::HardwareError,
                QStringLiteral("Hardware error detected: \"%1\"").arg(HardwareErrorName(code)));
            ErrorOccurred.Raise(*this, error);
        }
        return;
    }
    // Monitoring rides over lost or late data.
    if (m_state == Monitoring &&
        (code == HardwareError::DataReadError || code == HardwareError::DataOverflowError))
        m_hardware.StartSampling(false);
}

void ZExperimentControl::OnSamplingStopped(Kestrom::IKestrom&, ZEventArgs&)
{
    StopActivity();
}

// ---- sensors ----

void ZExperimentControl::ForgetSensor(const QUuid& sensor)
{
    SensorRecord record{sensor, {}};
    // The runs hidden by this call are collected in the record, so that BringSensorBack can hand
    // exactly this list to the restoring step.
    HideRunsWithoutSources(&record.runs);
    // Stored even when no run was hidden, because the presence of a record is also what tells
    // OnSensorRemoved that this sensor is already gone.
    m_sensorRecords[sensor] = std::move(record);
}

void ZExperimentControl::BringSensorBack(const QUuid& sensor)
{
    const auto found = m_sensorRecords.find(sensor);
    // Without a record there is no list of runs to hand over, so the restoring step is called with
    // null.
    if (found == m_sensorRecords.end()) {
        RestoreRunsWithSources(nullptr);
        return;
    }
    // The record is moved out and its entry erased before the runs are restored. The iterator is
    // not used after the erase, and a later removal of the same sensor is treated as new instead
    // of being ignored.
    const SensorRecord record = std::move(found->second);
    m_sensorRecords.erase(found);
    RestoreRunsWithSources(&record.runs);
}

void ZExperimentControl::OnSensorAdded(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    // The null test has to come first, since IsSettingsFreeSensor takes a reference.
    if (!sensor || IsSettingsFreeSensor(*sensor))
        return;
    // Only sets already built are told. Sets still kept as descriptions are not in m_settings, so
    // a hardware event does not cause them to be built.
    ForEachSettings([sensor](IManagedSettings& settings) { settings.OnSensorAdded(sensor); });
}

void ZExperimentControl::OnSensorRemoved(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    // A second removal of the same sensor is ignored until BringSensorBack has erased its record.
    // Otherwise ForgetSensor would replace the first list of hidden runs with a new one.
    if (!sensor || m_sensorRecords.count(sensor->GetUuid()) != 0)
        return;
    ForgetSensor(sensor->GetUuid());
    ForEachSettings([sensor](IManagedSettings& settings) { settings.OnSensorRemoved(sensor); });
}

void ZExperimentControl::OnSensorReattached(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    if (!sensor)
        return;
    // The runs come back before the settings sets are told, mirroring OnSensorRemoved, where they
    // are hidden first.
    BringSensorBack(sensor->GetUuid());
    ForEachSettings([sensor](IManagedSettings& settings) { settings.OnSensorRestored(sensor); });
}

void ZExperimentControl::OnSensorConnected(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    ForEachSettings([sensor](IManagedSettings& settings) { settings.OnHardwareChanged1(sensor); });
}

void ZExperimentControl::OnSensorDisconnected(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    // Collection is stopped before the runs are looked through, so the run being recorded is not
    // examined while data are still being taken.
    if (IsCollecting())
        StopCollection();
    // With null no list is kept and no record is made, so a disconnected sensor that is removed
    // later still gets its full handling in OnSensorRemoved.
    HideRunsWithoutSources(nullptr);
    Kestrom::ISensor* sensor = args.Sensor;
    ForEachSettings([sensor](IManagedSettings& settings) { settings.OnHardwareChanged3(sensor); });
}

void ZExperimentControl::OnSensorActivated(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    ForEachSettings(
        [sensor](IManagedSettings& settings) { settings.OnSensorConnectionChanged(sensor, true); });
}

void ZExperimentControl::OnSensorDeactivated(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    ForEachSettings([sensor](IManagedSettings& settings) {
        settings.OnSensorConnectionChanged(sensor, false);
    });
}

// ---- interfaces ----

void ZExperimentControl::OnInterfaceAdded(Kestrom::IKestrom&, Kestrom::InterfaceEventArgs& args)
{
    Kestrom::IInterface* interface = args.Interface;
    m_interfaceBusy[interface] = false;
    ForEachSettings(
        [interface](IManagedSettings& settings) { settings.OnSensorIgnored(interface); });
}

void ZExperimentControl::OnInterfaceRemoved(Kestrom::IKestrom&,
                                            Kestrom::InterfaceRemovedEventArgs& args)
{
    Kestrom::IInterface* interface = args.Interface;
    // Dropping the entry matters when the interface goes away while connecting: a leftover true
    // would keep IsAnyInterfaceBusy answering true.
    m_interfaceBusy.remove(interface);
    ForEachSettings(
        [interface](IManagedSettings& settings) { settings.OnInterfaceRemoved(interface); });
}

void ZExperimentControl::OnInterfaceConnecting(Kestrom::IKestrom&,
                                               Kestrom::InterfaceEventArgs& args)
{
    // The flag is set before the notice, so a listener that asks IsAnyInterfaceBusy gets the new
    // answer.
    m_interfaceBusy[args.Interface] = true;
    RaisePlainNotice(InterfaceActivityChanged);
}

void ZExperimentControl::OnInterfaceConnectingEnded(Kestrom::IKestrom&,
                                                    Kestrom::InterfaceEventArgs& args)
{
    // Cleared before the state is looked at, so the interface no longer counts as busy on either
    // path.
    m_interfaceBusy[args.Interface] = false;
    if (IsCollecting()) {
        StopCollection();
        return;
    }
    RaisePlainNotice(InterfaceActivityChanged);
}

// ---- video sensors and channels ----

void ZExperimentControl::OnVideoSensorAdded(Kestrom::IKestrom&, Kestrom::VideoSensorEventArgs&)
{
    // The listeners get freshly made arguments and nothing from the hardware's event, so they
    // learn that a video sensor was added but not which one.
    ZVideoSensorEventArgs args;
    VideoSensorAdded.Raise(*this, args);
}

void ZExperimentControl::OnVideoSensorRemoved(Kestrom::IKestrom&,
                                              Kestrom::VideoSensorRemovedEventArgs& removed)
{
    // The runs are hidden before the event is raised, so listeners that read the run list see it
    // already changed.
    ForgetSensor(VideoSensorKey(removed.Sensor));
    ZVideoSensorEventArgs args;
    VideoSensorRemoved.Raise(*this, args);
}

void ZExperimentControl::OnVideoSensorRestored(Kestrom::IKestrom&,
                                               Kestrom::VideoSensorEventArgs& restored)
{
    BringSensorBack(VideoSensorKey(restored.Sensor));
    ZVideoSensorEventArgs args;
    VideoSensorRestored.Raise(*this, args);
}

void ZExperimentControl::OnVideoSensorConnected(Kestrom::IKestrom&,
                                                Kestrom::VideoSensorConnectionEventArgs&)
{
    // Null because OnVideoSensorDisconnected hides runs without keeping a list of them.
    RestoreRunsWithSources(nullptr);
    ZVideoSensorConnectionEventArgs args;
    VideoSensorConnected.Raise(*this, args);
}

void ZExperimentControl::OnVideoSensorDisconnected(Kestrom::IKestrom&,
                                                   Kestrom::VideoSensorConnectionEventArgs&)
{
    HideRunsWithoutSources(nullptr);
}

void ZExperimentControl::OnVideoSensorActivated(Kestrom::IKestrom&, Kestrom::VideoSensorEventArgs&)
{
    // Null stands for a video sensor here, so OnSensorConnectionChanged of a settings set has to
    // accept a null sensor.
    ForEachSettings(
        [](IManagedSettings& settings) { settings.OnSensorConnectionChanged(nullptr, true); });
}

void ZExperimentControl::OnVideoSensorDeactivated(Kestrom::IKestrom&,
                                                  Kestrom::VideoSensorEventArgs&)
{
    ForEachSettings(
        [](IManagedSettings& settings) { settings.OnSensorConnectionChanged(nullptr, false); });
}

void ZExperimentControl::OnChannelAdded(Kestrom::IKestrom&, Kestrom::ChannelEventArgs& args)
{
    Kestrom::IInterfaceChannel* channel = args.Channel;
    ForEachSettings(
        [channel](IManagedSettings& settings) { settings.OnHardwareChanged4(channel); });
}

void ZExperimentControl::OnChannelRemoved(Kestrom::IKestrom&, Kestrom::ChannelEventArgs& args)
{
    Kestrom::IInterfaceChannel* channel = args.Channel;
    ForEachSettings(
        [channel](IManagedSettings& settings) { settings.OnHardwareChanged5(channel); });
}

void ZExperimentControl::OnDownloadLoggedDataQuery(Kestrom::IKestrom&,
                                                   Kestrom::DownloadLoggedDataQueryArgs& args)
{
    // The download is asked for only while harvest items are pending. Otherwise the arguments go
    // back as they came and the hardware's own choice stands.
    if (m_harvestItems.isEmpty())
        return;
    args.Download = 1;
    qDebug().noquote() << QStringLiteral("ZExperimentControl::OnDownloadLoggedDataQuery Harvesting "
                                         "started event, e.mDownloadData = true");
}

// ---- run parameters ----

void ZExperimentControl::OnRunParameterChanged(IRunParameterStore*,
                                               ZData::ZDataParameterValueChangedEventArgs& args)
{
    if (args.parameterId != RunParameterIds::Name)
        return;
    const int runNumber = m_currentRun.Number();
    // Run numbers travel unsigned in the run parameters, so -4 arrives as 4294967292. The cast
    // turns it back into -4 for the comparison, and the call below casts the other way.
    if (static_cast<qint32>(args.runNumber) == MonitorRunNumber) {
        QVariant name;
        m_parameters.GetValueByRunNumber(name, static_cast<quint32>(MonitorRunNumber),
                                         RunParameterIds::Name);
        // If no name is found and the variant stays empty, toString gives an empty string and the
        // kept name is cleared.
        m_monitorRunName = name.toString();
    }
    RaiseRunEvent(RunNameChanged, runNumber);
}

} // namespace ExperimentControls
