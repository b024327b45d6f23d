// The experiment control of the tests.
#include "tests/experiment/control/control_fixture.h"

namespace ControlTest {

QString ErrorLine(const QString& name, const QString& unit, int line)
{
    return QStringLiteral("Experiment control error: %1 in %2, line %3").arg(name, unit).arg(line);
}

ZNumberedObjectID RunOf(int number)
{
    return ZNumberedObjectID(QStringLiteral("Run"), number);
}

ControlFixture::ControlFixture()
{
    ZNumberedObjectID::ClearNumbering();
    // Installed before the control is made, and shut down after it is gone, so the factory is
    // there for the control's whole life.
    Namespaces::ZNamespaceFactory::Install(std::make_unique<RunNamingFactory>());
    control = std::make_unique<ZExperimentControl>(Links());
    control->Start();
    // The recorders come after Start, so they hold no state change raised while starting.
    changing = std::make_unique<StateRecorder>(control->StateChanging);
    changed = std::make_unique<StateRecorder>(control->StateChanged);
}

ControlFixture::~ControlFixture()
{
    // The recorders were made on events of the control and must go before it does.
    changing.reset();
    changed.reset();
    control.reset();
    Namespaces::ZNamespaceFactory::Shutdown();
}

ExperimentControls::ZExperimentControlLinks ControlFixture::Links()
{
    // The links are plain pointers to members of the fixture, which the destructor keeps valid by
    // ending the control first.
    ExperimentControls::ZExperimentControlLinks links;
    links.hardware = &root;
    links.repository = &repository;
    links.runControl = &runControl;
    links.parameters = &parameters;
    links.settings = &hooks;
    links.awake = &awake;
    links.triggers = &triggers;
    return links;
}

TestSettings& ControlFixture::AddActiveSettings(quint32 id)
{
    // The cast is unchecked: it relies on the settings hooks making TestSettings objects.
    auto* settings = static_cast<TestSettings*>(control->CreateSettings(id, false));
    control->SetActiveSettings(id);
    return *settings;
}

TestSettings& ControlFixture::PrepareRecording(quint32 id)
{
    root.AddSensor(100, QStringLiteral("Voltage"));
    return AddActiveSettings(id);
}

int ControlFixture::Record()
{
    ZNumberedObjectID run;
    // A refused start is reported as 0, so tests can compare one number.
    return control->StartRecording(run) ? run.Number() : 0;
}

} // namespace ControlTest
