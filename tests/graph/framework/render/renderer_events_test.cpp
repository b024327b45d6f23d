// The renderer following its bundle: appended samples, the axes widened or scrolled to them under
// each combination of locks, other data changes, a source deleted and restored, a data set
// deleted for good, and the data sets' symbol events.
#include "tests/graph/framework/render/renderer_fixture.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"

namespace RenderSetTest {
namespace {

class RendererEvents : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        for (ZLinearAxis* axis : {xAxis, yAxis}) {
            axis->SetAxisOwner(&owner);
            // Exactly to the data.
            axis->SetAutoScalingBehavior(3);
        }
        renderer = MakeRenderer();
        bundle = BundleOf(renderer);
        bundle->AddPoints(100, 0.0, 1.0, [](double) { return 100.0; });
        renderer->RequestRepaint();
        QImage image;
        PaintAll(renderer, image);
    }

    void RaiseSourceDeleted()
    {
        ZData::ZInputDataSourceDeletedEventArgs args;
        args.Input = 1;
        bundle->InputDataSourceDeleted.Raise(*bundle, args);
    }
    // The bundle's input moved from one data set to another.
    void RaiseInputMoved(int input, TestSupport::FakeDataInfo* from, TestSupport::FakeDataInfo* to)
    {
        ZData::ZInputDataSetChangedEventArgs moved;
        moved.Input = input;
        moved.NewDataSet = to;
        moved.OldDataSet = from;
        moved.DataSetId = to->GetDataSetID();
        bundle->InputDataSetChanged.Raise(*bundle, moved);
    }
    void RaiseSourceRestored()
    {
        ZData::ZInputDataSourceChangedEventArgs args;
        args.Input = 1;
        bundle->InputDataSourceRestored.Raise(*bundle, args);
    }

    FollowingAxisOwner owner;
    ZTwoDimensionDataRender* renderer = nullptr;
    TestSupport::FakeGraphBundle* bundle = nullptr;
};

TEST_F(RendererEvents, AppendedPointsArePaintedOnAndOnlyTheNewestBatchWidensTheAxes)
{
    ASSERT_EQ(renderer->GetNextIndex(), 100);
    ASSERT_FALSE(renderer->IsPaintTimerRunning());
    // Within the axes: only the new points are painted.
    bundle->AddPoints(10, 100.0, 1.0, [](double) { return 100.0; });
    bundle->RaiseDataChanged(100, 109);
    EXPECT_EQ(renderer->GetLastIndex(), 109);
    EXPECT_EQ(renderer->GetNextIndex(), 100);
    EXPECT_TRUE(renderer->IsPaintTimerRunning());
    EXPECT_DOUBLE_EQ(yAxis->GetMaximum(), 250.0);

    // 5000 new points: all but the newest batch far up, the newest batch up to 300; the
    // widened axis paints everything again.
    bundle->AddPoints(5000, 110.0, 0.03, [](double x) { return x < 229.95 ? 1000.0 : 300.0; });
    bundle->RaiseDataChanged(110, 5109);
    EXPECT_EQ(renderer->GetLastIndex(), 5109);
    EXPECT_DOUBLE_EQ(yAxis->GetMaximum(), 300.0);
    EXPECT_DOUBLE_EQ(xAxis->GetMaximum(), 300.0);

    // Kinds 5 and 7 of input data change nothing; a changed point (3) paints all again.
    QImage image;
    PaintAll(renderer, image);
    for (int reason : {5, 7}) {
        bundle->RaiseDataChanged(0, 10, reason);
        EXPECT_EQ(renderer->GetNextIndex(), 5110) << reason;
    }
    bundle->RaiseDataChanged(0, 10, 3);
    EXPECT_EQ(renderer->GetNextIndex(), 0);
    // So does a change to the whole bundle, whatever it was.
    PaintAll(renderer, image);
    bundle->RaiseDataChanged(0, 10, 0, 6, 3);
    EXPECT_EQ(renderer->GetNextIndex(), 0);
}

