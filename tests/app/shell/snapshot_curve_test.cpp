// The journal's snapshot of a page shows the whole curve the page shows: a recorded dye's
// spectrum, drawn at the snapshot's own size, reaches the spectrum's last wavelengths.
#include "graph/framework/axis/linear_axis.h"
#include "tests/app/shell/solution_bench_fixture.h"

using namespace ShellTest;

namespace {

class SnapshotCurve : public SolutionBenchFixture {
protected:
    SnapshotCurve() { ZSnapshotManager::Instance()->Clear(); }
    ~SnapshotCurve() override { ZSnapshotManager::Instance()->Clear(); }
};

TEST_F(SnapshotCurve, TheSnapshotDrawsTheSpectrumToItsEnd)
{
    ASSERT_TRUE(StartAndCalibrate());
    RecordDye();
    SpectrometerView* view = SolutionView();
    SpectrometerTwoDimensionDataRender* renderer = ShownRenderer(view);
    ASSERT_NE(renderer, nullptr);
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
    const QColor colour = renderer->BaseColor;

    // Where the spectrum's last stretch lies at the snapshot's size (1024 x 768).
    view->RelayoutAt(QSizeF(1024, 768), true);
    QList<QPointF> ends;
    for (double nm : {900.0, 930.0, 945.0}) {
        double x = 0.0;
        double y = 0.0;
        ASSERT_TRUE(PointNear(points, nm, x, y));
        ends.append(renderer->mapToScene(QPointF(renderer->GetXAxis()->ValueToPixel(x),
                                                 renderer->GetYAxis()->ValueToPixel(y))));
    }
    view->RelayoutAt(view->SceneRect().size(), true);

    const QImage image = TakeJournalPicture();
    ASSERT_EQ(image.size(), QSize(1024, 768));
    // The printer-friendly picture draws the run in its colour.
    for (const QPointF& end : ends)
        EXPECT_GT(PixelsOfColourNear(image, end.toPoint(), colour, 2, 6), 0)
            << end.x() << "," << end.y();
}

} // namespace
