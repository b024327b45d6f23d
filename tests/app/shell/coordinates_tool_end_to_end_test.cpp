// The coordinates tool on the spectrum of a real recording: the main window with the simulated
// spectrometer records hydrogen, a coordinates tool is made on the main graph's plot area and its
// marker dragged through the view onto the H-alpha line, where the program's own nearest-point
// search snaps it; the drag is undone and redone, and the saved tool finds its renderer again.
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/coordinates_tool.h"
#include "graph/tools/smart_tool_line.h"
#include "tests/app/shell/recorded_run_fixture.h"
#include "tests/support/graph/scene_events.h"
#include "tests/support/wait.h"

#include <QDomDocument>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ShellTest;

namespace {

class CoordinatesToolEndToEnd : public RecordedRunFixture {
protected:
    ~CoordinatesToolEndToEnd() override
    {
        delete tool.data();
        delete restored.data();
    }

    void MouseOnMarker(QGraphicsScene*, QEvent::Type type, const QPointF& at, const QPointF& last,
                       Qt::MouseButtons buttons)
    {
        TestSupport::SendParentMouse(tool->Marker(), type, at, last, buttons);
    }

    QPointer<ZCoordinatesTool> tool;
    QPointer<ZCoordinatesTool> restored;
};

TEST_F(CoordinatesToolEndToEnd, TheMarkerSnapsOntoTheHydrogenAlphaLine)
{
    ASSERT_TRUE(RecordHydrogen());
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
    // The marker stands on the point it snapped to: the one nearest the drop on the line's
    // peak, which the spectrum's smoothing may make a neighbour of its brightest point.
    const ZCoordinatesToolLayout after = tool->CurrentLayout();
    const QPointF snapped(renderer->GetXAxis()->ValueToPixel(tool->Point().x()),
                          renderer->GetYAxis()->ValueToPixel(tool->Point().y()));
    EXPECT_LE((after.marker.center() - snapped).manhattanLength(), 2.0);
    EXPECT_LE((snapped - target).manhattanLength(), (to - target).manhattanLength());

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
