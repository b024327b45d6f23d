// A sensor's identity, place on its channels and the operations on its measurement list, with
// the announcements of the hardware root that go with them.
#include "hardware/model/varnic_sensor.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/uid_manager.h"
#include "foundation/unit_codes.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/macros/raw_macros.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/services/model_root.h"

namespace {

// The measurement type of a custom timer measurement; its unit is seconds.
constexpr int kTimerMeasType = 1;

// Takes the event as a pointer to member, so one helper serves whichever measurement event a
// caller names; the arguments live on the stack and last only for the announcement.
void RaiseMeasurementEvent(
    Kestrom::IKestrom::RootEvent<Kestrom::MeasurementEventArgs> Kestrom::IKestrom::*event,
    VarnicMeasurement* measurement)
{
    Kestrom::MeasurementEventArgs args(measurement);
    IHardwareModelRoot::Announce(event, args);
}

// Walks the list once and keeps its order. The result holds the same pointers the sensor deletes
// later, so a caller must not keep them beyond a removal or a clear.
template <typename Keep>
QVector<Kestrom::IMeasurement*> Filter(const QVector<VarnicMeasurement*>& measurements, Keep keep)
{
    QVector<Kestrom::IMeasurement*> out;
    for (VarnicMeasurement* measurement : measurements) {
        if (keep(measurement))
            out.append(measurement);
    }
    return out;
}

// A constant is recognised by the type of its macro, not by a flag. A measurement without a macro
// counts as no constant, since the cast of a null pointer gives null.
bool IsConstant(const VarnicMeasurement* measurement)
{
    return dynamic_cast<const VarnicMacroConstant*>(measurement->GetMacro()) != nullptr;
}

// Null both when there is no root and when the interface it returns does not offer adapter ports,
// so callers need a single null test.
IDigitalAdapterPorts* AdapterPorts(bool list)
{
    IHardwareModelRoot* root = ModelRoot();
    return root ? dynamic_cast<IDigitalAdapterPorts*>(root->GetPelmorDigitalInterface(list))
                : nullptr;
}

// Zero-based place among the root's unconnected sensors. Returns -1 without a root and also when
// the sensor is not in that list, so a result of 0 or more means unconnected. The cast only lets a
// const sensor be looked up in a list of non-const pointers.
int UnconnectedPosition(const VarnicSensor* sensor)
{
    IHardwareModelRoot* root = ModelRoot();
    if (!root)
        return -1;
    return root->GetUnconnectedSensors().indexOf(const_cast<VarnicSensor*>(sensor));
}

} // namespace

VarnicSensor::VarnicSensor() : m_uuid(ZExperimentUIDManager::Instance().CreateUid()) {}

VarnicSensor::~VarnicSensor()
{
    // The root hands out its special sensor by id and keeps adapter ports by address; neither
    // may outlive the sensor.
    if (IHardwareModelRoot* root = ModelRoot())
        root->ForgetSensor(this);
    // With false the measurements are deleted, not just announced. This runs while the sensor's
    // members still exist, so listeners to the removals can still read them.
    ClearMeasurements(false);
}

// ---- identity and switches ----

void VarnicSensor::SetName(const QString& name)
{
    if (name == m_name)
        return;
    // Stored before the announcement, so a listener that asks for the name already gets the new
    // one. Setting the same name again announces nothing.
    m_name = name;
    IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::SensorRenamed, this);
}

void VarnicSensor::SetUserTurnedOn(bool on)
{
    if (on == m_userTurnedOn)
        return;
    // The switch is stored first and then one of two events goes out; a call that changes nothing
    // stays silent.
    m_userTurnedOn = on;
    IHardwareModelRoot::AnnounceSensor(
        on ? &Kestrom::IKestrom::SensorTurnedOn : &Kestrom::IKestrom::SensorTurnedOff, this);
}

bool VarnicSensor::IsDigitalAdapter() const
{
    return IsPhotogateAdapterId(m_id) || m_id == 1128 || m_id == 1129;
}

