// The settings sets' tests.
#include "tests/experiment/settings/settings_fixture.h"

#include "foundation/namespace_factory.h"

namespace SettingsTest {

SettingsFixture::SettingsFixture()
{
    ZNumberedObjectID::ClearNumbering();
    Namespaces::ZNamespaceFactory::Install(std::make_unique<ControlTest::RunNamingFactory>());
    runControl.replay = &replay;
    root.frameMode = &triggerState;
    ExperimentControls::ZExperimentControlLinks links;
    links.hardware = &root;
    links.repository = &repository;
    links.runControl = &runControl;
    links.parameters = &parameters;
    links.settings = &factory;
    links.awake = &awake;
    links.triggers = &triggers;
    control = std::make_unique<ZExperimentControl>(links);
    control->Start();
}

// The control is destroyed by hand because members outlive the destructor's body. Without the
// reset, the namespace factory would be shut down while the control still existed.
SettingsFixture::~SettingsFixture()
{
    control.reset();
    Namespaces::ZNamespaceFactory::Shutdown();
}

ZExperimentSettings& SettingsFixture::Create(quint32 id, bool copyFromActive)
{
    return *dynamic_cast<ZExperimentSettings*>(control->CreateSettings(id, copyFromActive));
}

ZExperimentSettings& SettingsFixture::CreateActive(quint32 id)
{
    ZExperimentSettings& settings = Create(id);
    control->SetActiveSettings(id);
    return settings;
}

// The id must belong to a set that already exists.
ZExperimentSettings& SettingsFixture::Settings(quint32 id)
{
    return *dynamic_cast<ZExperimentSettings*>(control->GetSettings(id));
}

ZExperimentSettings& SettingsFixture::DefaultSettings()
{
    // A reference cast, so settings of another type would throw std::bad_cast here.
    return dynamic_cast<ZExperimentSettings&>(factory.GetDefaultSettings());
}

TestSensor& SettingsFixture::PlugSensor(const QString& name, double defaultPeriod, double fastest,
                                        double slowest)
{
    // The periods are filled in before SensorAdded is raised, so whoever handles the event already
    // sees the final limits.
    TestSensor& sensor = root.AddSensor(100, name);
    sensor.defaultPeriod = defaultPeriod;
    sensor.fastestPeriod = fastest;
    sensor.fastestBurstPeriod = fastest;
    sensor.slowestPeriod = slowest;
    root.RaiseSensorEvent(root.SensorAdded, &sensor);
    return sensor;
}

// The sensor leaves the list before the event is raised. The object stays alive, so the same
// reference can be passed to ReplugSensor.
void SettingsFixture::UnplugSensor(TestSensor& sensor)
{
    root.sensors.removeAll(&sensor);
    root.RaiseSensorEvent(root.SensorRemoved, &sensor);
}

// Raises SensorAttached, not the SensorAdded of a first plugging, for the same sensor object.
void SettingsFixture::ReplugSensor(TestSensor& sensor)
{
    root.sensors.append(&sensor);
    root.RaiseSensorEvent(root.SensorAttached, &sensor);
}

void SettingsFixture::RecordRuns(int count)
{
    for (int i = 0; i < count; ++i) {
        ZNumberedObjectID run;
        // A failed assertion leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(control->StartRecording(run));
        // The run is marked as having data before collection stops, so the mark is already there
        // when the control ends the run.
        runControl.withData.insert(run.Number());
        control->StopCollection();
    }
}

// Gives null when the set's record is missing or of another type, so callers should check before
// using it.
ZSensorSettings* SettingsFixture::RecordOf(ZExperimentSettings& settings, const TestSensor& sensor)
{
    return dynamic_cast<ZSensorSettings*>(
        settings.GetSensorSettingsCollection().Find(sensor.GetUuid()));
}

} // namespace SettingsTest
