// The pages' tests: the controller's setting (hardware root, repository and experiment control
// with a simulated spectrometer) with the real page manager in place of the fake pages, wired to
// the controller as the main window wires them.
#pragma once

#include "app/pages/page_manager.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <memory>

class SpectrometerPage;
class SpectrometerLineGraph;
class SpectrometerRunLegend;
class SpectrometerView;

namespace ControllerTest {

class PagesFixture : public ControllerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    SpectrometerPage* LightPage() const;
    SpectrometerView* LightView() const;
    SpectrometerRunLegend* LightLegend() const;
    SpectrometerLineGraph* LightGraph() const;
    // Connects the simulated spectrometer and shows "Analyze Light".
    void ConnectOnLightPage();

    std::unique_ptr<SpectrometerPageManager> manager;
};

} // namespace ControllerTest