bool VarnicSensor::IsInGroup6() const
{
    return HardwareCatalog().IsSensorInGroup(m_id, Group6);
}

bool VarnicSensor::IsInGroup3() const
{
    return HardwareCatalog().IsSensorInGroup(m_id, Group3);
}

bool VarnicSensor::IsInGroup22() const
{
    return HardwareCatalog().IsSensorInGroup(m_id, Group22);
}

// The timer id qualifies wherever it is. Another sensor must sit on a sensor-bus interface, belong
// to group 6 and have a first channel that is not an extra analog one; without an interface or a
// channel the answer is false.
bool VarnicSensor::IsTimingSensor() const
{
    if (m_id == PhotogateTimerId)
        return true;
    if (!m_interface || !InterfaceKinds::IsSensorBus(m_interface->GetKind()))
        return false;
    if (!IsInGroup6() || m_channels.isEmpty() || !m_channels.first())
        return false;
    return !m_channels.first()->IsDalenExtraAnalogChannel();
}

bool VarnicSensor::IsConnectedGroup3Sensor() const
{
    return IsConnected() && IsInGroup3() && m_interface &&
           InterfaceKinds::IsSensorBus(m_interface->GetKind());
}

// Gives -1 when the interface has no display order or no place is found, so callers must treat a
// negative value as unordered.
int VarnicSensor::GetDisplayOrder() const
{
    if (!m_interface || !m_interface->HasSensorDisplayOrder())
        return -1;
    if (m_channels.size() == 1)
        return m_channels.first()->GetDisplayOrder();
    // With no channel or several, the interface's own channel order decides: the first of its
    // channels that holds this sensor gives the place, whatever the order in the sensor's list.
    for (VarnicInterfaceChannel* channel : m_interface->Channels()) {
        if (channel && channel->GetSensor() == this)
            return channel->GetDisplayOrder();
    }
    return -1;
}

bool VarnicSensor::IsOnDalenExtraChannel() const
{
    return !m_channels.isEmpty() && m_channels.first()->IsDalenExtraChannel();
}

bool VarnicSensor::IsOnDalenExtraDigitalChannel() const
{
    return !m_channels.isEmpty() && m_channels.first()->IsDalenExtraDigitalChannel();
}

// The timer and the other adapters are judged differently: the timer by its own channel, the
// others by the channels behind their ports. A sensor that is neither gives false.
bool VarnicSensor::IsUnoccupiedAdapter() const
{
    // The timer is free while its first channel still names the timer itself as its sensor;
    // another sensor there, or no channel, makes the answer false.
    if (m_id == PhotogateTimerId)
        return !m_channels.isEmpty() && m_channels.first()->GetSensor() == this;
    if (!IsDigitalAdapter())
        return false;
    IDigitalAdapterPorts* ports = AdapterPorts(true);
    // With no port provider there is no port that could be occupied, so the adapter counts as
    // free.
    if (!ports)
        return true;
    // One sensor on any of ports 0 to 3 is enough to make the adapter occupied. A port without a
    // channel is passed over.
    for (int port = 0; port < 4; ++port) {
        const VarnicInterfaceChannel* channel = ports->ChannelOfAdapter(this, port);
        if (channel && channel->GetSensor())
            return false;
    }
    return true;
}

qint64 VarnicSensor::GetLogStartTime() const
{
    return m_interface ? m_interface->GetLogStartTime() : 0;
}

// Being discardable takes both the listeners' answer and the sensor's own state. A pinned sensor
// is refused before the listeners are asked; in other cases the query goes out even if the state
// then forbids discarding.
bool VarnicSensor::CanBeDiscarded()
{
    if (m_pinned)
        return false;
    Kestrom::SensorQueryEventArgs args(this, false);
    IHardwareModelRoot::Announce(&Kestrom::IKestrom::SensorDiscardQuery, args);
    bool flag = true;
    if (IsDigitalAdapter()) {
        IDigitalAdapterPorts* ports = AdapterPorts(false);
        // An adapter may go only with empty ports, so sensors plugged into it are not left behind.
        // Without a port provider this test passes.
        flag = !ports || ports->AdapterPortsEmpty(this);
    }
    // The photogate timer flag blocks discarding only away from the extra channels; on one of them
    // it is ignored.
    if (!IsOnDalenExtraChannel())
        flag = flag && !m_isPhotogateTimer;
    return args.Answer && flag;
}

