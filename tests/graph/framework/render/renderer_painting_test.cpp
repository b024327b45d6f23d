// Incremental painting: batches, the image cache, the 3-pixel rule, the batch size that follows
// the drawing speed, the visible range of evenly spaced data, the paint timer, and the pixels.
#include "graph/framework/render/render_painting.h"
#include "tests/graph/framework/render/renderer_fixture.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <cmath>

namespace RenderSetTest {
namespace {

using RendererPainting = RendererFixture;

// A horizontal line at y = 100 (pixel row 150) from x = 0 across count points.
void FillLine(TestSupport::FakeGraphBundle* bundle, int count, double step)
{
    // The last point lies at (count - 1) * step: 2,500 points at 0.1 end at 249.9, which tells
    // tests where the line must stop.
    bundle->AddPoints(count, 0.0, step, [](double) { return 100.0; });
}

TEST(BatchSize, FollowsTheDrawingSpeedOutsideItsDeadBand)
{
    // The wanted size is drawn * 200 / ms, 200 ms being the target for one paint. For 1000 points
    // in 170 ms that is 1176, more than 15 % off the current 1000, so it is taken. A time of zero
    // leaves the batch as it was, which also avoids the division.
    const struct {
        unsigned drawn;
        double ms;
        unsigned batch;
        unsigned expected;
    } cases[] = {
        {1000, 300.0, 1000, 1000}, // 666 wanted: never below the minimum
        {1000, 100.0, 1000, 2000}, {1000, 200.0, 2000, 1000},
        {1000, 180.0, 1000, 1000}, // 1111: within 15 %
        {1000, 170.0, 1000, 1176}, // 1176: outside it
        {500, 10.0, 1000, 1000},   // half the minimum says nothing
        {501, 10.0, 1000, 10020},  {1000, 0.0, 1000, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdaptedBatchSize(c.drawn, c.ms, 200, c.batch, 1000), c.expected)
            << c.drawn << " in " << c.ms << " ms";
}

TEST(ColumnReduction, KeepsTheExtremesOfEachPixelColumnAndColoursTheSamePixels)
{
    // A noisy line, many points to a column.
    QVector<QPointF> points;
    // x runs from 5 to just under 98, about 32 points to each pixel column, and y stays between 10
    // and 70, so the whole line fits the 120 by 90 image.
    for (int i = 0; i < 3000; ++i)
        points.append(
            QPointF(5.0 + i * 0.031, 40.0 + 30.0 * std::sin(i * 1.7) * std::cos(i * 0.13)));
    QVector<QLineF> whole;
    for (int i = 1; i < points.size(); ++i)
        whole.append(QLineF(points[i - 1], points[i]));
    ZColumnReducer reducer;
    QVector<QPointF> kept;
    for (const QPointF& p : points)
        reducer.Add(p, [&kept](const QPointF& v) { kept.append(v); });
    // The reducer can still hold points of the last column when the input ends. Without the flush
    // the kept line could end before the last point.
    reducer.Flush([&kept](const QPointF& v) { kept.append(v); });
    QVector<QLineF> thinned;
    for (int i = 1; i < kept.size(); ++i)
        thinned.append(QLineF(kept[i - 1], kept[i]));
    // At most four points are kept per column. The line crosses no more than 94 columns, so 95
    // leaves a little slack.
    EXPECT_LE(kept.size(), 4 * 95);
    // Every point is either kept or counted as folded; none is lost from the count.
    EXPECT_EQ(reducer.Folded(), points.size() - kept.size());
    EXPECT_EQ(kept.first(), points.first());
    EXPECT_EQ(kept.last(), points.last());

    const auto draw = [](const QVector<QLineF>& lines) {
        QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The painter is left without antialiasing, so a pixel is either touched or not and the
        // two images can be compared by alpha alone.
        painter.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.drawLines(lines);
        return image;
    };
    const QImage full = draw(whole);
    const QImage reduced = draw(thinned);
    int coloured = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            ASSERT_EQ(full.pixelColor(x, y).alpha() > 0, reduced.pixelColor(x, y).alpha() > 0)
                << x << "," << y;
            coloured += full.pixelColor(x, y).alpha() > 0;
        }
    }
    // Two empty images would also agree pixel by pixel; this makes sure that a line was really
    // drawn.
    EXPECT_GT(coloured, 1000);
}

TEST_F(RendererPainting, ManyPointsArePaintedInBatchesThroughTheImageCache)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    // The axes map one unit to one pixel. y counts upwards while rows count down, so 100 becomes
    // row 250 - 100 = 150.
    EXPECT_EQ(xAxis->ValueToPixel(150.0), 150.0);
    EXPECT_EQ(yAxis->ValueToPixel(100.0), 150.0);
    FillLine(BundleOf(renderer), 2500, 0.1);
    renderer->RequestRepaint();
    EXPECT_TRUE(renderer->IsImageCacheEnabled());
    EXPECT_TRUE(renderer->IsPaintTimerRunning());

