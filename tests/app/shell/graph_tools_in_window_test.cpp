// The graph tools as the window shows them: stacked above the spectra they sit on, the range
// selection tool made and removed by the Time page's button, and box handles that go once the
// user is elsewhere; the registry's steps reaching every tool.
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/box_control_point.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QImage>

using namespace ShellTest;

namespace {

class GraphToolsInWindow : public SolutionBenchFixture {
protected:
    // The run's colour within the scene rectangle, as the view draws it.
    int ColourPixels(SpectrometerView* view, const QRectF& sceneRect, QColor colour)
    {
        const QImage image = view->viewport()->grab().toImage();
        const QRect area = view->mapFromScene(sceneRect).boundingRect().intersected(image.rect());
        int found = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel(image.pixel(x, y));
                found += std::abs(pixel.red() - colour.red()) <= 24 &&
                         std::abs(pixel.green() - colour.green()) <= 24 &&
                         std::abs(pixel.blue() - colour.blue()) <= 24;
            }
        return found;
    }
    static QList<SpecSelectionTool*> SelectionTools(SpectrometerView* view)
    {
        QList<SpecSelectionTool*> found;
        for (ZGraphTool* tool : view->MainGraph()->ToolList())
            if (auto* selection = qobject_cast<SpecSelectionTool*>(tool))
                found.append(selection);
        return found;
    }
    static bool HandlesShown(SpecSelectionTool* tool)
    {
        for (ZBoxControlPointWidget* handle : tool->Box()->ControlPoints())
            if (handle->isVisible())
                return true;
        return false;
    }
};

TEST_F(GraphToolsInWindow, ToolsStackAboveTheSpectrumTheySitOn)
{
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerView* view = SolutionView();
    RecordDye();
    SpectrometerTwoDimensionDataRender* renderer = ShownRenderer(view);
    ASSERT_NE(renderer, nullptr);
    SpecCoordinatesTool* tool = PageTool(view);
    ASSERT_TRUE(AcceptWavelength(view, tool, QStringLiteral("520")));
    ASSERT_TRUE(tool->IsAssociatedWithData());
    Window()->DisplayTools()->AnnotationButton()->click();
    auto* note = qobject_cast<SpecTextAnnotationTool*>(view->MainGraph()->ToolList().last());
    ASSERT_NE(note, nullptr);

    // Every part of both tools lies above the spectrum, among the same items.
    for (ZAttachableAnnotation* annotation : {tool->Annotation(), note->Annotation()}) {
        for (QGraphicsItem* part : std::initializer_list<QGraphicsItem*>{
                 annotation->MainBox(), annotation->AnchorBox(), annotation->Line()}) {
            ASSERT_EQ(part->parentItem(), renderer->parentItem());
            EXPECT_GT(part->zValue(), renderer->zValue());
        }
    }
    for (ZVisualControlElement* control : tool->ControlElements())
        EXPECT_GT(control->zValue(), renderer->zValue());

    // The read-out box moved onto the dye's band hides the curve under it.
    ZSmartToolBox* box = tool->ReadOutBox();
    const QPointF peak(renderer->GetXAxis()->ValueToPixel(520.0),
                       renderer->GetYAxis()->ValueToPixel(0.8));
    box->setPos(peak - QPointF(box->size().width() / 2, box->size().height() / 2));
    const QColor colour = renderer->BaseColor;
    const QRectF inside = box->sceneBoundingRect().adjusted(4, 4, -4, -4);
    // The curve crosses the box's place: drawn there without the box.
    box->hide();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return ColourPixels(view, inside, colour) > 10; }));
    box->show();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return ColourPixels(view, inside, colour) == 0; }))
        << ColourPixels(view, inside, colour);
}