// ---- place ----

void VarnicSensor::SetInterface(VarnicInterface* interface)
{
    m_interface = interface;
    if (!interface || !HardwareCatalog().IsSensorInGroup(m_id, DeviceColourGroup))
        return;
    quint32 colour = 0;
    // A colour of 0 is treated as no preference, the same as a failed query, and leaves the
    // measurements' own colours in place.
    if (!interface->GetPreferredColor(colour) || colour == 0)
        return;
    for (VarnicMeasurement* measurement : m_measurements) {
        if (measurement->IsInternal())
            continue;
        measurement->SetPreferredColor(colour);
        measurement->SetUsePreferredColor(true);
    }
}

// Only the sensor's side of the link is recorded; the channel is not told. The order of adding
// matters, as ordinals and the first-channel tests rely on it.
void VarnicSensor::AddChannel(VarnicInterfaceChannel* channel)
{
    m_channels.append(channel);
}

bool VarnicSensor::RemoveChannel(VarnicInterfaceChannel* channel)
{
    return m_channels.removeOne(channel);
}

// The two lists are paired by position and must be equally long and not empty. The work is done in
// two passes: the first only collects, so a false return leaves the channels and the sensor's list
// as they were.
bool VarnicSensor::ReplaceChannels(const QList<Kestrom::IInterfaceChannel*>& oldList,
                                   const QList<Kestrom::IInterfaceChannel*>& newList)
{
    if (oldList.isEmpty() || oldList.size() != newList.size())
        return false;
    QVector<VarnicInterfaceChannel*> result = m_channels;
    QVector<QPair<VarnicInterfaceChannel*, VarnicInterfaceChannel*>> moves;
    for (int i = 0; i < m_channels.size(); ++i) {
        if (!oldList.contains(m_channels[i]))
            continue;
        if (i >= oldList.size())
            return false;
        auto* from = dynamic_cast<VarnicInterfaceChannel*>(oldList[i]);
        auto* to = dynamic_cast<VarnicInterfaceChannel*>(newList[i]);
        if (!from || !to)
            return false;
        // A channel replaced by itself must not be queued, because the second pass empties the old
        // channel after filling the new one and would detach the sensor.
        if (from != to)
            moves.append(qMakePair(from, to));
        result[i] = to;
    }
    for (const auto& [from, to] : moves) {
        // The probe id is read before the old channel is cleared, so it can move along with the
        // sensor. An id of 0 means nothing to carry over, and the new channel then keeps the probe
        // it has.
        const int probe = from->GetProbeId();
        to->SetSensor(this);
        if (probe != 0)
            to->SetProbe(probe);
        from->SetSensor(nullptr);
        from->SetProbe(0);
    }
    m_channels = result;
    UpdateMeasurementsEnabled();
    return true;
}

