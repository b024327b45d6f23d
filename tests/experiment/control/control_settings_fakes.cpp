// The settings stand-ins of the experiment control's tests.
#include "tests/experiment/control/control_settings_fakes.h"

#include "foundation/physical_quantity.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDomElement>

#include <limits>

namespace ControlTest {

void TestCondition::Arm()
{
    if (!active)
        return;
    armed = true;
    ++arms;
}

void TestCondition::Disarm()
{
    if (!active)
        return;
    armed = false;
    active = false;
}

void TestCondition::TakeSettingsOf(const TestCondition& other)
{
    valid = other.valid;
    active = other.active;
    threshold = other.threshold;
    offset = other.offset;
    dataSource = other.dataSource;
    keepPreData = other.keepPreData;
    lengths = other.lengths;
}

void TestCondition::Fire(double time)
{
    // As a start or stop condition does: the first passing sample disarms it, then it fires.
    Disarm();
    Conditions::ZConditionTriggeredEventArgs args{ZDataValue(time)};
    ConditionTriggered.Raise(*this, args);
}

void TestSettings::SetToolMode(int mode)
{
    toolMode = mode;
    told.append(QStringLiteral("SetToolMode %1").arg(mode));
}

double TestSettings::GetPlaybackPosition(quint32 run) const
{
    return positions.value(run, std::numeric_limits<double>::infinity());
}

void TestSettings::CopyFrom(ExperimentControls::IManagedSettings& source)
{
    auto& other = static_cast<TestSettings&>(source);
    ++copies;
    recordingMode = other.recordingMode;
    commonRate = other.commonRate;
    usesCommonRate = other.usesCommonRate;
    playbackRun = other.playbackRun;
    sensorSettings.Clear();
    for (auto it = other.sensorSettings.Records().cbegin();
         it != other.sensorSettings.Records().cend(); ++it)
        AddRecord(it.key(), it.value()->GetSamplingRate());
    start.TakeSettingsOf(other.start);
    stop.TakeSettingsOf(other.stop);
}

void TestSettings::UnsubscribeAllSensorSettings()
{
    ++sensorSettingsDropped;
    sensorSettings.Clear();
}

void TestSettings::OnHardwareChanged1(Kestrom::ISensor* sensor)
{
    told.append(QStringLiteral("OnHardwareChanged1 ") + (sensor ? sensor->GetName() : QString()));
}

void TestSettings::OnHardwareChanged3(Kestrom::ISensor* sensor)
{
    told.append(QStringLiteral("OnHardwareChanged3 ") + (sensor ? sensor->GetName() : QString()));
}

void TestSettings::OnSensorAdded(Kestrom::ISensor* sensor)
{
    told.append(QStringLiteral("OnSensorAdded ") + sensor->GetName());
}

void TestSettings::OnSensorRemoved(Kestrom::ISensor* sensor)
{
    told.append(QStringLiteral("OnSensorRemoved ") + sensor->GetName());
}

void TestSettings::OnSensorRestored(Kestrom::ISensor* sensor)
{
    told.append(QStringLiteral("OnSensorRestored ") + sensor->GetName());
}

void TestSettings::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("Tag"), tag);
}

void TestSettings::Load(const QDomElement& element)
{
    tag = element.attribute(QStringLiteral("Tag")).toInt();
}

QString TestSettings::Describe() const
{
    return QStringLiteral("Settings %1").arg(id);
}

void TestSettings::AddRecord(const QUuid& sensor, const SamplingRate& rate)
{
    sensorSettings.Insert(sensor, new TestSensorSettings(rate));
}

std::unique_ptr<ExperimentControls::IManagedSettings> TestSettingsHooks::CreateSettings(quint32 id)
{
    ++setsMade;
    return std::make_unique<TestSettings>(id);
}

std::unique_ptr<ExperimentControls::IManagedSettings> TestSettingsHooks::CreateWorkingSettings()
{
    auto settings = std::make_unique<TestSettings>(0);
    working = settings.get();
    return settings;
}

void TestSettingsHooks::InitStandardRates()
{
    ++rateInitialisations;
    standardRates = {SamplingRate(2.0, 260),   SamplingRate(1.0, 260),  SamplingRate(30.0, 259),
                     SamplingRate(1.0, 259),   SamplingRate(10.0, 256), SamplingRate(1.0, 7936),
                     SamplingRate(10.0, 7936), SamplingRate(1.0, 7937), SamplingRate(10.0, 7937)};
}

} // namespace ControlTest
