// The simulated solution bench as a user tries it: the program knows "solution-bench", and what
// the bench's file names in the cuvette is what Analyze Solution records, one line after another.
#include "tests/app/shell/solution_bench_fixture.h"
#include "tests/support/log_capture.h"

using namespace ShellTest;

namespace {

class SolutionBenchEndToEnd : public SolutionBenchFixture {};

TEST_F(SolutionBenchEndToEnd, TheCuvettesContentIsWhatAnalyzeSolutionRecords)
{
    TestSupport::LogCapture log;
    ASSERT_TRUE(StartAndCalibrate());
    EXPECT_FALSE(log.HasFragment(QStringLiteral("Unknown simulated USB device model")));
    SpectrometerView* view = SolutionView();
    const struct {
        const char* line;
        double at520;
        double at700;
    } contents[] = {
        {"blank", 0.0, 0.0},
        {"dye", 0.8, 0.0},
        {"dye 0.4", 0.4, 0.0},
        {"flat 0.3", 0.3, 0.3},
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content.line);
        PutInCuvette(content.line);
        const int before = view->RunLegend()->Items().size();
        StartRecording();
        double x = 0.0;
        double y520 = 0.0;
        double y700 = 0.0;
        SpectrometerTwoDimensionDataRender* renderer =
            ShownRenderer(view, [&](ZData::IDataBundle2D* points) {
                return view->RunLegend()->Items().size() > before &&
                       PointNear(points, 520.0, x, y520) && PointNear(points, 700.0, x, y700) &&
                       std::abs(y520 - content.at520) < 0.05 &&
                       std::abs(y700 - content.at700) < 0.05;
            });
        StopRecording();
        EXPECT_NE(renderer, nullptr) << y520 << " " << y700;
    }
}

} // namespace
