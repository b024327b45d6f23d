// The pages' tests: the controller's setting (hardware root, repository and experiment control
// with a simulated spectrometer) with the real page manager in place of the fake pages, wired to
// the controller as the main window wires them.
#pragma once

#include "app/pages/page_manager.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QDomDocument>
#include <QDomElement>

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
    // A page element holding a "RunLegend" of the measurement whose runs are all selected.
    static QDomElement PageWithLegend(QDomDocument& dom, const QUuid& measurement,
                                      const QList<QUuid>& runs, int activeIndex, bool comparison);

    std::unique_ptr<SpectrometerPageManager> manager;
};

} // namespace ControllerTest
