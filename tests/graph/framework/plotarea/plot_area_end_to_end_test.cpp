// A plot area as a user works with it: two measurements dropped beside the data area get their
// own axes and render sets whose renderers draw their runs, a drag pans all axes in one undo step,
// wheel turns zoom in one more, the plot area is saved and restored into a fresh one, and the
// picture keeps grid and curves inside the data area.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

#include "graph/framework/render/data_symbol_renderer.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QTimerEvent>

namespace PlotAreaTest {
namespace {

class PlotAreaEndToEnd : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        ZDataSymbolRenderer::SetCacheFolder(symbols.FilePath(QStringLiteral("symbols")));
    }
    void TearDown() override
    {
        PlotAreaFixture::TearDown();
        ZDataSymbolRenderer::SetCacheFolder(QString());
    }
    // Points of y along x from -20 to 120, beyond the independent axis at both ends, and one
    // tick of the renderer's paint timer.
    static void Record(ZTwoDimensionDataRender* renderer, double y)
    {
        auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
        bundle->AddPoints(281, -20.0, 0.5, [y](double) { return y; });
        bundle->RaiseDataChanged(0, 280);
        QTimerEvent tick(renderer->GetPaintTimerId());
        QCoreApplication::sendEvent(renderer, &tick);
    }

    static inline const QColor TemperatureColour = QColor(200, 0, 0);
    static inline const QColor PressureColour = QColor(0, 0, 200);
    TestSupport::TempFolder symbols;
};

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
    plotArea->ShowDataPoints = false;
    plotArea->AntialiasedDrawing = false;
    plotArea->SetIndependentMeasurement(time.Token());
    pressure.AddDataSet(QStringLiteral("Run 2"));
    temperature.sets.front()->colour = TemperatureColour.rgb();
    for (const auto& run : pressure.sets)
        run->colour = PressureColour.rgb();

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
    Record(temperatureSet->GetRenderers().first(), 5.0);
    for (ZTwoDimensionDataRender* renderer : pressureSet->GetRenderers())
        Record(renderer, 40.0);

    // The runs drawn across the data area at their heights: temperature 5 of -10..10 on 260
    // pixels is 65 down, pressure 40 of 0..50 is 52 down.
    const QImage drawn = Render();
    for (int x : {60, 200, 340}) {
        EXPECT_EQ(drawn.pixelColor(x, int(data.top()) + 65), TemperatureColour) << x;
        EXPECT_EQ(drawn.pixelColor(x, int(data.top()) + 52), PressureColour) << x;
    }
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

    // The picture after the pan and the zooms: grid lines and both curves, every curve pixel
    // inside the data area, and nothing of them around it.
    const QImage image = Render();
    const QColor grid(192, 192, 192);
    int gridPixels = 0;
    int curvePixels[2] = {0, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const bool inside = data.contains(QPointF(x + 0.5, y + 0.5));
            if (pixel == grid && inside)
                ++gridPixels;
            if (pixel == TemperatureColour || pixel == PressureColour) {
                EXPECT_TRUE(inside) << x << "," << y;
                ++curvePixels[pixel == TemperatureColour ? 0 : 1];
            }
        }
    }
    EXPECT_GT(gridPixels, 300);
    EXPECT_GT(curvePixels[0], 250);
    EXPECT_GT(curvePixels[1], 250);
    // The gaps between the data area and the axes, and the border above, are left blank but
    // for the scale labels that stand on the axes' end ticks.
    QVector<QRectF> labels;
    for (ZLinearAxis* axis :
         {plotArea->GetIndependentAxis(), plotArea->GetLeftAxis(0), plotArea->GetRightAxis(0)}) {
        for (const QRectF& box : axis->LabelRectangles())
            labels.append(axis->mapRectToScene(box).adjusted(-1, -1, 1, 1));
    }
    const auto blank = [&](int x, int y) {
        for (const QRectF& label : labels) {
            if (label.contains(QPointF(x + 0.5, y + 0.5)))
                return true;
        }
        return image.pixelColor(x, y) == QColor(Qt::white);
    };
    for (int y = 0; y < image.height(); ++y) {
        EXPECT_TRUE(blank(int(data.left()) - 1, y)) << y;
        EXPECT_TRUE(blank(int(data.right()) + 1, y)) << y;
    }
    for (int x = 0; x < image.width(); ++x)
        EXPECT_TRUE(blank(x, 2)) << x;
}

} // namespace
} // namespace PlotAreaTest