// Three cases in order: an unconnected sensor gets a numbered placeholder text, a measurement with
// a valid ordinal on a multi-channel sensor gets that one channel's name, and otherwise the
// channel names are joined. No channel gives an empty string.
QString VarnicSensor::GetMeasurementChannelLabel(const VarnicMeasurement* measurement) const
{
    const ZDatasheetStrings& strings = HardwareStrings();
    const int unconnected = UnconnectedPosition(this);
    // Positions count from 0 but the label from 1, so the first unconnected sensor is shown as 1.
    if (unconnected >= 0)
        return strings.InterfaceStringForTag(QStringLiteral("NoChannelID"))
            .replace(QStringLiteral("%1"), QString::number(unconnected + 1));

    // Ordinals count from 1: on a two-channel sensor ordinal 2 takes the entry at index 1, while
    // ordinals 0 and 3 fall through to the joined label.
    if (m_channels.size() > 1 && measurement && measurement->GetOrdinal() >= 1 &&
        measurement->GetOrdinal() <= m_channels.size())
        return m_channels.at(measurement->GetOrdinal() - 1)->GetLongName();
    if (m_channels.isEmpty())
        return QString();

    // The label grows by one channel per round. With a template such as "%1+%2" and channels A, B
    // and C, it goes from "A" to "A+B" to "A+B+C".
    QString label = m_channels.first()->GetLongName();
    const QString join = strings.InterfaceStringForTag(QStringLiteral("MultiChanJoin"));
    for (int i = 1; i < m_channels.size(); ++i) {
        // A template without %1 cannot take the label, so the round is skipped and the first
        // channel's name is left as the result.
        const int first = join.indexOf(QStringLiteral("%1"));
        if (first < 0)
            continue;
        // The label is joined to the text before %1, and only the text after it is searched for
        // the next placeholder. A percent sign inside a channel name already in the label is
        // therefore not mistaken for one.
        QString joined = join.left(first) + label;
        QString rest = join.mid(first + 2);
        for (int k = 0; k + 1 < rest.size(); ++k) {
            if (rest[k] == QLatin1Char('%') && rest[k + 1].isDigit()) {
                rest.replace(k, 2, m_channels.at(i)->GetLongName());
                break;
            }
        }
        label = joined + rest;
    }
    return label;
}

// Follows the same cases as the channel label. An unconnected sensor gives false, and so does a
// joined label, since it stands for several channels and has no single tag.
bool VarnicSensor::IsMeasurementTagFromQualifier(const VarnicMeasurement* measurement) const
{
    if (UnconnectedPosition(this) >= 0)
        return false;
    if (m_channels.size() > 1 && measurement && measurement->GetOrdinal() >= 1 &&
        measurement->GetOrdinal() <= m_channels.size())
        return m_channels.at(measurement->GetOrdinal() - 1)->IsTagFromQualifier();
    if (m_channels.size() == 1)
        return m_channels.first()->IsTagFromQualifier();
    return false;
}

QVector<Kestrom::ISensor*> VarnicSensor::GetLinkedSensors() const
{
    QVector<Kestrom::ISensor*> linked;
    if (!m_interface)
        return linked;
    for (VarnicSensor* sensor : m_interface->GetLinkedSensors(const_cast<VarnicSensor*>(this)))
        linked.append(sensor);
    return linked;
}

// ---- measurements ----

QVector<Kestrom::IMeasurement*> VarnicSensor::GetMeasurements() const
{
    return Filter(m_measurements, [](const VarnicMeasurement* measurement) {
        return !measurement->IsInternal() && !IsConstant(measurement);
    });
}

// Selects on the hidden flag, not the internal one, so a constant that is internal but not hidden
// is still returned.
QVector<Kestrom::IMeasurement*> VarnicSensor::GetSensorConstants() const
{
    return Filter(m_measurements, [](const VarnicMeasurement* measurement) {
        return IsConstant(measurement) && !measurement->IsHidden();
    });
}

QVector<Kestrom::IMeasurement*> VarnicSensor::GetConstantMeasurements() const
{
    return GetSensorConstants();
}

QVector<Kestrom::IMeasurement*> VarnicSensor::GetVisibleMeasurements() const
{
    return Filter(m_measurements,
                  [](const VarnicMeasurement* measurement) { return !measurement->IsInternal(); });
}

QVector<Kestrom::IMeasurement*> VarnicSensor::GetIseMeasurements() const
{
    return Filter(m_measurements,
                  [](const VarnicMeasurement* measurement) { return measurement->IsISE(); });
}

QVector<Kestrom::IMeasurement*> VarnicSensor::GetDefaultMeasurements() const
{
    return Filter(m_measurements, [](const VarnicMeasurement* measurement) {
        return measurement->IsDefaultMeas();
    });
}