TEST_F(GraphToolsInWindow, SelectionToolsComeAndGoByTheTimeButtonAndKeepNoHandlesOnceLeft)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::TimePage, solution);
    SpectrometerView* view = Tab(SpectrometerTypes::TimePage, 0)->View();
    RecordSeries(3);
    RecordSeries(3);
    ASSERT_EQ(view->RunLegend()->Items().size(), 2);
    ZToolButton* button = Window()->DisplayTools()->SelectionButton();
    ASSERT_TRUE(button->isVisibleTo(Window()));

    // Both runs on the graph at once, compared.
    ASSERT_TRUE(Window()->DisplayTools()->ComparisonButton()->isVisibleTo(Window()));
    Window()->DisplayTools()->ComparisonButton()->click();

    // The button makes a tool for the current run; another for the other run.
    button->click();
    ASSERT_EQ(SelectionTools(view).size(), 1);
    SpecSelectionTool* second = SelectionTools(view).first();
    view->RunLegend()->SetActiveItem(0, false);
    button->click();
    ASSERT_EQ(SelectionTools(view).size(), 2);
    SpecSelectionTool* first = SelectionTools(view).last();
    ASSERT_NE(first, second);
    SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
    ASSERT_NE(renderer, nullptr);
    for (SpecSelectionTool* tool : {first, second}) {
        ASSERT_TRUE(tool->Box()->isVisible());
        EXPECT_EQ(tool->Box()->parentItem(), renderer->parentItem());
        EXPECT_GT(tool->Box()->zValue(), renderer->zValue());
    }

    // Side by side below the live-scan inset, as the user leaves them: a click on one box shows
    // its handles; a click on the other takes them away from the first; a click on the graph
    // itself leaves none.
    const QRectF area = view->MainGraph()->GetPlotArea()->GetDataArea()->rect();
    first->Box()->setPos(area.left() + 60, area.center().y() + 40);
    second->Box()->setPos(area.center().x() + 60, area.center().y() + 40);
    ClickItem(view, first->Box());
    EXPECT_TRUE(HandlesShown(first));
    ClickItem(view, second->Box());
    EXPECT_TRUE(HandlesShown(second));
    EXPECT_FALSE(HandlesShown(first));
    const QRectF scene = view->MainGraph()->GetPlotArea()->GetDataArea()->sceneBoundingRect();
    const QPointF elsewhere = scene.topLeft() + QPointF(8, scene.height() - 8);
    for (SpecSelectionTool* tool : {first, second})
        ASSERT_FALSE(tool->Box()->sceneBoundingRect().contains(elsewhere));
    ClickAt(view, elsewhere);
    EXPECT_FALSE(HandlesShown(second));
    EXPECT_FALSE(HandlesShown(first));

    // The button again on the same run takes its tool away.
    button->click();
    ASSERT_EQ(SelectionTools(view).size(), 1);
    EXPECT_EQ(SelectionTools(view).first(), second);
}

TEST_F(GraphToolsInWindow, TheRegistrysStepsReachEveryTool)
{
    // Each graph the window builds brings its own maker of box handles.
    ZBoxControlPointWidgetCreator* before = &ZBoxControlPointWidgetCreator::Instance();
    ASSERT_TRUE(StartAndCalibrate());
    EXPECT_NE(&ZBoxControlPointWidgetCreator::Instance(), before);

    // The registry's "rebuild the box text" step lays the read-out out again in the tool's font.
    SpectrometerView* view = SolutionView();
    SpecCoordinatesTool* tool = PageTool(view);
    ASSERT_NE(tool, nullptr);
    const double width = tool->ReadOutBox()->size().width();
    QFont larger = tool->Font();
    if (larger.pointSize() > 0)
        larger.setPointSize(larger.pointSize() * 2);
    else
        larger.setPixelSize(larger.pixelSize() * 2);
    tool->SetFont(larger);
    EXPECT_EQ(tool->ReadOutBox()->size().width(), width);
    view->MainGraph()->UpdateToolViews();
    EXPECT_GT(tool->ReadOutBox()->size().width(), width * 1.5);
}

} // namespace