    QImage image;
    for (int expected : {1000, 2000, 2500}) {
        // Each call paints onto a fresh transparent image, so earlier batches can only show
        // through the renderer's own cache. At 300 ms a paint the batch stays at its minimum of
        // 1000.
        image = Paint(renderer);
        EXPECT_EQ(renderer->GetNextIndex(), expected);
    }
    EXPECT_EQ(renderer->GetLastPaintMapped(), 500);
    // All painted and nothing recording: the timer stops.
    EXPECT_FALSE(renderer->IsPaintTimerRunning());
    // The image keeps what the earlier batches drew: the whole line shows.
    for (int x : {1, 50, 120, 240})
        EXPECT_TRUE(IsCurve(image.pixelColor(x, 150))) << x;
    EXPECT_EQ(image.pixelColor(120, 140).alpha(), 0);
    // The line ends at x = 249.9, so nothing may be drawn here.
    EXPECT_EQ(image.pixelColor(260, 150).alpha(), 0);

    // Few points: one paint, no image.
    ZTwoDimensionDataRender* few = MakeRenderer(1);
    // 800 points fit into a single batch of 1000.
    FillLine(BundleOf(few), 800, 0.1);
    few->RequestRepaint();
    EXPECT_FALSE(few->IsImageCacheEnabled());
    Paint(few);
    EXPECT_EQ(few->GetNextIndex(), 800);
    EXPECT_FALSE(few->IsPaintTimerRunning());
}

TEST_F(RendererPainting, PointsWithinThreePixelsOfTheLastOneAreSkipped)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    bundle->AddPoint(10.0, 100.0);
    bundle->AddPoint(12.0, 101.0); // (+2, -1) pixels: 3, skipped
    bundle->AddPoint(13.0, 102.0); // (+3, -2) from the first: kept
    bundle->AddPoint(20.0, 102.0);
    renderer->RequestRepaint();
    Paint(renderer);
    // The distance is the sum of both offsets and is measured from the last kept point. From the
    // skipped point the third would be only 1 + 1 = 2 away and would be lost too.
    EXPECT_EQ(renderer->GetSkippedPoints(), 1);
    ASSERT_EQ(renderer->Segments().size(), 2);
    EXPECT_EQ(renderer->Segments().at(0), QLineF(10, 150, 13, 148));
}

TEST_F(RendererPainting, TheBatchSizeFollowsTheMeasuredDrawingTime)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    // Every point drawn: 3.5 pixels apart.
    BundleOf(renderer)->AddPoints(5000, 0.0, 0.06, [](double x) { return x * 58.0; });
    // About 16 points share each pixel column here. Folding them would lower the number drawn, and
    // the batch size is worked out from that number.
    renderer->SetColumnReduction(false);
    renderer->RequestRepaint();
    Paint(renderer);
    EXPECT_EQ(renderer->GetBatchSize(), 1000u);
    // 1000 points in 100 ms make 1000 * 200 / 100 = 2000 for the next batch. The three paints then
    // reach 1000 + 1000 + 2000 = 4000.
    PaintMilliseconds() = 100;
    Paint(renderer);
    EXPECT_EQ(renderer->GetBatchSize(), 2000u);
    Paint(renderer);
    EXPECT_EQ(renderer->GetNextIndex(), 4000);
}

TEST_F(RendererPainting, EvenlySpacedDataPaintOnlyTheVisibleRange)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    FillLine(bundle, 1000, 1.0);
    bundle->evenlySpaced = true;
    bundle->xInterval = 1.0;
    // Changing the range is enough to restart painting, with no repaint request. The spacing must
    // be known by then, because the visible indices come from it: 200 to 401, one point beyond the
    // right edge.
    xAxis->SetRange(200.0, 400.0);
    EXPECT_EQ(renderer->GetFirstIndex(), 200);
    EXPECT_EQ(renderer->GetLastIndex(), 401);
    EXPECT_EQ(renderer->GetNextIndex(), 200);
    Paint(renderer);
    EXPECT_EQ(renderer->GetNextIndex(), 402);
}

TEST_F(RendererPainting, TheTimerAsksForPaintsAndStopsWhenDone)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    FillLine(bundle, 100, 1.0);
    bundle->collecting = true;
    renderer->RequestRepaint();
    ASSERT_TRUE(renderer->IsPaintTimerRunning());
    // Sending the event by hand stands in for the event loop, so the test waits for no real time.
    QTimerEvent tick(renderer->GetPaintTimerId());
    QCoreApplication::sendEvent(renderer, &tick);
    EXPECT_TRUE(renderer->IsPaintTimerRunning());
    Paint(renderer);
    // Still recording: the timer waits for more.
    EXPECT_TRUE(renderer->IsPaintTimerRunning());
    bundle->collecting = false;
    // Clearing the flag does not stop the timer by itself; the next paint notices that nothing is
    // left and nothing is recording.
    Paint(renderer);
    EXPECT_FALSE(renderer->IsPaintTimerRunning());

    // A hidden renderer's timer stops at its next tick.
    renderer->RequestRepaint();
    renderer->hide();
    // The repaint request started the timer again, so there is a valid id to send. The tick finds
    // the renderer hidden and ends the timer without a paint.
    QTimerEvent late(renderer->GetPaintTimerId());
    QCoreApplication::sendEvent(renderer, &late);
    EXPECT_FALSE(renderer->IsPaintTimerRunning());
}