QVector<Kestrom::IMeasurement*> VarnicSensor::GetPreferredMeasurements() const
{
    return Filter(m_measurements, [](const VarnicMeasurement* measurement) {
        return measurement->IsPreferredMeas();
    });
}

// Takes ownership, since clearing or removing deletes the measurement. Nothing is announced here;
// AnnounceAdded does that once the sensor is filled.
void VarnicSensor::AddMeasurement(VarnicMeasurement* measurement)
{
    measurement->SetSensor(this);
    m_measurements.append(measurement);
}

void VarnicSensor::GetExternalMeasurements(QVector<VarnicMeasurement*>& out) const
{
    out.clear();
    for (VarnicMeasurement* measurement : m_measurements) {
        if (!measurement->IsInternal())
            out.append(measurement);
    }
}

VarnicMeasurement* VarnicSensor::FindMeasurementById(int measurementId) const
{
    for (VarnicMeasurement* measurement : m_measurements) {
        if (measurement->GetMeasurementId() == measurementId)
            return measurement;
    }
    return nullptr;
}

// Type 0 is refused up front, so a search for it does not return the first measurement whose type
// happens to be 0.
VarnicMeasurement* VarnicSensor::FindMeasurementByType(int constType) const
{
    if (constType == 0)
        return nullptr;
    for (VarnicMeasurement* measurement : m_measurements) {
        if (measurement->GetConstType() == constType)
            return measurement;
    }
    return nullptr;
}

VarnicMeasurement* VarnicSensor::FindRangeSetting() const
{
    for (VarnicMeasurement* measurement : m_measurements) {
        if (measurement->IsRange())
            return measurement;
    }
    return nullptr;
}

// With keep the removals are announced but the measurements stay in the list and alive; without it
// they are deleted after the announcements.
void VarnicSensor::ClearMeasurements(bool keep)
{
    // Announced before anything is deleted, so listeners receive a pointer they can still use and
    // can let go of.
    for (VarnicMeasurement* measurement : m_measurements) {
        Kestrom::MeasurementRemovedEventArgs args(measurement, keep);
        IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementRemoved, args);
    }
    if (keep)
        return;
    // The macros go with their measurements, so this list is emptied before the deletion and holds
    // no dangling pointers.
    m_macros.clear();
    // The member list is emptied first and the deletion works on a local copy, so code reached
    // from a destructor finds an empty list instead of half-deleted entries.
    const QVector<VarnicMeasurement*> measurements = std::exchange(m_measurements, {});
    for (VarnicMeasurement* measurement : measurements)
        delete measurement;
}

void VarnicSensor::AnnounceMeasurementsChanged()
{
    for (VarnicMeasurement* measurement : m_measurements) {
        if (!measurement->IsInternal())
            RaiseMeasurementEvent(&Kestrom::IKestrom::MeasurementChanged, measurement);
    }
}

// Call this once the measurements are in place. The sensor is announced first, so listeners know
// it when its measurements arrive between the changing and changed events. Internal measurements
// are passed over.
void VarnicSensor::AnnounceAdded()
{
    IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::SensorAdded, this);
    IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::MeasurementListChanging, this);
    for (VarnicMeasurement* measurement : m_measurements) {
        if (measurement->IsInternal())
            continue;
        Kestrom::MeasurementAddedEventArgs args(measurement, false);
        IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementAdded, args);
    }
    IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::MeasurementListChanged, this);
    if (!IsDigitalAdapter() && m_id != PhotogateTimerId)
        return;
    IHardwareModelRoot* root = ModelRoot();
    // While settings load, the adapter is handed to the root for a later check instead of being
    // judged now. Outside loading it is judged at once and announced if free.
    if (root && root->IsLoadingSettings())
        root->AddAdapterToCheck(this);
    else if (IsUnoccupiedAdapter())
        IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::UnoccupiedAdapterAdded, this);
}

