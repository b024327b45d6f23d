// The base condition: settings, bundles and their sensors, and the saved attributes.
#include "experiment/conditions/condition.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/repository_interface.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/common/rate_steps.h"
#include "experiment/common/settings_xml.h"
#include "foundation/data_source_types.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDomElement>

#include <algorithm>
#include <limits>

namespace Conditions {

namespace Error = ExperimentControlError;

namespace {

// Holds a condition's settings, reports changes through ConditionChanged, and ties the condition
// to data bundles, whose input sensors it collects, and to one data source known by its id. When
// that source is deleted, the condition puts a snapshot of some settings into a recovery listener,
// clears the id and goes inactive. If the deletion is undone, the listener calls
// RestoreDataSource, which puts the snapshot back and destroys the listener. Listeners form a
// stack, and the handover between them relies on the top one being the one that listens. Save and
// Load share this table of names.
constexpr SettingsXml::NameTable BehaviorNames = {{ConditionBehavior::None, "None"},
                                                  {ConditionBehavior::Immediate, "Immediate"},
                                                  {ConditionBehavior::PositiveEdge, "PositiveEdge"},
                                                  {ConditionBehavior::NegativeEdge, "NegativeEdge"},
                                                  {ConditionBehavior::IsAbove, "IsAbove"},
                                                  {ConditionBehavior::IsBelow, "IsBelow"},
                                                  {ConditionBehavior::Equals, "Equals"}};

// The parameter is a copy, so the conversion leaves the caller's length in its own unit.
double InSeconds(ZDuration length)
{
    length.ConvertToUnit(UnitCode::Seconds);
    return length.ToDouble();
}

// A length expressed in seconds; one without a time unit keeps its number.
ZDuration AsSeconds(const ZDuration& length)
{
    ZDuration seconds = length;
    // A failed conversion means there is no time unit to convert from, so the number is kept and
    // labelled as seconds: a bare 2 becomes 2 s.
    if (!seconds.ConvertToUnit(UnitCode::Seconds))
        seconds.SetUnits(UnitCode::Seconds);
    return seconds;
}

bool IsMeasurementSource(const ZData::IDataSource& source)
{
    return IsMeasurementSourceType(source.GetSourceType());
}

} // namespace

// ---- recovery listener ----

ZRecoverableConditionDataSourceListener::ZRecoverableConditionDataSourceListener(
    ZData::IRepository& repository)
    : m_repository(repository)
{
}

// The listener keeps the source's id and no pointer, so unsubscribing here goes through a lookup
// in the repository.
ZRecoverableConditionDataSourceListener::~ZRecoverableConditionDataSourceListener()
{
    if (m_listening)
        StopListening();
}

void ZRecoverableConditionDataSourceListener::Snapshot(const ICondition* condition)
{
    // Without a condition the snapshot returns to the same defaults the fields start with.
    if (!condition) {
        m_behavior = ConditionBehavior::IsAbove;
        m_threshold = 0.0;
        m_keepPreData = false;
        m_preDataLength = 0.0;
        return;
    }
    m_behavior = condition->GetBehavior();
    // The number alone is kept; RestoreDataSource rebuilds the threshold with unit 0.
    m_threshold = condition->GetThreshold().ToDouble();
    m_keepPreData = condition->GetKeepPreData();
    // Stored in seconds because RestoreDataSource turns the number back into a length in seconds.
    m_preDataLength = InSeconds(condition->GetDataLengths().preDataLength);
}

// The deleted sources must be searched too, since a source whose deletion can still be undone is
// the usual one to wait for. Null means the repository knows the id in neither place.
ZData::IDataSource* ZRecoverableConditionDataSourceListener::FindSource() const
{
    if (ZData::IDataSource* live = m_repository.FindDataSource(m_source))
        return live;
    return m_repository.FindDeletedDataSource(m_source);
}

// Does not record the source's id: SetSourceId must have been called with the same source, because
// both handlers ignore events whose id differs from m_source.
void ZRecoverableConditionDataSourceListener::Listen(ZData::IDataSource* source)
{
    if (!source)
        return;
    source->DataSourceDeleted.AddDelegate(
        this, &ZRecoverableConditionDataSourceListener::OnSourceDeleted);
    source->DataSourceUndeleted.AddDelegate(
        this, &ZRecoverableConditionDataSourceListener::OnSourceUndeleted);
    m_listening = true;
}

void ZRecoverableConditionDataSourceListener::StartListening()
{
    Listen(FindSource());
}

void ZRecoverableConditionDataSourceListener::StopListening()
{
    if (ZData::IDataSource* source = FindSource())
        Unsubscribe(*source);
}

void ZRecoverableConditionDataSourceListener::SetListening(bool listening)
{
    // The early return keeps the delegates from being added a second time.
    if (listening == m_listening)
        return;
    if (listening)
        StartListening();
    else
        StopListening();
}

void ZRecoverableConditionDataSourceListener::Unsubscribe(ZData::IDataSource& source)
{
    source.DataSourceDeleted.RemoveDelegate(
        this, &ZRecoverableConditionDataSourceListener::OnSourceDeleted);
    source.DataSourceUndeleted.RemoveDelegate(
        this, &ZRecoverableConditionDataSourceListener::OnSourceUndeleted);
    m_listening = false;
}

void ZRecoverableConditionDataSourceListener::OnSourceDeleted(
    ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args)
{
    // Only the end of the source object itself ends the wait; a deletion that can be undone is
    // what the listener waits out.
    if (!source || source->GetEUID() != m_source || args.undoable)
        return;
    // The event's pointer is used directly, so no lookup is needed for a source that is going
    // away. The listener object itself stays on its owner's stack.
    Unsubscribe(*source);
    m_source = QUuid();
}

void ZRecoverableConditionDataSourceListener::OnSourceUndeleted(
    ZData::IDataSource* source, ZData::ZDataSourceUndeletedEventArgs&)
{
    if (!source || source->GetEUID() != m_source || !m_owner)
        return;
    // The owner deletes this listener: nothing of it is touched after the call.
    m_owner->RestoreDataSource(m_source, m_behavior, m_threshold, m_keepPreData, m_preDataLength);
}

// ---- condition ----

ZCondition::ZCondition(ZData::IRepository& repository, const QUuid& dataSource)
    : m_repository(repository), m_dataSource(dataSource),
      m_samplingRate(ExperimentControls::UnsetRate())
{
}

// The subscriptions to the bundles end with the handler host, which also copes with a bundle
// that went first.
ZCondition::~ZCondition()
{
    m_extraBundles.clear();
    // Destroying a listener that still listens makes it look up its source, so the repository must
    // outlive the condition.
    m_listeners.clear();
}

// The base has no paused state: Pause and Resume change nothing and say so with Ignored.
int ZCondition::Pause()
{
    return Error::Ignored;
}

int ZCondition::Resume()
{
    return Error::Ignored;
}

int ZCondition::SetActive(bool active)
{
    if (active != m_active) {
        m_active = active;
        NotifyChanged();
    }
    return Error::Ok;
}

int ZCondition::SetOneShot(bool oneShot)
{
    if (oneShot != m_oneShot) {
        m_oneShot = oneShot;
        NotifyChanged();
    }
    return Error::Ok;
}

int ZCondition::SetBurstMode(int mode)
{
    if (mode != m_burstMode) {
        m_burstMode = mode;
        // Bundles bound now get the mode before the event goes out, so handlers see condition and
        // bundles agree. Bundles bound later receive it in FollowBundle.
        for (ZData::IDataBundle* bundle : GetBundles())
            bundle->SetBurstMode(mode);
        NotifyChanged();
    }
    return Error::Ok;
}

int ZCondition::SetThreshold(const ZPhysicalQuantity& threshold)
{
    // The casts choose the comparison of plain values, which ignores units: setting 5 in another
    // unit over a 5 returns here and the old unit stays.
    if (static_cast<const ZDataValue&>(threshold) == static_cast<const ZDataValue&>(m_threshold))
        return Error::Ok;
    m_threshold = threshold;
    NotifyChanged();
    return Error::Ok;
}

int ZCondition::SetOffset(const ZPhysicalQuantity& offset)
{
    if (static_cast<const ZDataValue&>(offset) == static_cast<const ZDataValue&>(m_offset))
        return Error::Ok;
    m_offset = offset;
    NotifyChanged();
    return Error::Ok;
}

int ZCondition::SetBehavior(int behavior)
{
    if (behavior != m_behavior) {
        m_behavior = behavior;
        NotifyChanged();
    }
    return Error::Ok;
}

// Unlike the neighbouring setters this one neither compares nor raises ConditionChanged.
int ZCondition::SetSamplingRate(const SamplingRate& rate)
{
    m_samplingRate = rate;
    return Error::Ok;
}

// The base accepts every value; a real test is left to derived classes.
bool ZCondition::Test(const ZDataValue&)
{
    return true;
}

int ZCondition::SetKeepPreData(bool keep)
{
    if (keep != m_keepPreData) {
        m_keepPreData = keep;
        NotifyChanged();
    }
    return Error::Ok;
}

int ZCondition::SetDataLengths(const ConditionDataLengths& lengths)
{
    // Lengths are compared in seconds, so replacing 1 s by 1000 ms is no change and the stored
    // length keeps its unit.
    const auto same = [](const ZDuration& a, const ZDuration& b) {
        return FuzzyCompare(InSeconds(a), InSeconds(b), ExperimentControls::RateTolerance) == 0;
    };
    if (same(lengths.preDataLength, m_lengths.preDataLength) &&
        same(lengths.postDataLength, m_lengths.postDataLength))
        return Error::Ok;
    m_lengths = lengths;
    NotifyChanged();
    return Error::Ok;
}

// Raises the event and nothing more: neither the active flag nor the one-shot flag is consulted or
// changed here.
void ZCondition::OnTriggered(double value)
{
    ZConditionTriggeredEventArgs args{ZDataValue(value)};
    ConditionTriggered.Raise(*this, args);
}

void ZCondition::NotifyChanged()
{
    ZConditionEventArgs args;
    ConditionChanged.Raise(*this, args);
}

// An empty hook for derived classes. FollowSource attaches it to the source, and the base leaves
// the threshold unit as it was when the source was set.
void ZCondition::OnSourceUnitChanged(ZData::IDataSource*, ZData::ZUnitChangedEventArgs&) {}

// ---- bundles and sensors ----

int ZCondition::FindInputMeasurement(ZData::IDataBundle* bundle, int inputIndex,
                                     Kestrom::IMeasurement*& measurement) const
{
    // Cleared before any test, so every failing path leaves the caller with null.
    measurement = nullptr;
    if (!bundle)
        return Error::Ignored;
    ZData::IDataSource* source = bundle->GetInputSource(inputIndex);
    if (!source || source->GetEUID().isNull())
        return Error::InvalidParameterValue;
    ZData::ISensorMeasurement* sensorMeasurement =
        m_repository.FindSensorMeasurement(source->GetEUID());
    if (!sensorMeasurement)
        return Error::InvalidParameterValue;
    // A sensor measurement without a hardware measurement behind it is told apart from a wrong
    // input: NotSupported instead of InvalidParameterValue.
    measurement = sensorMeasurement->GetHardwareMeasurement();
    return measurement ? Error::Ok : Error::NotSupported;
}

int ZCondition::FindInputSensor(ZData::IDataBundle* bundle, int inputIndex,
                                Kestrom::ISensor*& sensor) const
{
    // The sensor is null whenever the code is not Ok, so callers here test the pointer and drop
    // the code.
    sensor = nullptr;
    Kestrom::IMeasurement* measurement = nullptr;
    const int code = FindInputMeasurement(bundle, inputIndex, measurement);
    if (code == Error::Ok)
        sensor = measurement->GetSensor();
    return code;
}

bool ZCondition::IsCalculatedInput(ZData::IDataBundle* bundle, int inputIndex) const
{
    ZData::IDataSource* source = bundle ? bundle->GetInputSource(inputIndex) : nullptr;
    return source && source->GetSourceType() == DataSourceType::DataCalculation;
}

// A bound bundle collects its points the way the condition's burst mode asks.
void ZCondition::FollowBundle(ZData::IDataBundle* bundle)
{
    bundle->DataBundleDeleted.AddDelegate(this, &ZCondition::OnBundleDeleted);
    bundle->SetBurstMode(m_burstMode);
}

// Ends the subscription only; the bundle keeps the burst mode it was given.
void ZCondition::LeaveBundle(ZData::IDataBundle* bundle)
{
    bundle->DataBundleDeleted.RemoveDelegate(this, &ZCondition::OnBundleDeleted);
}

void ZCondition::ForgetExtraBundles()
{
    // The map must still be full here, since the bundles to unsubscribe from are read out of it.
    for (const auto& entry : m_extraBundles)
        LeaveBundle(entry.first);
    m_extraBundles.clear();
}

int ZCondition::SetBundle(ZData::IDataBundle* bundle, int inputIndex)
{
    // The same bundle with another input index is a real change and goes on.
    if (bundle == m_mainBundle && inputIndex == m_inputIndex)
        return Error::Ignored;
    Kestrom::ISensor* sensor = nullptr;
    FindInputSensor(bundle, inputIndex, sensor);
    // A bundle qualifies through a sensor on the chosen input or a calculation on input 1. A null
    // bundle ends here as well, so this call cannot unbind the main bundle.
    if (!sensor && (!bundle || !IsCalculatedInput(bundle, 1)))
        return Error::Ignored;
    if (m_mainBundle && m_mainBundle != bundle)
        LeaveBundle(m_mainBundle);
    m_mainBundle = bundle;
    FollowBundle(bundle);
    m_inputIndex = inputIndex;
    // Reads the main bundle and input index, so it must follow their assignment; it comes before
    // the event so that handlers find the new sensors.
    UpdateSourceSensors();
    NotifyChanged();
    return Error::Ok;
}

int ZCondition::AddBundle(ZData::IDataBundle* bundle)
{
    if (!bundle || m_extraBundles.count(bundle) != 0)
        return Error::Ignored;
    Kestrom::ISensor* sensor = nullptr;
    // Extra bundles carry no input index of their own: input 1 is the one that counts, here and in
    // UpdateSourceSensors.
    FindInputSensor(bundle, 1, sensor);
    if (!sensor && !IsCalculatedInput(bundle, 1))
        return Error::Ignored;
    // Key and value are the same pointer, so the map serves as a set.
    m_extraBundles[bundle] = bundle;
    FollowBundle(bundle);
    UpdateSourceSensors();
    NotifyChanged();
    return Error::Ok;
}

int ZCondition::RemoveBundle(ZData::IDataBundle* bundle)
{
    // Looks in the extra bundles alone; the main bundle cannot be removed through this call.
    if (!bundle || m_extraBundles.erase(bundle) == 0)
        return Error::Ignored;
    LeaveBundle(bundle);
    UpdateSourceSensors();
    NotifyChanged();
    return Error::Ok;
}

QList<ZData::IDataBundle*> ZCondition::GetBundles() const
{
    QList<ZData::IDataBundle*> bundles;
    if (m_mainBundle)
        bundles.append(m_mainBundle);
    // Extra bundles follow the main one in the map's pointer order, not in the order they were
    // added.
    for (const auto& entry : m_extraBundles)
        bundles.append(entry.second);
    return bundles;
}

int ZCondition::GetBundle(ZData::IDataBundle*& bundle, int& inputIndex) const
{
    bundle = m_mainBundle;
    inputIndex = m_inputIndex;
    return Error::Ok;
}

// Drops the condition's pointer to a bundle that is going away. The sensor list is not rebuilt and
// no ConditionChanged is raised.
void ZCondition::OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs&)
{
    LeaveBundle(&bundle);
    if (&bundle == m_mainBundle)
        m_mainBundle = nullptr;
    else
        m_extraBundles.erase(&bundle);
}

