// The coordinates tool on the spectrum of a real recording: the main window with the simulated
// spectrometer records hydrogen, a coordinates tool is made on the main graph's plot area and its
// marker dragged through the view onto the H-alpha line, where the program's own nearest-point
// search snaps it; the drag is undone and redone, and the saved tool finds its renderer again.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_view.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/spectrometer_page.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "backends/oo_interface.h"
#include "data/bundles/data_bundle.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/coordinates_tool.h"
#include "graph/tools/smart_tool_line.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QDomDocument>
#include <QGraphicsSceneMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ShellTest;

namespace {

class ToolSubsystems : public ProgramSubsystems {
public:
    ToolSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~ToolSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

class CoordinatesToolEndToEnd : public ShellFixture {
protected:
    CoordinatesToolEndToEnd() : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "spectrometer");
        SetShellSubsystems(&program);
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    }
    ~CoordinatesToolEndToEnd() override
    {
        ZUndoStack::Shutdown();
        delete tool.data();
        delete restored.data();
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

    // A mouse event on the marker at a point of the data area, positions mapped with the marker
    // where it stands at that moment, sent through the view's scene.
    void MouseOnMarker(QGraphicsScene* scene, QEvent::Type type, const QPointF& at,
                       const QPointF& last, Qt::MouseButtons buttons)
    {
        ZSmartToolBox* marker = tool->Marker();
        QGraphicsSceneMouseEvent event(type);
        event.setPos(marker->mapFromParent(at));
        event.setLastPos(marker->mapFromParent(last));
        event.setScenePos(marker->parentItem()->mapToScene(at));
        event.setLastScenePos(marker->parentItem()->mapToScene(last));
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(buttons);
        scene->sendEvent(marker, &event);
    }

    ToolSubsystems program;
    SpectrometerAppCore core;
    QPointer<ZCoordinatesTool> tool;
    QPointer<ZCoordinatesTool> restored;

private:
    QByteArray m_previousDevices;
};

TEST_F(CoordinatesToolEndToEnd, TheMarkerSnapsOntoTheHydrogenAlphaLine)
{
    ASSERT_EQ(core.Start(), 0);
    MainWindow* window = core.GetMainWindow();
    SpectrometerController* controller = core.GetController();
    window->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->RecordAction()->isEnabled(); }));
    auto* spectrometer = dynamic_cast<OOInterface*>(controller->GetSpectrometer());
    ASSERT_NE(spectrometer, nullptr);
    SpectrometerView* view = LightView();
    ASSERT_NE(view, nullptr);

    controller->RecordAction()->toggle();
    ASSERT_TRUE(controller->IsRecording());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !view->RunLegend()->Items().isEmpty(); }));
    controller->RecordAction()->toggle();
    ASSERT_FALSE(controller->IsRecording());
    int firstPixel = 0;
    int lastPixel = 0;
    spectrometer->PixelWindow(firstPixel, lastPixel);
    SpectrometerLineGraph* graph = view->MainGraph();
    SpectrometerTwoDimensionDataRender* renderer = nullptr;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        renderer = graph->FindRunRenderer(view->RunLegend()->Items().first().dataSetId);
        return renderer && renderer->isVisible() && renderer->GetBundle() &&
               renderer->GetBundle()->GetCount() == lastPixel - firstPixel + 1;
    }));

    // The brightest point of the spectrum, where it stands on the screen.
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
    ASSERT_NE(points, nullptr);
    int peak = 0;
    double peakY = -1e300;
    double peakX = 0;
    for (int i = 0; i < points->GetCount(); ++i) {
        ZDataValue x;
        ZDataValue y;
        if (points->GetPoint(i, x, y) == 0 && y.IsValid() && y.ToDouble() > peakY) {
            peak = i;
            peakY = y.ToDouble();
            peakX = x.ToDouble();
        }
    }
    ASSERT_NEAR(peakX, 656.28, 1.0);

    ZPlotArea* plotArea = graph->GetPlotArea();
    tool = new ZCoordinatesTool(plotArea->GetDataArea(), plotArea, nullptr, 0);
    // The program keeps no undo history of its own; the drag's step is taken here.
    ZUndoStack::Initialize(true);
    const QPointF target(renderer->GetXAxis()->ValueToPixel(peakX),
                         renderer->GetYAxis()->ValueToPixel(peakY));
    QGraphicsScene* scene = plotArea->scene();
    ASSERT_NE(scene, nullptr);
    const QPointF from = tool->Marker()->geometry().center();
    const QPointF to = target + QPointF(4, 3);
    MouseOnMarker(scene, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
    MouseOnMarker(scene, QEvent::GraphicsSceneMouseMove, (from + to) / 2, from, Qt::LeftButton);
    MouseOnMarker(scene, QEvent::GraphicsSceneMouseMove, to, (from + to) / 2, Qt::LeftButton);
    // The search runs on the bundle's worker; its answer associates the tool with the run.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tool->IsAssociatedWithData(); }));
    const ZCoordinatesToolLayout before = tool->PressLayout();
    MouseOnMarker(scene, QEvent::GraphicsSceneMouseRelease, to, to, Qt::NoButton);
    EXPECT_EQ(ZUndoStack::Instance()->Index(), 1);

    EXPECT_NEAR(tool->Point().x(), 656.28, 1.0);
    EXPECT_NEAR(tool->Annotation()->GetBoxCenterInUnits().x(), 656.28, 1.0);
    EXPECT_EQ(tool->GetDataToken(), renderer->GetDataToken());
    const ZCoordinatesToolLayout after = tool->CurrentLayout();
    EXPECT_LE((after.marker.center() - target).manhattanLength(), 2.0);

    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(tool->CurrentLayout().marker, before.marker);
    EXPECT_EQ(tool->CurrentLayout().readOut, before.readOut);
    EXPECT_EQ(tool->CurrentLayout().lineBoxPoint, before.lineBoxPoint);
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(tool->CurrentLayout().marker, after.marker);
    EXPECT_EQ(tool->CurrentLayout().readOut, after.readOut);
    EXPECT_EQ(tool->CurrentLayout().lineAnchorPoint, after.lineAnchorPoint);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Tool"));
    document.appendChild(element);
    tool->Save(element);
    restored = new ZCoordinatesTool(plotArea->GetDataArea(), plotArea, nullptr, 1);
    restored->Restore(element);
    EXPECT_EQ(restored->RendererId(), renderer->GetUniqueId());
    EXPECT_EQ(restored->Bundle(), renderer->GetBundle());
    EXPECT_EQ(restored->PointIndex(), tool->PointIndex());
    EXPECT_EQ(restored->Annotation()->BoxAxis(), renderer->GetYAxis());
    EXPECT_NEAR(restored->Point().x(), 656.28, 1.0);
    EXPECT_EQ(restored->Marker()->geometry().center(), after.marker.center());
    EXPECT_LE(std::abs(tool->PointIndex() - peak), 2);
}

} // namespace
