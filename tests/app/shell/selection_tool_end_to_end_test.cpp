// The range selection tool on the spectrum of a real recording: the main window with the
// simulated spectrometer records hydrogen, a selection tool is made on the main graph's plot area
// and bound to the run's renderer, its box is dragged and then resized by its bottom-right handle
// over the H-alpha line, and the run's bundle reports exactly the points inside both ranges as
// selected once the selection thread answered; undoing and redoing the box drag move the
// selection with the box.
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/box_control_point.h"
#include "graph/tools/graph_selection_tool.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/recorded_run_fixture.h"
#include "tests/support/wait.h"

#include <QGraphicsSceneMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

using namespace ShellTest;

namespace {

class SelectionToolEndToEnd : public RecordedRunFixture {
protected:
    ~SelectionToolEndToEnd() override { delete tool.data(); }

    // A left-button mouse event on an item at a point of the data area, sent through the scene.
    void Mouse(QGraphicsItem* item, QEvent::Type type, const QPointF& at, const QPointF& last)
    {
        QGraphicsWidget* area = plotArea->GetDataArea();
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(area->mapToScene(at));
        event.setLastScenePos(area->mapToScene(last));
        event.setPos(item->mapFromItem(area, at));
        event.setLastPos(item->mapFromItem(area, last));
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton
                                                                   : Qt::LeftButton);
        area->scene()->sendEvent(item, &event);
    }

    // Presses the item at from, moves it in two steps to to and lets go.
    void Drag(QGraphicsItem* item, const QPointF& from, const QPointF& to)
    {
        const QPointF middle = (from + to) / 2;
        Mouse(item, QEvent::GraphicsSceneMousePress, from, from);
        Mouse(item, QEvent::GraphicsSceneMouseMove, middle, from);
        Mouse(item, QEvent::GraphicsSceneMouseMove, to, middle);
        Mouse(item, QEvent::GraphicsSceneMouseRelease, to, to);
    }

    // Whether each point of the run lies inside both of the tool's ranges.
    std::vector<bool> InsideBothRanges() const
    {
        ZDataValue x0;
        ZDataValue x1;
        ZDataValue y0;
        ZDataValue y1;
        tool->Definition().independentSelection.GetOrderedValueRange(x0, x1);
        tool->Definition().dependentSelection.GetOrderedValueRange(y0, y1);
        std::vector<bool> inside(size_t(points->GetCount()), false);
        for (int i = 0; i < points->GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (points->GetPoint(i, x, y) != 0 || !x.IsValid() || !y.IsValid())
                continue;
            inside[size_t(i)] = x.ToDouble() >= x0.ToDouble() && x.ToDouble() <= x1.ToDouble() &&
                                y.ToDouble() >= y0.ToDouble() && y.ToDouble() <= y1.ToDouble();
        }
        return inside;
    }

    // What the bundle reports selected: by its query and by the bit of each point read.
    std::vector<bool> ReportedSelected(bool byQuery) const
    {
        std::vector<bool> selected(size_t(points->GetCount()), false);
        for (int i = 0; i < points->GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            selected[size_t(i)] =
                byQuery ? points->IsPointSelected(i, 1)
                        : points->GetPoint(i, x, y) == 0 && (y.header & ZDataValue::SelectedFlag);
        }
        return selected;
    }

    // Waits for the selection thread's answer to reach the bundle; the expected points must be
    // selected both ways, and nothing else.
    ::testing::AssertionResult SelectionReachesTheBundle()
    {
        const std::vector<bool> expected = InsideBothRanges();
        const bool reached = TestSupport::WaitUntil([&] {
            return ReportedSelected(true) == expected && ReportedSelected(false) == expected;
        });
        if (reached)
            return ::testing::AssertionSuccess();
        int wanted = 0;
        int queried = 0;
        int flagged = 0;
        const std::vector<bool> byQuery = ReportedSelected(true);
        const std::vector<bool> byBit = ReportedSelected(false);
        for (size_t i = 0; i < expected.size(); ++i) {
            wanted += expected[i];
            queried += byQuery[i];
            flagged += byBit[i];
        }
        return ::testing::AssertionFailure()
               << wanted << " points inside both ranges; the bundle reports " << queried
               << " selected by its query and " << flagged << " by their bit";
    }

    QPointer<ZGraphSelectionTool> tool;
    ZPlotArea* plotArea = nullptr;
};

TEST_F(SelectionToolEndToEnd, ABoxOverTheHydrogenAlphaLineSelectsItsPointsAndFollowsUndo)
{
    ASSERT_TRUE(RecordHydrogen());
    ASSERT_NEAR(peakX, 656.28, 1.0);

    plotArea = graph->GetPlotArea();
    tool = new ZGraphSelectionTool(plotArea->GetDataArea(), QUuid::createUuid(), plotArea,
                                   nullptr, 0);
    ZPlotArea::RendererLists all;
    plotArea->CollectRendererLists(all);
    ZPlotArea::RendererLists run;
    run.append(QVector<ZTwoDimensionDataRendererInputDefinition>());
    for (const auto& list : all) {
        for (const auto& definition : list) {
            if (definition.renderer == renderer)
                run.first().append(definition);
        }
    }
    ASSERT_EQ(run.first().size(), 1);
    tool->AddSelection(run);
    // The program keeps no undo history of its own; the drag's step is taken here.
    ZUndoStack::Initialize(true);

    // The box's top-left goes to 650 nm above the peak, then its bottom-right corner to 662 nm
    // at a third of the peak's height.
    ZLinearAxis* xAxis = renderer->GetXAxis();
    ZLinearAxis* yAxis = renderer->GetYAxis();
    ZSmartToolBox* box = tool->Box();
    const QPointF topLeft(xAxis->ValueToPixel(650.0), yAxis->ValueToPixel(peakY * 1.05));
    const QPointF bottomRight(xAxis->ValueToPixel(662.0), yAxis->ValueToPixel(peakY / 3));
    ASSERT_LT(topLeft.x(), bottomRight.x());
    ASSERT_LT(topLeft.y(), bottomRight.y());
    const QRectF start = box->geometry();
    const QPointF grip = start.center();
    Drag(box, grip, grip + (topLeft - start.topLeft()));
    ASSERT_EQ(ZUndoStack::Instance()->Index(), 1);
    box->CreateControlPoint(ZBoxControlPointWidget::BottomRight);
    ZBoxControlPointWidget* handle = box->ControlPoints().last();
    Drag(handle, box->geometry().bottomRight(), bottomRight);
    const QRectF placed = box->geometry();
    EXPECT_NEAR(placed.left(), topLeft.x(), 1.0);
    EXPECT_NEAR(placed.bottom(), bottomRight.y(), 1.0);

    std::vector<bool> inside = InsideBothRanges();
    ASSERT_TRUE(inside[size_t(peak)]);
    EXPECT_TRUE(SelectionReachesTheBundle());

    ZUndoStack::Instance()->Undo();
    EXPECT_NEAR(box->geometry().left(), start.left(), 1.0);
    EXPECT_FALSE(InsideBothRanges()[size_t(peak)]);
    EXPECT_TRUE(SelectionReachesTheBundle());
    EXPECT_FALSE(points->IsPointSelected(peak, 1));

    ZUndoStack::Instance()->Redo();
    EXPECT_NEAR(box->geometry().left(), placed.left(), 1.0);
    EXPECT_EQ(InsideBothRanges(), inside);
    EXPECT_TRUE(SelectionReachesTheBundle());
    EXPECT_TRUE(points->IsPointSelected(peak, 1));
}

} // namespace