// Null is skipped, which lets callers pass on a failed lookup, and a sensor already listed keeps
// its first position.
void ZCondition::AddSensor(Kestrom::ISensor* sensor)
{
    if (sensor &&
        std::find(m_sourceSensors.begin(), m_sourceSensors.end(), sensor) == m_sourceSensors.end())
        m_sourceSensors.push_back(sensor);
}

// Rebuilds the list from nothing: the main bundle's chosen input, then its input 0, then input 1
// of each extra bundle. If the first two come from one sensor, the list holds it once.
void ZCondition::UpdateSourceSensors()
{
    // The inputs of calculated measurements are not descended into: no calculation offers them.
    m_sourceSensors.clear();
    Kestrom::ISensor* sensor = nullptr;
    if (m_mainBundle) {
        FindInputSensor(m_mainBundle, m_inputIndex, sensor);
        AddSensor(sensor);
        FindInputSensor(m_mainBundle, 0, sensor);
        AddSensor(sensor);
    }
    for (const auto& entry : m_extraBundles) {
        FindInputSensor(entry.first, 1, sensor);
        AddSensor(sensor);
    }
}

void ZCondition::CopyFrom(const ICondition& other)
{
    m_lengths = other.GetDataLengths();
    m_active = other.GetActive();
    m_oneShot = other.GetOneShot();
    m_threshold = other.GetThreshold();
    m_burstMode = other.GetBurstMode();
    m_offset = other.GetOffset();
    m_behavior = other.GetBehavior();
    m_dataSource = other.GetDataSource();
    m_samplingRate = other.GetSamplingRate();
    m_keepPreData = other.GetKeepPreData();

    // Bundles are not copied through the interface, so another kind of ICondition passes on its
    // settings alone. Copying a condition onto itself ends here too, before its own bundles would
    // be released.
    const auto* source = dynamic_cast<const ZCondition*>(&other);
    if (!source || source == this)
        return;
    m_mainBundle = source->m_mainBundle;
    if (m_mainBundle)
        FollowBundle(m_mainBundle);
    for (const auto& entry : m_extraBundles) {
        LeaveBundle(entry.first);
        entry.first->SetBurstMode(m_burstMode);
    }
    m_extraBundles = source->m_extraBundles;
    for (const auto& entry : m_extraBundles)
        FollowBundle(entry.first);
}

