// The road the graph-tool tests of the main window share: the program with the simulated
// spectrometer records one hydrogen spectrum on the "Analyze Light" page, and the run's
// renderer on the main graph is found once it shows the whole spectrum, with its brightest
// point (the H-alpha line).
#pragma once

#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "backends/oo_interface.h"
#include "data/bundles/data_bundle.h"
#include "foundation/undo/undo_stack.h"
#include "graph/tools/smart_tool_box.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/graph/scene_events.h"
#include "tests/support/wait.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QGraphicsScene>

#include <gtest/gtest.h>

namespace ShellTest {

// The program's own subsystems; the USB host is put back afterwards.
class RecordedRunSubsystems : public ProgramSubsystems {
public:
    RecordedRunSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~RecordedRunSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

class RecordedRunFixture : public ShellFixture {
protected:
    RecordedRunFixture() : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "spectrometer");
        SetShellSubsystems(&program);
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    }
    ~RecordedRunFixture() override
    {
        ZUndoStack::Shutdown();
        core.Shutdown();
        SetShellSubsystems(&subsystems);
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
    }

    SpectrometerView* LightView() const
    {
        auto* page = qobject_cast<SpectrometerPage*>(
            core.GetMainWindow()->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
        return page ? page->View() : nullptr;
    }

    // Starts the program, records one spectrum and finds its renderer, its points and the
    // brightest of them.
    ::testing::AssertionResult RecordHydrogen()
    {
        if (core.Start() != 0)
            return ::testing::AssertionFailure() << "the program did not start";
        SpectrometerController* controller = core.GetController();
        core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
        if (!TestSupport::WaitUntil([&] { return controller->RecordAction()->isEnabled(); }))
            return ::testing::AssertionFailure() << "recording never became possible";
        spectrometer = dynamic_cast<OOInterface*>(controller->GetSpectrometer());
        view = LightView();
        if (!spectrometer || !view)
            return ::testing::AssertionFailure() << "no spectrometer or no page view";
        controller->RecordAction()->toggle();
        if (!controller->IsRecording() ||
            !TestSupport::WaitUntil([&] { return !view->RunLegend()->Items().isEmpty(); }))
            return ::testing::AssertionFailure() << "no run was recorded";
        controller->RecordAction()->toggle();
        if (controller->IsRecording())
            return ::testing::AssertionFailure() << "recording did not stop";
        int firstPixel = 0;
        int lastPixel = 0;
        spectrometer->PixelWindow(firstPixel, lastPixel);
        graph = view->MainGraph();
        const bool shown = TestSupport::WaitUntil([&] {
            renderer = graph->FindRunRenderer(view->RunLegend()->Items().first().dataSetId);
            return renderer && renderer->isVisible() && renderer->GetBundle() &&
                   renderer->GetBundle()->GetCount() == lastPixel - firstPixel + 1;
        });
        points = shown ? dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle()) : nullptr;
        if (!points)
            return ::testing::AssertionFailure() << "the run's spectrum is not drawn";
        peakY = -1e300;
        for (int i = 0; i < points->GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (points->GetPoint(i, x, y) == 0 && y.IsValid() && y.ToDouble() > peakY) {
                peak = i;
                peakX = x.ToDouble();
                peakY = y.ToDouble();
            }
        }
        return ::testing::AssertionSuccess();
    }

    RecordedRunSubsystems program;
    SpectrometerAppCore core;
    OOInterface* spectrometer = nullptr;
    SpectrometerView* view = nullptr;
    SpectrometerLineGraph* graph = nullptr;
    SpectrometerTwoDimensionDataRender* renderer = nullptr;
    ZData::IDataBundle2D* points = nullptr;
    int peak = -1;
    double peakX = 0.0;
    double peakY = 0.0;

private:
    QByteArray m_previousDevices;
};

} // namespace ShellTest