TEST_F(RendererPainting, AnAppendLargerThanABatchIsPaintedToTheEnd)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    bundle->collecting = true;
    FillLine(bundle, 100, 0.1);
    renderer->RequestRepaint();
    QImage image = Paint(renderer);
    image = Paint(renderer); // nothing left: the timer stops
    // Recording keeps the timer alive after a paint that drew something, but a paint that finds
    // nothing new stops it even so. The next append has to start it again.
    EXPECT_FALSE(renderer->IsPaintTimerRunning());

    bundle->AddPoints(2400, 10.0, 0.1, [](double) { return 100.0; });
    // Both indices are inclusive. The 2400 new points exceed one batch, so the image cache is
    // switched on only now, after the first 100 were drawn without it.
    bundle->RaiseDataChanged(100, 2499);
    EXPECT_TRUE(renderer->IsPaintTimerRunning());
    EXPECT_TRUE(renderer->IsImageCacheEnabled());
    const int paints = PaintAll(renderer, image);
    // The paints reach 1100, 2100 and 2500.
    EXPECT_EQ(paints, 3);
    EXPECT_EQ(renderer->GetNextIndex(), 2500);
    // What was drawn before the image cache came is on it too.
    for (int x : {2, 100, 240})
        EXPECT_TRUE(IsCurve(Paint(renderer).pixelColor(x, 150))) << x;
}

TEST_F(RendererPainting, AResizePaintsEverythingAgain)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    FillLine(BundleOf(renderer), 2500, 0.1);
    renderer->RequestRepaint();
    QImage image;
    PaintAll(renderer, image);
    ASSERT_FALSE(renderer->IsPaintTimerRunning());

    plotArea->dataArea->resize(280, 240);
    // Resizing the data area alone does not reach the renderer; this call hands on the new size
    // and starts the painting over.
    set->UpdateRendererGeometry();
    EXPECT_EQ(renderer->size(), QSizeF(280, 240));
    EXPECT_TRUE(renderer->IsPaintTimerRunning());
    EXPECT_EQ(renderer->GetNextIndex(), 0);
    PaintAll(renderer, image);
    // The row is still 150: the data area has a new size, but the y axis still maps 100 to the
    // same pixel.
    EXPECT_TRUE(IsCurve(Paint(renderer).pixelColor(200, 150)));
}

TEST_F(RendererPainting, TheCurveShowsInsideTheDataAreaOnly)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    // From below the x range to beyond it.
    BundleOf(renderer)->AddPoints(500, -100.0, 1.0, [](double) { return 100.0; });
    renderer->RequestRepaint();
    // The whole scene is rendered because an image of the renderer's own size would cut off
    // anything drawn outside it and hide a missing clip.
    const QImage scene = RenderScene();
    // The data area starts at (50, 10): row 150 of the renderer is scene row 160.
    EXPECT_TRUE(IsCurve(scene.pixelColor(50 + 150, 160)));
    EXPECT_TRUE(IsCurve(scene.pixelColor(50 + 290, 160)));
    // The data area covers scene columns 50 to 350, so 49 and 351 test right beside its edges.
    for (int x : {5, 30, 49, 351, 360, 395})
        EXPECT_FALSE(IsCurve(scene.pixelColor(x, 160))) << x;
}

TEST_F(RendererPainting, SplinesDrawNoLineButTheirPoints)
{
    // The renderer takes these settings from the plot area, so they are set before it is made.
    plotArea->appearance.ConnectingLineStyle = 6;
    plotArea->appearance.ShowDataPoints = true;
    plotArea->appearance.DataPointSize = 4;
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    BundleOf(renderer)->AddPoint(50.0, 100.0);
    BundleOf(renderer)->AddPoint(150.0, 100.0);
    renderer->RequestRepaint();
    const QImage image = Paint(renderer);
    EXPECT_TRUE(renderer->Segments().isEmpty());
    EXPECT_TRUE(IsCurve(image.pixelColor(50, 150)));
    // The points are 4 pixels wide around x = 50 and 150, so only a connecting line could colour
    // the middle.
    EXPECT_EQ(image.pixelColor(100, 150).alpha(), 0);
}

} // namespace
} // namespace RenderSetTest