double SecondsOf(const ZDuration& length)
{
    return InSeconds(length);
}

// ---- data source ----

void ZCondition::FollowSource(ZData::IDataSource& source)
{
    source.DataSourceDeleted.AddDelegate(this, &ZCondition::OnDataSourceDeleted);
    source.UnitChanged.AddDelegate(this, &ZCondition::OnSourceUnitChanged);
}

void ZCondition::LeaveSource(ZData::IDataSource& source)
{
    source.DataSourceDeleted.RemoveDelegate(this, &ZCondition::OnDataSourceDeleted);
    source.UnitChanged.RemoveDelegate(this, &ZCondition::OnSourceUnitChanged);
}

int ZCondition::SetDataSource(const QUuid& id)
{
    // Copied because m_dataSource is overwritten before the old source is released.
    const QUuid old = m_dataSource;
    if (!id.isNull()) {
        ZData::IDataSource* source = m_repository.FindDataSource(id);
        // Both refusals come before any member changes, so a failed call leaves the previous
        // binding intact.
        if (!source)
            return Error::ItemDoesNotExist;
        if (!IsMeasurementSource(*source))
            return Error::InvalidParameterValue;
        FollowSource(*source);
        m_thresholdUnit = source->GetUnit();
    } else {
        // A null id unbinds the condition, and the threshold then has no source unit to take.
        m_thresholdUnit = 0;
    }
    m_dataSource = id;
    NotifyChanged();
    // When the same id is set again, leaving the old source would remove the delegates just added,
    // hence the second test. An old source that is no longer live is not found and needs no
    // release.
    if (!old.isNull() && old != id) {
        if (ZData::IDataSource* previous = m_repository.FindDataSource(old))
            LeaveSource(*previous);
    }
    return Error::Ok;
}

