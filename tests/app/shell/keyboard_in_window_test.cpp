// Keys on the page graphs as the window gets them: Ctrl+Z, the undo key everywhere else, never
// re-centres a graph's axes.
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "tests/app/shell/solution_bench_fixture.h"

using namespace ShellTest;

namespace {

class KeyboardInWindow : public SolutionBenchFixture {};

TEST_F(KeyboardInWindow, CtrlZLeavesTheAxesWhereTheyAre)
{
    ASSERT_TRUE(StartAndCalibrate());
    RecordDye();
    SpectrometerView* view = SolutionView();
    ZPlotArea* plotArea = view->MainGraph()->GetPlotArea();
    ZLinearAxis* x = plotArea->GetIndependentAxis();
    ZLinearAxis* y = plotArea->GetLeftAxis(0);
    // A click on the graph gives it the keyboard.
    const QRectF area = plotArea->GetDataArea()->sceneBoundingRect();
    ClickAt(view, area.topLeft() + QPointF(10, area.height() - 10));
    ASSERT_TRUE(plotArea->GetDataArea()->hasFocus());
    const double x0 = x->GetMinimum();
    const double x1 = x->GetMaximum();
    const double y0 = y->GetMinimum();
    const double y1 = y->GetMaximum();
    ASSERT_GT(y0, -y1);
    Press(view, Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A)));
    EXPECT_DOUBLE_EQ(x->GetMinimum(), x0);
    EXPECT_DOUBLE_EQ(x->GetMaximum(), x1);
    EXPECT_DOUBLE_EQ(y->GetMinimum(), y0);
    EXPECT_DOUBLE_EQ(y->GetMaximum(), y1);
}

} // namespace
