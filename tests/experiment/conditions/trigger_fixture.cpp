// The trigger tests' road and stand-ins.
#include "tests/experiment/conditions/trigger_fixture.h"

#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_set.h"
#include "experiment/common/experiment_control_events.h"
#include "experiment/conditions/trigger_manager.h"
#include "experiment/settings/managed_settings.h"

namespace TriggerTest {

DetailBundle::~DetailBundle()
{
    // Raised in the destructor's body, while the inputs and the face still exist, so a listener
    // can still use them.
    Destroying.Raise(*this);
}

ZDataInput* DetailBundle::GetInputAt(int input) const
{
    // The range check comes before the cast, so a negative index answers null just as one past the
    // end does.
    return input >= 0 && input < GetInputCount() ? inputs[static_cast<std::size_t>(input)].get()
                                                 : nullptr;
}

ZDataInput& DetailBundle::AddInput(ZData::IDataSource* source, const QUuid& dataSetId)
{
    // The inputs are held by pointer, so the returned reference stays valid when a later call
    // makes the vector grow.
    inputs.push_back(std::make_unique<ZDataInput>(nullptr));
    if (source)
        inputs.back()->SetSource(source, dataSetId, false);
    return *inputs.back();
}

void DetailBundle::ResetAlignment(double newPeriod)
{
    // The period is stored before the event goes out, so a listener that asks GetReferencePeriod
    // gets the value named in the arguments.
    period = newPeriod;
    ZAlignmentResetEventArgs args;
    args.ReferencePeriod = newPeriod;
    AlignmentReset.Raise(*this, args);
}

LevelTrigger::LevelTrigger(ZData::IRepository& repository, double level)
    : ZCondition(repository, QUuid()), m_level(level)
{
}

bool RecordingFrameMode::SetCondition(int value)
{
    calls.append(QStringLiteral("SetCondition(%1)").arg(value));
    condition = value;
    return true;
}

bool RecordingFrameMode::SetSource(Kestrom::IMeasurement* value)
{
    calls.append(QStringLiteral("SetSource"));
    source = value;
    return true;
}

bool RecordingFrameMode::SetSingleShot(bool value)
{
    calls.append(QStringLiteral("SetSingleShot(%1)").arg(value ? "true" : "false"));
    singleShot = value;
    return true;
}

bool RecordingFrameMode::SetLevel(double value)
{
    // The call is logged even when it is refused, and a refused level leaves the old one in place.
    calls.append(QStringLiteral("SetLevel(%1)").arg(value));
    if (acceptLevel)
        level = value;
    return acceptLevel;
}

bool RecordingFrameMode::SetTimes(double pre, double post)
{
    calls.append(QStringLiteral("SetTimes(%1, %2)").arg(pre).arg(post));
    // Both times change together or not at all, again after the call has been logged.
    if (!acceptTimes)
        return false;
    preTime = pre;
    postTime = post;
    return true;
}

ZSensorMeasurement* TriggerRoad::Source() const
{
    return dynamic_cast<ZSensorMeasurement*>(
        ZDataRepository::ToDataMeasurement(repository->FindSensorMeasurement(hardware.uuid)));
}

void TriggerRoad::UseSettings(quint32 id)
{
    if (!control->GetSettings(id))
        control->CreateSettings(id, false);
    control->SetActiveSettings(id);
    // A set that is not an IManagedSettings is activated without being told of the sensor.
    if (auto* settings =
            dynamic_cast<ExperimentControls::IManagedSettings*>(control->GetSettings(id)))
        settings->OnSensorAdded(hardware.sensor);
}

Conditions::ZTriggerManager* TriggerRoad::CreateManager(int kind)
{
    // Null from the start, so a control that makes nothing, or something other than a
    // ZTriggerManager, ends in a null answer.
    Conditions::ICondition* made = nullptr;
    control->CreateTriggerManager(made, kind);
    return dynamic_cast<Conditions::ZTriggerManager*>(made);
}

ZData::IDataBundle* TriggerRoad::MeasurementBundle()
{
    ZData::IDataBundle* bundle = repository->CreateDataBundle1D(nullptr);
    bundle->SetInputToken(0,
                          ZDataToken(Source()->GetEUID(), QUuid(), Source()->GetSourceType(), -1));
    return bundle;
}

void TriggerRoad::RaiseRunNotice(
    ExperimentControls::IExperimentControl::ControlEvent<ExperimentControls::ZRunEventArgs>& event,
    int run)
{
    ExperimentControls::ZRunEventArgs args(run);
    // Only the notice goes out; no recording is started or ended here, so the run number is the
    // caller's to choose.
    event.Raise(*control, args);
}

ZDataSet* TriggerRoad::RecordRun()
{
    // Set 1 is activated only when it is created here. If it exists already, the caller must have
    // it active, because the data set is looked up under set 1 whichever set is active.
    if (!control->GetSettings(1)) {
        control->CreateSettings(1, false);
        control->SetActiveSettings(1);
    }
    ZNumberedObjectID run;
    if (!control->StartRecording(run))
        return nullptr;
    return Source()->FindDataSet(1, run.Number());
}

void TriggerRoad::Stream(double from, const std::vector<double>& values)
{
    std::vector<Kestrom::DataPoint> points;
    // Times are counted from the start, not summed up: three values from 1.5 get 1.5, 2.0 and 2.5,
    // and a call that follows on starts at 3.0.
    for (std::size_t i = 0; i < values.size(); ++i)
        points.push_back({from + 0.5 * static_cast<double>(i), values[i]});
    hardware.Stream(points);
}

std::vector<double> TriggerRoad::Values(const ZDataAdapter& input)
{
    std::vector<double> values;
    for (quint32 i = 0; i < input.GetCount(); ++i) {
        ZDataValue value;
        input.GetValue(i, value);
        values.push_back(value.ToDouble());
    }
    return values;
}

std::vector<qint32> TriggerRoad::Chain(const ZDataInput& input)
{
    std::vector<qint32> types;
    for (const ZDataAdapter* at = input.GetChainEnd(true); at; at = at->GetDownstream())
        types.push_back(at->GetAdapterType());
    return types;
}

IBundleDetail* TriggerRoad::Lookup(const ZData::IDataBundle* bundle) const
{
    for (DetailBundle* detail : bundles) {
        // The match is by address. The list holds plain pointers, so a test must take an entry out
        // before its bundle ends.
        if (&detail->face == bundle)
            return detail;
    }
    return nullptr;
}

} // namespace TriggerTest
