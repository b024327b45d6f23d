// A plot area as a user works with it: two measurements dropped beside the data area get their
// own axes and render sets, a drag pans all axes in one undo step, wheel turns zoom in one more,
// the plot area is saved and restored into a fresh one, and the picture keeps the grid inside
// the data area.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

namespace PlotAreaTest {
namespace {

using PlotAreaEndToEnd = PlotAreaFixture;

struct Ranges {
    double x[2];
    double left[2];
    double right[2];
};

Ranges RangesOf(const ZPlotArea& area)
{
    const auto range = [](const ZLinearAxis* axis, double* out) {
        out[0] = axis->GetMinimum();
        out[1] = axis->GetMaximum();
    };
    Ranges ranges{};
    range(area.GetIndependentAxis(), ranges.x);
    range(area.GetLeftAxis(0), ranges.left);
    range(area.GetRightAxis(0), ranges.right);
    return ranges;
}

void ExpectRanges(const Ranges& actual, const Ranges& expected, const char* when)
{
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(actual.x[i], expected.x[i]) << when;
        EXPECT_DOUBLE_EQ(actual.left[i], expected.left[i]) << when;
        EXPECT_DOUBLE_EQ(actual.right[i], expected.right[i]) << when;
    }
}

TEST_F(PlotAreaEndToEnd, DropPanZoomSaveRestoreAndPaint)
{
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    plotArea->SetIndependentMeasurement(time.Token());
    pressure.AddDataSet(QStringLiteral("Run 2"));

    // Two measurements dropped on the data area's left and right edges.
    const QRectF start = plotArea->GetDataArea()->geometry();
    ZPlotAreaDropTarget target;
    plotArea->ComputeDataDropTarget(target, temperature.Token(),
                                    QPointF(start.left() + 2, start.center().y()));
    ASSERT_EQ(target.kind, ZPlotAreaDropTarget::NewAxis);
    plotArea->HandleDataDrop(temperature.Token(), target);
    plotArea->ComputeDataDropTarget(target, pressure.Token(),
                                    QPointF(plotArea->GetDataArea()->geometry().right() - 2, 100));
    ASSERT_EQ(target.usage.side, 2);
    plotArea->HandleDataDrop(pressure.Token(), target);
    EXPECT_EQ(Stack()->Index(), 2);

    // Axes of extent 40 on both sides: 3 + 40 + 2 each.
    const QRectF data = plotArea->GetDataArea()->geometry();
    EXPECT_EQ(data, QRectF(QPointF(50, 5), QPointF(350, 265)));
    EXPECT_EQ(plotArea->GetLeftAxis(0)->geometry(), QRectF(8, 5, 40, 260));
    EXPECT_EQ(plotArea->GetRightAxis(0)->geometry(), QRectF(352, 5, 40, 260));
    EXPECT_EQ(plotArea->GetIndependentAxis()->geometry(), QRectF(50, 267, 300, 30));
    ASSERT_EQ(plotArea->RenderSets().size(), 2);
    ZRenderSet* temperatureSet = plotArea->FindRenderSetOfAxis(plotArea->GetLeftAxis(0));
    ZRenderSet* pressureSet = plotArea->FindRenderSetOfAxis(plotArea->GetRightAxis(0));
    ASSERT_NE(temperatureSet, nullptr);
    ASSERT_NE(pressureSet, nullptr);
    EXPECT_EQ(temperatureSet->GetPrimaryInputToken(), temperature.Token());
    EXPECT_EQ(pressureSet->GetRenderers().size(), 2);
    for (ZRenderSet* set : plotArea->RenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            EXPECT_EQ(renderer->parentItem(), plotArea->GetDataArea());
            EXPECT_EQ(renderer->geometry(), QRectF(QPointF(0, 0), data.size()));
        }
    }