void ZCondition::OnDataSourceDeleted(ZData::IDataSource* source,
                                     ZData::ZDataSourceDeletedEventArgs&)
{
    if (!source)
        return;
    if (source->GetEUID() == m_dataSource) {
        auto listener = std::make_unique<ZRecoverableConditionDataSourceListener>(m_repository);
        // Must run before the id is cleared and the condition deactivated below, while the
        // settings are still those in force at the deletion.
        listener->Snapshot(this);
        listener->SetOwner(this);
        listener->SetSourceId(source->GetEUID());
        listener->Listen(source);
        // Silences the previous top before the new listener covers it. Say source A is deleted,
        // the condition is bound to B, and B is deleted: only B's listener waits, and undoing B's
        // deletion pops it and wakes A's.
        if (!m_listeners.empty() && m_listeners.back()->IsListening())
            m_listeners.back()->StopListening();
        m_listeners.push_back(std::move(listener));
    }
    m_dataSource = QUuid();
    // The id is already null here, so handlers of this event see a condition without a source. An
    // already inactive condition raises nothing.
    SetActive(false);
    source->DataSourceDeleted.RemoveDelegate(this, &ZCondition::OnDataSourceDeleted);
}

void ZCondition::RestoreDataSource(const QUuid& id, int behavior, double threshold,
                                   bool keepPreData, double preDataLength)
{
    // When the listener calls, id refers to its own m_source, which pop_back destroys. The lookup
    // therefore comes first, and id must not be read after the pop; the id is taken from the
    // source below.
    ZData::IDataSource* source = m_repository.FindDataSource(id);
    if (!m_listeners.empty())
        m_listeners.pop_back();
    // The listener of the earlier deletion is on top now and takes up its wait again, even if the
    // source looked up above was not found.
    if (!m_listeners.empty() && !m_listeners.back()->IsListening())
        m_listeners.back()->StartListening();
    if (!source)
        return;
    m_dataSource = source->GetEUID();
    // The snapshot has no active flag, so the restored condition is switched on whatever its state
    // was.
    SetActive(true);
    m_behavior = behavior;
    m_threshold = ZPhysicalQuantity(threshold, 0);
    m_keepPreData = keepPreData;
    m_lengths.preDataLength = ZDuration(preDataLength, UnitCode::Seconds);
    // SetActive may already have raised the event before the behaviour, threshold and lengths were
    // back; this one reports the complete set.
    NotifyChanged();
    // OnDataSourceDeleted removed this delegate, so it has to be added again for the next deletion
    // to be noticed.
    source->DataSourceDeleted.AddDelegate(this, &ZCondition::OnDataSourceDeleted);
}