// A burst replaces the bundle's points as a whole, as each new spectrum replaces the last.
TEST_F(RendererEvents, ACompletedBurstOverPaintedPointsPaintsTheNewPointsFromTheFirst)
{
    ASSERT_EQ(renderer->GetNextIndex(), 100);
    bundle->xs.clear();
    bundle->ys.clear();
    bundle->AddPoints(100, 0.0, 1.0, [](double) { return 40.0; });
    bundle->RaiseDataChanged(0, 99, 8, 1, 8);
    EXPECT_EQ(renderer->GetNextIndex(), 0);
    EXPECT_EQ(renderer->GetLastIndex(), 99);
    EXPECT_TRUE(renderer->IsPaintTimerRunning());
    QImage image;
    PaintAll(renderer, image);
    ASSERT_FALSE(renderer->Segments().isEmpty());
    const double newY = yAxis->ValueToPixel(40.0);
    for (const QLineF& segment : renderer->Segments()) {
        EXPECT_NEAR(segment.y1(), newY, 0.5);
        EXPECT_NEAR(segment.y2(), newY, 0.5);
    }

    // A burst that only adds points after the painted ones paints just those.
    bundle->AddPoints(10, 100.0, 1.0, [](double) { return 40.0; });
    bundle->RaiseDataChanged(100, 109, 8, 1, 8);
    EXPECT_EQ(renderer->GetNextIndex(), 100);
    EXPECT_EQ(renderer->GetLastIndex(), 109);
}

TEST_F(RendererEvents, TheAxesFollowNewDataAsTheirLocksAllow)
{
    const struct {
        bool translationLocked;
        bool scalingLocked;
        double minimum;
        double maximum;
    } cases[] = {
        {true, true, 0.0, 300.0},    // nothing may move
        {false, false, 0.0, 400.0},  // widened to the data
        {false, true, 400.0, 700.0}, // paged on, keeping its span
    };
    int last = 99;
    for (const auto& c : cases) {
        xAxis->SetTranslationLocked(false);
        xAxis->SetScalingLocked(false);
        xAxis->SetRange(0.0, 300.0);
        xAxis->SetTranslationLocked(c.translationLocked);
        xAxis->SetScalingLocked(c.scalingLocked);
        bundle->AddPoint(400.0, 100.0);
        bundle->RaiseDataChanged(last + 1, last + 1);
        ++last;
        EXPECT_DOUBLE_EQ(xAxis->GetMinimum(), c.minimum) << c.translationLocked << c.scalingLocked;
        EXPECT_DOUBLE_EQ(xAxis->GetMaximum(), c.maximum) << c.translationLocked << c.scalingLocked;
    }
    // Translation locked: only a zoom can take the point in, keeping the origin.
    xAxis->SetTranslationLocked(false);
    xAxis->SetScalingLocked(false);
    xAxis->SetRange(0.0, 300.0);
    xAxis->SetTranslationLocked(true);
    bundle->AddPoint(400.0, 100.0);
    bundle->RaiseDataChanged(last + 1, last + 1);
    EXPECT_DOUBLE_EQ(xAxis->GetMinimum(), 0.0);
    EXPECT_GE(xAxis->GetMaximum(), 400.0);

    // A renderer that does not follow new data leaves the axes alone.
    xAxis->SetTranslationLocked(false);
    xAxis->SetRange(0.0, 300.0);
    renderer->SetFollowNewData(false);
    bundle->AddPoint(500.0, 100.0);
    bundle->RaiseDataChanged(last + 2, last + 2);
    EXPECT_DOUBLE_EQ(xAxis->GetMaximum(), 300.0);
}

TEST_F(RendererEvents, ARestoredSourceShowsTheRendererAsItWasUnlessGuarded)
{
    renderer->Active = false;
    RaiseSourceDeleted();
    EXPECT_FALSE(renderer->ShowRenderer);
    EXPECT_FALSE(renderer->isVisible());
    renderer->Active = false;
    RaiseSourceRestored();
    EXPECT_TRUE(renderer->ShowRenderer);
    EXPECT_FALSE(renderer->Active);

    // Hidden when its source went: it stays hidden.
    renderer->SetShowRenderer(false);
    RaiseSourceDeleted();
    RaiseSourceRestored();
    EXPECT_FALSE(renderer->ShowRenderer);

    // Shown and active when its source went; the guard keeps a second deletion from
    // overwriting that and holds the restoration back.
    renderer->SetShowRenderer(true);
    renderer->Active = true;
    RaiseSourceDeleted();
    renderer->SetDetached(true);
    RaiseSourceDeleted();
    RaiseSourceRestored();
    EXPECT_FALSE(renderer->ShowRenderer);
    renderer->SetDetached(false);
    renderer->Active = false;
    RaiseSourceRestored();
    EXPECT_TRUE(renderer->ShowRenderer);
    EXPECT_TRUE(renderer->Active);

    // Input 0's source is not the renderer's data.
    ZData::ZInputDataSourceDeletedEventArgs independent;
    independent.Input = 0;
    bundle->InputDataSourceDeleted.Raise(*bundle, independent);
    EXPECT_TRUE(renderer->ShowRenderer);
}

