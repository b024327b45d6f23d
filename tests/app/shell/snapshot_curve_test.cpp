// The journal's snapshot of a page shows the whole curve the page shows: a recorded dye's
// spectrum, drawn at the snapshot's own size, reaches the spectrum's last wavelengths.
#include "graph/framework/axis/linear_axis.h"
#include "tests/app/shell/solution_bench_fixture.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"
#include "widgets/snapshot_manager.h"

#include <QImage>
#include <QPixmap>
#include <QQuickItem>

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

    std::unique_ptr<QObject> driver(TestSupport::WhenDialogOpen([](ZAppDialog* dialog) {
        TestSupport::ClickItem(dialog, TestSupport::FindItem(dialog, QStringLiteral("closeButton")));
    }));
    Window()->MainTools()->SnapshotButton()->click();
    driver.release();
    QPixmap picture;
    ASSERT_TRUE(ZSnapshotManager::Instance()->GetSnapshot(0, QSize(), picture));
    ASSERT_EQ(picture.size(), QSize(1024, 768));
    const QImage image = picture.toImage();
    // The printer-friendly picture draws the run in its colour.
    for (const QPointF& end : ends) {
        int found = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint at = end.toPoint() + QPoint(dx, dy);
                if (!image.rect().contains(at))
                    continue;
                const QColor pixel(image.pixel(at));
                found += std::abs(pixel.red() - colour.red()) <= 40 &&
                         std::abs(pixel.green() - colour.green()) <= 40 &&
                         std::abs(pixel.blue() - colour.blue()) <= 40;
            }
        EXPECT_GT(found, 0) << end.x() << "," << end.y();
    }
}

} // namespace