void ZCondition::OnDataSourceAppeared(ZData::IRepository& repository,
                                      ZData::ZDataSourceEventArgs& args)
{
    // Other sources may be added first; the subscription made in Load stays until the awaited id
    // turns up.
    if (!args.source || args.source->GetEUID() != m_dataSource)
        return;
    args.source->DataSourceDeleted.AddDelegate(this, &ZCondition::OnDataSourceDeleted);
    repository.SourceAddedEvent.RemoveDelegate(this, &ZCondition::OnDataSourceAppeared);
}

// ---- saved form ----

void ZCondition::Save(QDomElement& element) const
{
    using namespace SettingsXml;
    // Load reads the numbers as seconds, so the unit has to be settled before writing: 500 ms is
    // saved as "0.5". The member is mutable so that this const method can convert it.
    m_lengths.preDataLength = AsSeconds(m_lengths.preDataLength);
    m_lengths.postDataLength = AsSeconds(m_lengths.postDataLength);
    element.setAttribute(QStringLiteral("Active"), FlagText(m_active));
    element.setAttribute(QStringLiteral("KeepPreData"), FlagText(m_keepPreData));
    element.setAttribute(QStringLiteral("PreDataLength"),
                         NumberText(m_lengths.preDataLength.ToDouble()));
    element.setAttribute(QStringLiteral("PostDataLength"),
                         NumberText(m_lengths.postDataLength.ToDouble()));
    element.setAttribute(QStringLiteral("OneShot"), FlagText(m_oneShot));
    // Threshold and offset are written without their unit, and Load gives both unit 0.
    element.setAttribute(QStringLiteral("Threshold"), NumberText(m_threshold.ToDouble()));
    element.setAttribute(QStringLiteral("Offset"), NumberText(m_offset.ToDouble()));
    element.setAttribute(QStringLiteral("Behavior"), NameOf(BehaviorNames, m_behavior));
    element.setAttribute(QStringLiteral("DataSource"), m_dataSource.toString());
}

