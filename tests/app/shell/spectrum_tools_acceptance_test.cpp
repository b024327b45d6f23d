// The spectrum graph tools in the real main window with the simulated spectrometer: a recorded
// hydrogen spectrum on "Analyze Light", the coordinates tool from the display tool bar dragged
// onto the H-alpha line and stepped with its arrows, the hydrogen reference lines, the monitor
// following a recording, the quick-calc button of the "Time" graph, and the tools and the
// reference lines back after saving and opening the experiment.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_quick_calc_button.h"
#include "app/pages/display_tools.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/tab_page.h"
#include "app/shell/spectrometer_document_manager.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/recorded_run_fixture.h"
#include "tests/support/graph/scene_events.h"

#include <QPainter>

#include <cmath>

using namespace ShellTest;

namespace {

class SpectrumToolsAcceptance : public RecordedRunFixture {
protected:
    SpecCoordinatesTool* NewestCoordinatesTool() const
    {
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        for (int i = tools.size() - 1; i >= 0; --i) {
            auto* tool = qobject_cast<SpecCoordinatesTool*>(tools.at(i));
            if (tool && !tool->IsMonitorTool())
                return tool;
        }
        return nullptr;
    }
    static void MouseOnMarker(SpecCoordinatesTool* tool, QEvent::Type type, const QPointF& at,
                              const QPointF& last, Qt::MouseButtons buttons)
    {
        TestSupport::SendParentMouse(tool->Marker(), type, at, last, buttons);
    }
    // The index of the recorded point whose wavelength lies nearest to nm.
    int NearestPixel(double nm) const
    {
        int best = -1;
        double distance = 1e300;
        for (int i = 0; i < points->GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (points->GetPoint(i, x, y) == 0 && std::fabs(x.ToDouble() - nm) < distance) {
                distance = std::fabs(x.ToDouble() - nm);
                best = i;
            }
        }
        return best;
    }
    // The overlay painted alone; the column of a wavelength in it.
    static QImage PaintOverlay(SpecMultiValueRenderer* overlay)
    {
        QImage image(overlay->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        overlay->paint(&painter, nullptr, nullptr);
        return image;
    }
    static int ColumnOf(SpecMultiValueRenderer* overlay, double nm)
    {
        return int(overlay->size().width() * (nm - overlay->MinimumX()) /
                   (overlay->MaximumX() - overlay->MinimumX()));
    }
};

TEST_F(SpectrumToolsAcceptance, HydrogenToolsLinesMonitorAndQuickCalcSurviveSavingAndOpening)
{
    ASSERT_TRUE(RecordHydrogen());
    MainWindow* window = core.GetMainWindow();
    SpectrometerDisplayTools* tools = window->DisplayTools();
    SpectrometerController* controller = core.GetController();

    // The monitor follows the newest point of the next recording.
    tools->MonitorButton()->click();
    SpecCoordinatesTool* monitor = graph->MonitorTool();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->IsMonitorVisible());
    controller->RecordAction()->toggle();
    ASSERT_TRUE(controller->IsRecording());
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return monitor->IsAssociatedWithData() && monitor->Bundle() &&
               monitor->PointIndex() == monitor->Bundle()->GetCount() - 1 &&
               monitor->PointIndex() > 0;
    }));
    controller->RecordAction()->toggle();
    ASSERT_FALSE(controller->IsRecording());

    // The newest run's spectrum, drawn in full, is the one the tools work on now.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        renderer = graph->CurrentRunRenderer();
        return renderer && renderer->isVisible() && renderer->GetBundle() &&
               renderer->GetBundle()->GetCount() == monitor->Bundle()->GetCount();
    }));
    points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
    ASSERT_NE(points, nullptr);

    // The coordinates tool from the display tool bar, its marker dragged next to H-alpha.
    tools->CoordinatesButton()->click();
    SpecCoordinatesTool* tool = NewestCoordinatesTool();
    ASSERT_NE(tool, nullptr);
    const double alpha = 656.28;
    const int alphaPixel = NearestPixel(alpha);
    ZDataValue px;
    ZDataValue py;
    ASSERT_EQ(points->GetPoint(alphaPixel, px, py), 0);
    const QPointF target(renderer->GetXAxis()->ValueToPixel(px.ToDouble()),
                         renderer->GetYAxis()->ValueToPixel(py.ToDouble()));
    const QPointF from = tool->Marker()->geometry().center();
    const QPointF to = target + QPointF(3, 2);
    MouseOnMarker(tool, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
    MouseOnMarker(tool, QEvent::GraphicsSceneMouseMove, (from + to) / 2, from, Qt::LeftButton);
    MouseOnMarker(tool, QEvent::GraphicsSceneMouseMove, to, (from + to) / 2, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tool->IsAssociatedWithData(); }));
    MouseOnMarker(tool, QEvent::GraphicsSceneMouseRelease, to, to, Qt::NoButton);
    EXPECT_LE(std::abs(tool->PointIndex() - alphaPixel), 1);
    tool->SlotIndependentValueEntered(alpha);
    EXPECT_EQ(tool->PointIndex(), alphaPixel);
    EXPECT_NEAR(tool->Point().x(), alpha, 1.0);
    tool->SlotRightArrowPressed();
    EXPECT_EQ(tool->PointIndex(), alphaPixel + 1);
    tool->SlotLeftArrowPressed();
    tool->SlotLeftArrowPressed();
    EXPECT_EQ(tool->PointIndex(), alphaPixel - 1);
    tool->SlotRightArrowPressed();
    EXPECT_EQ(tool->PointIndex(), alphaPixel);

    // Hydrogen's reference lines, the next entry after none on the display tool bar: the
    // 656.279 nm stick reaches the top of the data area.
    tools->ReferenceSpectra()->SlotSelectNext();
    SpecMultiValueRenderer* overlay = graph->GetPlotArea()->GetOverlayRenderer();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_GT(overlay->PairCount(), 1);
    const QImage lines = PaintOverlay(overlay);
    const int column = ColumnOf(overlay, 656.279);
    const QColor top = lines.pixelColor(std::min(column, lines.width() - 1), 2);
    EXPECT_NE(top, QColor(Qt::white)) << column;
    // Between two hydrogen lines nothing is drawn.
    const int gap = ColumnOf(overlay, 560.0);
    EXPECT_EQ(lines.pixelColor(gap, lines.height() - 3), QColor(Qt::white));

    // Time: the graph's quick-calc button turns its axis to ln x. Without a solution run the
    // page first warns that there is nothing to analyse.
    prompts.AnswerAlways(PromptRequest::PageWarning, 0);
    window->MainTools()->PageButton(SpectrometerTypes::TimePage)->click();
    auto* time = dynamic_cast<SpectrometerTabPage*>(
        window->PageManager()->GetTabPage(SpectrometerTypes::TimePage, 0));
    ASSERT_NE(time, nullptr);
    SpectrometerLineGraph* timeGraph = time->View()->MainGraph();
    ASSERT_NE(timeGraph, nullptr);
    SpectrometerQuickCalcButtonWidget* button = timeGraph->QuickCalcButton();
    ASSERT_NE(button, nullptr);
    const QPointF centre = button->rect().center();
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    press.setPos(centre);
    button->scene()->sendEvent(button, &press);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setButton(Qt::LeftButton);
    release.setPos(centre);
    button->scene()->sendEvent(button, &release);
    auto* axis = dynamic_cast<SpectrometerLinearAxis*>(timeGraph->DependentAxis());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetQuickCalcType(), SpectrometerLinearAxis::NaturalLog);

    // Saved and opened again: the tools and the reference lines come back.
    window->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    const QString path = folder.FilePath(QStringLiteral("tools.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return core.GetController()->IsConnected(); }));
    ASSERT_TRUE(core.OpenDocument(path));
    core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    view = LightView();
    ASSERT_NE(view, nullptr);
    graph = view->MainGraph();
    int coordinates = 0;
    bool monitorBack = false;
    for (ZGraphTool* saved : graph->ToolList()) {
        if (auto* reopened = qobject_cast<SpecCoordinatesTool*>(saved)) {
            ++coordinates;
            monitorBack = monitorBack || reopened->IsMonitorTool();
        }
    }
    EXPECT_EQ(coordinates, 2);
    EXPECT_TRUE(monitorBack);
    EXPECT_EQ(graph->MonitorTool() != nullptr, true);
    EXPECT_FALSE(graph->ReferenceSpectrumToken().EUID().isNull());
    SpecMultiValueRenderer* back = graph->GetPlotArea()->GetOverlayRenderer();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
}

} // namespace