    // The owner lines several plot areas up: presses now record what they move.
    owner.hasMargins = true;
    owner.leftMargin = 50.0;
    owner.rightMargin = 50.0;
    plotArea->SetLaysOutItself(false);
    plotArea->LayoutDataArea();
    EXPECT_EQ(plotArea->GetDataArea()->geometry(), data);
    plotArea->GetIndependentAxis()->SetRange(0.0, 100.0);
    plotArea->GetLeftAxis(0)->SetRange(-10.0, 10.0);
    plotArea->GetRightAxis(0)->SetRange(0.0, 50.0);
    Stack()->Clear();
    const Ranges before = RangesOf(*plotArea);

    const QPointF centre = plotArea->GetDataArea()->rect().center();
    Drag({centre, centre + QPointF(15, 5), centre + QPointF(30, 26)});
    EXPECT_EQ(Stack()->Index(), 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Data Area Translate"));
    const Ranges dragged = RangesOf(*plotArea);
    EXPECT_NEAR(dragged.x[0], -10.0, 1e-9);
    EXPECT_NEAR(dragged.left[0], -8.0, 1e-9);
    EXPECT_NEAR(dragged.right[0], 5.0, 1e-9);

    Wheel(plotArea->mapFromItem(plotArea->GetDataArea(), centre), 120);
    Wheel(plotArea->mapFromItem(plotArea->GetDataArea(), centre), 120);
    EXPECT_EQ(Stack()->Index(), 2);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Data Area Mousewheel Zoom"));
    const Ranges zoomed = RangesOf(*plotArea);
    EXPECT_NEAR(zoomed.x[1] - zoomed.x[0], 121.0, 1e-9);

    Stack()->Undo();
    ExpectRanges(RangesOf(*plotArea), dragged, "zoom undone");
    Stack()->Undo();
    ExpectRanges(RangesOf(*plotArea), before, "drag undone");
    Stack()->Redo();
    Stack()->Redo();
    ExpectRanges(RangesOf(*plotArea), zoomed, "both redone");

    // Saved and restored into a fresh plot area.
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("LineGraph"));
    document.appendChild(root);
    plotArea->Save(root);
    RecordingOwner freshOwner;
    auto fresh = MakePlotArea(&freshOwner);
    fresh->setPos(0, 400);
    fresh->SetBehaviorWhenNewDataSetAdded(2);
    fresh->Restore(root);
    ASSERT_EQ(fresh->LeftAxes().size(), 1);
    ASSERT_EQ(fresh->RightAxes().size(), 1);
    ASSERT_EQ(fresh->RenderSets().size(), 2);
    EXPECT_EQ(fresh->RenderSets().at(0)->GetPrimaryInputToken(), temperature.Token());
    EXPECT_EQ(fresh->RenderSets().at(1)->GetPrimaryInputToken(), pressure.Token());
    EXPECT_EQ(fresh->FindRenderSetOfAxis(fresh->GetRightAxis(0)), fresh->RenderSets().at(1));
    EXPECT_EQ(fresh->RenderSets().at(1)->GetRenderers().size(), 2);
    ExpectRanges(RangesOf(*fresh), zoomed, "restored");
    EXPECT_EQ(fresh->GetDataArea()->geometry(), data);

    // The picture: grid lines inside the data area, nothing of the grid around it.
    const QImage image = Render();
    const QColor grid(192, 192, 192);
    int gridPixels = 0;
    for (int y = int(data.top()); y < int(data.bottom()); ++y) {
        for (int x = int(data.left()); x < int(data.right()); ++x)
            gridPixels += image.pixelColor(x, y) == grid ? 1 : 0;
    }
    EXPECT_GT(gridPixels, 300);
    const QColor white(Qt::white);
    for (int y = 0; y < image.height(); ++y) {
        // The gaps between the data area and the axes, and the border above.
        EXPECT_EQ(image.pixelColor(int(data.left()) - 1, y), white) << y;
        EXPECT_EQ(image.pixelColor(int(data.right()) + 1, y), white) << y;
    }
    for (int x = 0; x < image.width(); ++x)
        EXPECT_EQ(image.pixelColor(x, 2), white) << x;
}

} // namespace
} // namespace PlotAreaTest
