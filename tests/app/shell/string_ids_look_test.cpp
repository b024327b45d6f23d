// The window at its own size (1024 x 768) with the "StringID" switch, as a translator reads it:
// every text carries its key and so is long, yet the graphs keep their plot (numbers stay
// numbers on the scales) and the page buttons share the tool bar alike.
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "tests/app/shell/solution_bench_fixture.h"

using namespace ShellTest;

namespace {

class StringIdsLook : public SolutionBenchFixture {
protected:
    StringIdsLook() { core.SetShowStringIds(true); }
    ~StringIdsLook() override { ZResourceManager::SetStringIdMode(false); }
};

TEST_F(StringIdsLook, TheGraphsKeepTheirPlotAndThePageButtonsShareTheToolBar)
{
    ASSERT_TRUE(StartAndCalibrate());
    ASSERT_EQ(Window()->size(), QSize(1024, 768));
    ASSERT_TRUE(ZResourceManager::GetString(STR_FILE_MENU_NEW).endsWith(QLatin1String(")")));
    for (const int page : {SpectrometerTypes::AnalyzeSolutionPage,
                           SpectrometerTypes::AnalyzeLightPage}) {
        SCOPED_TRACE(page);
        SpectrometerView* view = ShowPageView(page);
        view->viewport()->grab();
        ZPlotArea* plot = view->MainGraph()->GetPlotArea();
        const QRectF graph = plot->sceneBoundingRect();
        const QRectF data = plot->GetDataArea()->sceneBoundingRect();
        // The plot takes most of the graph, as without the switch.
        EXPECT_GT(data.width(), graph.width() / 2) << data.width() << " of " << graph.width();
        EXPECT_GT(data.height(), graph.height() / 2) << data.height() << " of " << graph.height();
        for (ZLinearAxis* axis : {plot->GetDataArea()->GetIndependentAxis(),
                                  plot->GetDataArea()->GetDependentAxis()}) {
            // Its scale values, the lowest negative, read as numbers.
            for (const double value : {axis->GetMinimum(), axis->GetMaximum()}) {
                bool invalid = true;
                const QString text = axis->FormatScaleValue(value, false);
                ZNumberFormatter::ParseNumber(text, &invalid);
                EXPECT_FALSE(invalid) << text.toStdString();
            }
        }
    }

    // Each page button shows a like share of its long title, all within the window.
    int narrowest = Window()->width();
    int widest = 0;
    for (int page = 0; page < 4; ++page) {
        QWidget* button = Window()->MainTools()->PageButton(page);
        const QRect at(button->mapTo(Window(), QPoint()), button->size());
        EXPECT_TRUE(Window()->rect().contains(at)) << page;
        narrowest = std::min(narrowest, at.width());
        widest = std::max(widest, at.width());
    }
    EXPECT_GE(narrowest * 3, widest * 2) << narrowest << " to " << widest;
}

} // namespace