// The sensor owns the returned measurement. With announce false no event is raised, and telling
// listeners is left to the caller.
VarnicMeasurement* VarnicSensor::AddCustomTimer(const QString& name, bool announce)
{
    auto* measurement = new VarnicMeasurement(this);
    // Taken before the append, so with two measurements present the id is 3 and an empty name
    // becomes "Custom Timer #3".
    const int id = m_measurements.size() + 1;
    measurement->SetMeasurementId(id);
    measurement->SetMeasType(kTimerMeasType);
    measurement->SetUnitType(UnitCode::Seconds);
    measurement->SetDefaultUnit(UnitCode::Seconds);
    measurement->SetVisible(true);
    measurement->AssignName(name.isEmpty() ? QStringLiteral("Custom Timer #") + QString::number(id)
                                           : name);
    auto* macro = new VarnicMacroCustomTimer;
    macro->kind = VarnicMeasurementMacro::KindOther;
    measurement->SetMacro(macro);
    m_measurements.append(measurement);
    if (announce) {
        IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::MeasurementListChanging, this);
        Kestrom::MeasurementAddedEventArgs args(measurement, false);
        IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementAdded, args);
        IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::MeasurementListChanged, this);
    }
    OrderMacros(m_macros, m_measurements);
    return measurement;
}

// With keep the measurement is only made internal, and ShowMeasurement can bring it back. Without
// keep it is deleted, and the caller's pointer is invalid after a true return. False means it is
// not this sensor's.
bool VarnicSensor::RemoveMeasurement(VarnicMeasurement* measurement, bool keep)
{
    if (!m_measurements.contains(measurement))
        return false;
    if (keep) {
        // Hiding a measurement that is already internal still succeeds but does not announce the
        // removal a second time.
        if (!measurement->IsInternal()) {
            measurement->SetInternal(true);
            Kestrom::MeasurementRemovedEventArgs args(measurement, true);
            IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementRemoved, args);
        }
        return true;
    }
    // Sent while the measurement is still in the list and alive, so listeners can look it up;
    // deletion comes last.
    Kestrom::MeasurementRemovedEventArgs args(measurement, false);
    IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementRemoved, args);
    m_measurements.removeOne(measurement);
    // The macro goes with its measurement; the list must not keep it.
    OrderMacros(m_macros, m_measurements);
    delete measurement;
    return true;
}

// Undoes a removal with keep. True means the measurement belongs to the sensor, even if it was
// already shown and no event was needed. Bringing it back raises a change event, not an added one.
bool VarnicSensor::ShowMeasurement(VarnicMeasurement* measurement)
{
    if (!m_measurements.contains(measurement))
        return false;
    if (measurement->IsInternal()) {
        measurement->SetInternal(false);
        RaiseMeasurementEvent(&Kestrom::IKestrom::MeasurementChanged, measurement);
    }
    return true;
}

// Sets the state and picks at most one event. Enabled with visible gives a change or an added
// event, disabled with invisible gives a removal, and the two mixed cases are silent. An unknown
// id returns false and changes nothing.
bool VarnicSensor::SetMeasurementState(int measurementId, bool enabled, bool visible,
                                       bool announceChange, int removalArgument)
{
    VarnicMeasurement* measurement = FindMeasurementById(measurementId);
    if (!measurement)
        return false;
    // Must be read before the next call overwrites the flag; it decides below whether the
    // measurement newly appears.
    const bool wasInternal = measurement->IsInternal();
    measurement->SetInternal(!visible);
    measurement->SetVisible(visible);
    if (!enabled)
        measurement->SetDataSuppressed(true);
    if (measurement->IsISE())
        measurement->SetDefaultMeas(visible);

    if (enabled && visible) {
        if (announceChange) {
            RaiseMeasurementEvent(&Kestrom::IKestrom::MeasurementChanged, measurement);
        } else if (wasInternal) {
            Kestrom::MeasurementAddedEventArgs args(measurement, true);
            IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementAdded, args);
        }
    } else if (!enabled && !visible) {
        Kestrom::MeasurementRemovedEventArgs args(measurement, removalArgument != 0);
        IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementRemoved, args);
    }
    return true;
}

