// The experiment control on the real road.
#include "tests/experiment/control/road_fixture.h"

#include "data/bundles/bundle_classes.h"
#include "foundation/namespace_factory.h"
#include "tests/support/data/test_units.h"

namespace ControlTest {

RoadFixture::RoadFixture()
{
    TestUnits::Install();
    RegisterDataBundleClasses();
    ZDataRepository::Initialize();
    repository = ZDataRepository::Instance();
    repository->BindHardwareRoot(&root);
    ZNumberedObjectID::ClearNumbering();
    Namespaces::ZNamespaceFactory::Install(std::make_unique<RunNamingFactory>());

    TestSensor& sensor = root.AddSensor(100, QStringLiteral("Voltage"));
    hardware.sensor = &sensor;
    hardware.name = QStringLiteral("Potential");
    hardware.unitType = 512;
    hardware.defaultUnit = 512;
    hardware.samplePeriod = 0.5;
    sensor.measurements.append(&hardware);
    Kestrom::MeasurementAddedEventArgs added(&hardware, false);
    root.MeasurementAdded.Raise(root, added);
    root.onStart = [this] { hardware.Start(root); };
    root.onStop = [this] { hardware.Stop(root); };

    ExperimentControls::ZExperimentControlLinks links;
    links.hardware = &root;
    links.repository = repository;
    links.runControl = ZDataRepository::RunControl();
    links.parameters = ZDataRepository::ParameterControl();
    links.settings = &factory;
    links.awake = &awake;
    links.triggers = &triggers;
    control = std::make_unique<ZExperimentControl>(links);
    control->Start();
}

RoadFixture::~RoadFixture()
{
    control->StopCollection();
    control.reset();
    // The sources hold the stand-in hardware: they go first.
    ZDataRepository::Shutdown();
    UnregisterDataBundleClasses();
    Namespaces::ZNamespaceFactory::Shutdown();
}

} // namespace ControlTest
