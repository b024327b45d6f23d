// The page tools' tests: a controller of a new experiment with a fake spectrometer whose
// settings keep what they are told, reached by the tools as the application's controller.
#pragma once

#include "app/pages/tools/page_tool_owner.h"
#include "hardware/root/interface_factory.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QVariant>

namespace ControllerTest {

// Settings that list, in order, which value each call set.
class OrderedSettings : public FakeSpectrometerSettings {
public:
    bool SetIntegrationTime(int microseconds) override;
    bool SetScansToAverage(int value) override;
    bool SetBoxcarWidth(int value) override;
    bool SetBandwidth(double value) override;
    bool SetWavelengthOffset(double value) override;
    QStringList calls;
};

class ToolsFixture : public ControllerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A run named "Run <number>" with its measurement type and run kind stored, as a recording
    // leaves it.
    void AddTypedRun(ZData::ZRunNumber run, int measType, int runKind);
    void SetParameter(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter,
                      const QVariant& value);

    FakeSpectrometer device{QStringLiteral("Tools")};
    OrderedSettings settings;
};

// A panel stand-in that names its selected run.
class FixedRunOwner : public IPageToolOwner {
public:
    bool GetSelectedRun(ZData::ZRunNumber& selected) override
    {
        selected = run;
        return run != 0;
    }
    ZData::ZRunNumber run = 0;
};

// A controller of a new experiment with the simulated spectrometer connected, for runs that are
// really recorded.
class RecordedToolsFixture : public ControllerFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace ControllerTest