void ZCondition::Load(const QDomElement& element)
{
    using namespace SettingsXml;
    if (element.isNull())
        return;
    // A missing or empty attribute leaves the member at its current value instead of resetting it.
    const auto read = [&element](const char* name, auto apply) {
        const QString text = element.attribute(QLatin1String(name));
        if (!text.isEmpty())
            apply(text);
    };
    read("Active", [this](const QString& text) { m_active = ReadFlag(text); });
    read("KeepPreData", [this](const QString& text) { m_keepPreData = ReadFlag(text); });
    read("PreDataLength", [this](const QString& text) {
        m_lengths.preDataLength = ZDuration(text.toDouble(), UnitCode::Seconds);
    });
    read("PostDataLength", [this](const QString& text) {
        m_lengths.postDataLength = ZDuration(text.toDouble(), UnitCode::Seconds);
    });
    read("OneShot", [this](const QString& text) { m_oneShot = ReadFlag(text); });
    read("Threshold",
         [this](const QString& text) { m_threshold = ZPhysicalQuantity(text.toDouble(), 0); });
    read("Offset",
         [this](const QString& text) { m_offset = ZPhysicalQuantity(text.toDouble(), 0); });
    read("Behavior", [this](const QString& text) {
        // Text that is no known name is read as the number itself, so "3" gives 3; text that is
        // neither gives 0.
        if (!ValueOf(BehaviorNames, text, m_behavior))
            m_behavior = text.toInt();
    });
    read("DataSource", [this](const QString& text) {
        m_dataSource = QUuid(text);
        // Text that is no valid id also becomes the null id, and then there is nothing to follow.
        if (m_dataSource.isNull())
            return;
        ZData::IDataSource* source = m_repository.FindDataSource(m_dataSource);
        // The source may be added after the condition is loaded, so the id is kept and
        // OnDataSourceAppeared subscribes once it arrives. A source that is present but is no
        // measurement keeps its id here without a subscription.
        if (!source)
            m_repository.SourceAddedEvent.AddDelegate(this, &ZCondition::OnDataSourceAppeared);
        else if (IsMeasurementSource(*source))
            source->DataSourceDeleted.AddDelegate(this, &ZCondition::OnDataSourceDeleted);
    });
}

} // namespace Conditions