// The new range is applied to the measurements before the event goes out, so listeners find them
// up to date. A null or non-range setting skips that step but is still announced.
void VarnicSensor::OnRangeSettingChanged(VarnicMeasurement* setting)
{
    if (setting && setting->IsRange()) {
        const int index = setting->GetRangeSettingIndex();
        for (VarnicMeasurement* measurement : m_measurements)
            measurement->ApplyRangeSetting(setting, index);
    }
    Kestrom::SensorConstantEventArgs args(this, setting);
    IHardwareModelRoot::Announce(&Kestrom::IKestrom::SensorConstantChanged, args);
}

// Does not stop at the first match: the index goes to each select macro of the sensor. False means
// the sensor has none.
bool VarnicSensor::SelectMacroInput(int index)
{
    bool found = false;
    for (VarnicMeasurement* measurement : m_measurements) {
        if (auto* select = dynamic_cast<VarnicMacroSelect*>(measurement->GetMacro())) {
            select->SelectInput(index);
            found = true;
        }
    }
    return found;
}

// Counts only measurements whose macro has raw data. In a list of raw, computed, raw the last has
// index 1, not 2. A measurement without raw data, or one not in the list, gives -1.
int VarnicSensor::IndexOfRawMeasurement(const VarnicMeasurement* measurement) const
{
    int index = 0;
    for (const VarnicMeasurement* candidate : m_measurements) {
        const VarnicMeasurementMacro* macro = candidate->GetMacro();
        if (!macro || !macro->HasRawData())
            continue;
        if (candidate == measurement)
            return index;
        ++index;
    }
    return -1;
}

// Uses the same test as ApplyFactoryCalibrations, so this is the number of records that function
// can place.
int VarnicSensor::CountFactoryCalibrated() const
{
    int count = 0;
    for (const VarnicMeasurement* measurement : m_measurements) {
        auto* cal = dynamic_cast<const VarnicMacroSimpleCal*>(measurement->GetMacro());
        if (cal && cal->factory)
            ++count;
    }
    return count;
}

// The records lie one after another, four values each, and go to the factory calibrations in list
// order; the array must hold count times 4 values. Too many records give false, yet those already
// placed stay. With too few, the remaining calibrations keep their values and the result is true.
bool VarnicSensor::ApplyFactoryCalibrations(int count, const double* records)
{
    int used = 0;
    for (VarnicMeasurement* measurement : m_measurements) {
        if (used >= count || !records)
            break;
        auto* cal = dynamic_cast<VarnicMacroSimpleCal*>(measurement->GetMacro());
        if (!cal || !cal->factory)
            continue;
        // The second factory calibration has used equal to 1 and so reads entries 4 to 7.
        for (int i = 0; i < 4; ++i)
            cal->params[std::size_t(i)] = records[used * 4 + i];
        ++used;
    }
    return used == count;
}

bool VarnicSensor::HasSignChangeableMeasurement() const
{
    for (const VarnicMeasurement* measurement : m_measurements) {
        if (measurement->GetMacro() && measurement->GetMacro()->canChangeSign)
            return true;
    }
    return false;
}

// Macros that cannot change sign are left alone, so calling this on a sensor without such a macro
// has no effect.
void VarnicSensor::SetChangeSign(bool changeSign)
{
    for (VarnicMeasurement* measurement : m_measurements) {
        if (VarnicMeasurementMacro* macro = measurement->GetMacro(); macro && macro->canChangeSign)
            macro->changeSign = changeSign;
    }
}

// One macro with a changed sign is enough for true; the others need not agree.
bool VarnicSensor::IsSignChanged() const
{
    for (const VarnicMeasurement* measurement : m_measurements) {
        if (measurement->GetMacro() && measurement->GetMacro()->changeSign)
            return true;
    }
    return false;
}
