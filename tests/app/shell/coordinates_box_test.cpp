// The coordinates box of Analyze Solution as a user works it with the mouse: wavelengths typed
// into its entry line and accepted one after another, and its arrows clicked where they are seen.
// The box stays under the pointer: its entry line and its arrows are where they were clicked.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/visual_control_element.h"
#include "tests/app/shell/solution_bench_fixture.h"

using namespace ShellTest;

namespace {

class CoordinatesBox : public SolutionBenchFixture {
protected:
    // Clicks into the entry line where it was seen, replaces its text and presses Return.
    void EnterAt(SpectrometerView* view, const QPointF& editorAt, const QString& text)
    {
        ClickAt(view, editorAt);
        Press(view, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
        Type(view, text);
        Press(view, Qt::Key_Return);
    }
    static QPointF CentreOf(QGraphicsItem* item) { return item->sceneBoundingRect().center(); }
    // A dye recorded on Analyze Solution and 520 nm accepted with the page's own tool.
    SpecCoordinatesTool* ToolOnAcceptedDye()
    {
        EXPECT_TRUE(StartAndCalibrate());
        RecordDye();
        SpecCoordinatesTool* tool = PageTool(SolutionView());
        EXPECT_NE(tool, nullptr);
        if (tool) {
            EXPECT_TRUE(AcceptWavelength(SolutionView(), tool, QStringLiteral("520")));
        }
        return tool;
    }
};

TEST_F(CoordinatesBox, TheBoxStaysWhereWavelengthsAreTypedAndAccepted)
{
    SpecCoordinatesTool* tool = ToolOnAcceptedDye();
    ASSERT_NE(tool, nullptr);
    SpectrometerView* view = SolutionView();
    // Where the user clicks to type the next wavelength.
    const QPointF editor = CentreOf(tool->LineRenderer()->Editor());
    auto editorStays = [&]() -> ::testing::AssertionResult {
        const QRectF now = tool->LineRenderer()->Editor()->sceneBoundingRect();
        if (now.contains(editor))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the entry line went from around " << editor.x() << "," << editor.y() << " to "
               << now.x() << ".." << now.right() << "," << now.y() << ".." << now.bottom();
    };
    // Far apart, and beyond both ends of the spectrum: the marker goes far each time.
    const struct {
        const char* typed;
        double nm;
    } wavelengths[] = {{"600", 600.0}, {"450", 450.0}, {"1200", 950.0}, {"200", 380.0}};
    for (const auto& w : wavelengths) {
        SCOPED_TRACE(w.typed);
        // The line is put away a moment after the accept; a click on the box brings it back.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tool->IsLineHidePending(); }));
        if (!tool->LineRenderer()->Editor()->isVisible())
            ClickAt(view, editor);
        EnterAt(view, editor, QString::fromLatin1(w.typed));
        EXPECT_NEAR(tool->Point().x(), w.nm, 1.0);
        EXPECT_TRUE(editorStays());
        ZVisualControlElement* accept = tool->LineRenderer()->AcceptControl();
        ASSERT_TRUE(accept->isVisible());
        ClickItem(view, accept);
        double wavelength = 0.0;
        ASSERT_TRUE(Controller()->GetWavelength(view->RunLegend()->Items().first().runNumber,
                                                wavelength));
        EXPECT_NEAR(wavelength, w.nm, 1.0);
        EXPECT_TRUE(editorStays());
        // The marker stands on the point the box reads.
        EXPECT_NEAR(tool->Annotation()->GetBoxCenterInUnits().x(), tool->Point().x(), 0.5);
    }
}

TEST_F(CoordinatesBox, EachClickOnAnArrowStepsOnePoint)
{
    SpecCoordinatesTool* tool = ToolOnAcceptedDye();
    ASSERT_NE(tool, nullptr);
    SpectrometerView* view = SolutionView();
    // Accepted, the box puts its entry line away a moment after it lost the focus; a click on
    // the box brings the line back and shows the arrows, without the accept control.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tool->IsLineHidePending(); }));
    ASSERT_FALSE(tool->LineRenderer()->IsActive());
    ClickItem(view, tool->ReadOutBox());
    ASSERT_FALSE(tool->LineRenderer()->AcceptControl()->isVisible());
    const struct {
        ZVisualControlElement* arrow;
        int step;
    } arrows[] = {{tool->RightArrow(), +1}, {tool->LeftArrow(), -1}};
    for (const auto& a : arrows) {
        SCOPED_TRACE(a.step);
        ASSERT_TRUE(a.arrow->isVisible());
        // Three clicks where the arrow was seen, as a user clicks without moving the mouse.
        const QPointF seen = CentreOf(a.arrow);
        const int before = tool->PointIndex();
        for (int click = 1; click <= 3; ++click) {
            ClickAt(view, seen);
            EXPECT_EQ(tool->PointIndex(), before + click * a.step) << "click " << click;
            EXPECT_TRUE(a.arrow->isVisible()) << "click " << click;
            EXPECT_TRUE(a.arrow->sceneBoundingRect().contains(seen)) << "click " << click;
        }
    }
}

} // namespace