TEST_F(RendererEvents, ADataSetDeletedForGoodDetachesTheRendererFromItsSetAndAggregator)
{
    ZTwoDimensionDataRenderAggregator* aggregator = set->GetRendererAggregator();
    ASSERT_NE(aggregator->EntryOf(renderer), nullptr);

    // One that may come back stays with its owner.
    ZData::ZInputDataSetDeletedEventArgs keep;
    keep.Input = 1;
    keep.Recoverable = true;
    bundle->InputDataSetDeleted.Raise(*bundle, keep);
    EXPECT_FALSE(renderer->ShowRenderer);
    EXPECT_EQ(renderer->GetOwner(), set);

    ZTwoDimensionDataRender* other = MakeRenderer(1);
    TestSupport::FakeGraphBundle* otherBundle = BundleOf(other);
    ZData::ZInputDataSetDeletedEventArgs gone;
    gone.Input = 1;
    otherBundle->InputDataSetDeleted.Raise(*otherBundle, gone);
    EXPECT_EQ(other->GetOwner(), nullptr);
    EXPECT_EQ(other->GetAggregator(), nullptr);
    EXPECT_EQ(aggregator->EntryOf(other), nullptr);
    EXPECT_FALSE(set->GetRenderers().contains(other));
    // Later changes reach no owner.
    other->SetShowRenderer(true);
    other->SetLockRenderer(true);
    EXPECT_EQ(aggregator->EntryOf(other), nullptr);
}

TEST_F(RendererEvents, TheDependentDataSetsSymbolColoursTheRenderer)
{
    ZDataSymbol symbol(2);
    symbol.SetColor(qRgb(0, 0, 250));
    ZData::ZDataSymbolChangedEventArgs args;
    args.newSymbol = symbol;
    runs[0]->DataSymbolChanged.Raise(runs[0], args);
    EXPECT_EQ(renderer->BaseColor, QColor(0, 0, 250));
    EXPECT_EQ(renderer->SymbolRenderer.symbol.Shape(), 2);

    // The data set the input moves to takes over.
    RaiseInputMoved(1, runs[0], runs[1]);
    EXPECT_EQ(renderer->GetDataSetId(), runs[1]->GetDataSetID());
    const QColor taken = QColor::fromRgb(runs[1]->GetColor());
    EXPECT_EQ(renderer->BaseColor, taken);
    symbol.SetColor(qRgb(0, 250, 0));
    args.newSymbol = symbol;
    runs[0]->DataSymbolChanged.Raise(runs[0], args);
    EXPECT_EQ(renderer->BaseColor, taken);
    runs[1]->DataSymbolChanged.Raise(runs[1], args);
    EXPECT_EQ(renderer->BaseColor, QColor(0, 250, 0));
}

TEST_F(RendererEvents, AnInputFollowingANewRunDrawsItInTheColourTheRunAlreadyHas)
{
    // The new run is coloured before the bundle follows it, so no symbol event comes after the
    // move: the curve must be drawn in the run's colour, not in the one of the run before.
    const QColor runColour(0, 128, 64);
    runs[1]->colour = runColour.rgb();
    runs[1]->symbol = ZDataSymbol(3);
    runs[1]->symbol.SetColor(runColour.rgb());
    RaiseInputMoved(1, runs[0], runs[1]);

    EXPECT_EQ(renderer->BaseColor, runColour);
    EXPECT_EQ(renderer->SymbolRenderer.symbol.Shape(), 3);
    QImage image;
    PaintAll(renderer, image);
    // The flat line at 100 lies on pixel row 150.
    for (int x : {10, 50, 90})
        EXPECT_EQ(image.pixelColor(x, 150).rgb(), runColour.rgb()) << x;

    // An input 0 move leaves the curve's colour alone.
    RaiseInputMoved(0, runs[1], runs[0]);
    EXPECT_EQ(renderer->BaseColor, runColour);
}

} // namespace
} // namespace RenderSetTest
