// The range selection tool on a plot area whose render set draws one measurement through a fake
// bundle that records the selections handed to it: binding to the curve, the box read through
// the axes, the box kept over the range while the axes change, focus, enabling, hiding with the
// data, undo of a drag, deletion with the data set, and the saved form.
#include "graph/tools/graph_selection_tool.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/box_control_point.h"
#include "graph/tools/smart_tool_line.h"
#include "tests/graph/framework/plotarea/plot_area_fixture.h"
#include "tests/support/graph/fake_graph_bundle.h"
#include "tests/support/graph/fake_measurement.h"

#include <QDomDocument>
#include <QGraphicsSceneMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using PlotAreaTest::PlotAreaFixture;

bool NearValue(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

::testing::AssertionResult SameSelectionBox(const QRectF& a, const QRectF& b)
{
    if (NearValue(a.x(), b.x()) && NearValue(a.y(), b.y()) && NearValue(a.width(), b.width()) &&
        NearValue(a.height(), b.height()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x() << ", " << a.y() << ", " << a.width()
                                         << " x " << a.height() << ") is not (" << b.x() << ", "
                                         << b.y() << ", " << b.width() << " x " << b.height()
                                         << ")";
}

// The ordered range of a selection.
std::pair<double, double> SelectedRange(const ZSelection& selection)
{
    ZDataValue low;
    ZDataValue high;
    selection.GetOrderedValueRange(low, high);
    return {low.ToDouble(), high.ToDouble()};
}

// Deletes a tool that asks for it only once the event loop comes back, as a graph's registry
// does when the request arrives from inside a data event.
struct LaterDeletingRegistry : ZEventHandlerHost {
    void OnDeleteRequested(ZGraphTool* tool) { tool->deleteLater(); }
};

class GraphSelectionToolTest : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        plotArea->SetBehaviorWhenNewDataSetAdded(2);
        axis = AddAxis(0, temperature.Token());
        ASSERT_NE(axis, nullptr);
        ZRenderSet* set = plotArea->FindRenderSetOfAxis(axis);
        ASSERT_EQ(set->GetRenderers().size(), 1);
        renderer = set->GetRenderers().first();
        bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
        ASSERT_NE(bundle, nullptr);
        xAxis = plotArea->GetIndependentAxis();
        xAxis->SetRange(0, 100);
        axis->SetRange(0, 50);
        for (int i = 0; i <= 10; ++i)
            bundle->AddPoint(i * 10.0, i * 4.0);
        info = temperature.AddDataSet(QStringLiteral("Run 2"));
        ZDataSymbol symbol;
        symbol.SetColor(qRgb(10, 120, 200));
        info->SetDataSymbol(symbol);
        bundle->inputDataSets[1] = info;
        tool = new ZGraphSelectionTool(plotArea->GetDataArea(), scope, plotArea.get(), nullptr, 0);
        Stack()->Clear();
    }
    void TearDown() override
    {
        delete tool.data();
        PlotAreaFixture::TearDown();
    }

    void Bind()
    {
        ZPlotArea::RendererLists lists;
        plotArea->CollectRendererLists(lists);
        tool->AddSelection(lists);
    }

    QRectF PixelRect(double x0, double x1, double y0, double y1) const
    {
        return QRectF(QPointF(xAxis->ValueToPixel(x0), axis->ValueToPixel(y1)),
                      QPointF(xAxis->ValueToPixel(x1), axis->ValueToPixel(y0)));
    }

    void Mouse(QGraphicsItem* item, QEvent::Type type, const QPointF& at, const QPointF& last)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(at);
        event.setLastScenePos(last);
        event.setPos(item->mapFromScene(at));
        event.setLastPos(item->mapFromScene(last));
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton
                                                                   : Qt::LeftButton);
        scene.sendEvent(item, &event);
    }

    // Drags the item by its centre by the offset, in two steps.
    void DragBy(QGraphicsItem* item, const QPointF& offset)
    {
        const QPointF from = item->mapToScene(item->boundingRect().center());
        const QPointF middle = from + offset / 2;
        Mouse(item, QEvent::GraphicsSceneMousePress, from, from);
        Mouse(item, QEvent::GraphicsSceneMouseMove, middle, from);
        Mouse(item, QEvent::GraphicsSceneMouseMove, from + offset, middle);
        Mouse(item, QEvent::GraphicsSceneMouseRelease, from + offset, from + offset);
    }

    const TestSupport::FakeGraphBundle::SelectionPair& LastPair() const
    {
        return bundle->appliedPairs.back();
    }

    QUuid scope = QUuid::createUuid();
    ZLinearAxis* axis = nullptr;
    ZLinearAxis* xAxis = nullptr;
    ZTwoDimensionDataRender* renderer = nullptr;
    TestSupport::FakeGraphBundle* bundle = nullptr;
    TestSupport::FakeDataInfo* info = nullptr;
    QPointer<ZGraphSelectionTool> tool;
};

TEST_F(GraphSelectionToolTest, BuildsATranslucentBoxStaggeredByToolCount)
{
    ZSmartToolBox* box = tool->Box();
    EXPECT_EQ(tool->GetToolType(), ZGraphTool::SelectionToolType);
    EXPECT_EQ(box->size(), QSizeF(100, 100));
    EXPECT_TRUE(box->IsAllowResizing());
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(tool->Annotation()->AnchorBox()->isVisible());
    EXPECT_FALSE(tool->Annotation()->Line()->isVisible());
    QColor active(QStringLiteral("darkSlateGray"));
    active.setAlpha(60);
    EXPECT_EQ(box->GetActiveBorderColor(), active);
    EXPECT_EQ(box->GetInactiveBorderColor(), QColor(QStringLiteral("lightSlateGray")));
    EXPECT_EQ(tool->EnabledFillColor(), QColor(255, 239, 213));
    EXPECT_TRUE(tool->IsSelectionEnabled());

    const QRectF area = plotArea->GetDataArea()->geometry();
    for (int count : {1, 3}) {
        ZGraphSelectionTool other(plotArea->GetDataArea(), scope, plotArea.get(), nullptr, count);
        EXPECT_EQ(other.Box()->pos(),
                  ZSmartToolBox::DefaultBoxOrigin(count, area, QSizeF(50, 50), 30));
    }
}

TEST_F(GraphSelectionToolTest, WithoutACurveTheToolFollowsNoAxisAndSelectsNothing)
{
    EXPECT_TRUE(tool->IndependentAxes().isEmpty());
    EXPECT_TRUE(tool->DependentAxes().isEmpty());
    DragBy(tool->Box(), QPointF(30, 20));
    EXPECT_EQ(tool->IndependentMinimum(), 0.0);
    EXPECT_EQ(tool->DependentMaximum(), 0.0);
    EXPECT_TRUE(bundle->appliedPairs.empty());
}

TEST_F(GraphSelectionToolTest, BindingFollowsTheAxesAndTakesTheCurvesColour)
{
    Bind();
    EXPECT_EQ(bundle->selectionScope, scope);
    ASSERT_EQ(tool->IndependentAxes().size(), 1);
    EXPECT_EQ(tool->IndependentAxes().first(), xAxis);
    ASSERT_EQ(tool->DependentAxes().size(), 1);
    EXPECT_EQ(tool->DependentAxes().first(), axis);
    EXPECT_TRUE(tool->IsAssociatedWith(renderer->GetDataToken()));
    EXPECT_EQ(tool->Definition().inputDefinition.renderer, renderer);

    QColor enabled(10, 120, 200);
    enabled.setAlpha(60);
    EXPECT_EQ(tool->EnabledFillColor(), enabled);
    EXPECT_EQ(tool->DisabledFillColor(), QColor(QStringLiteral("gainsBoro")));
    EXPECT_EQ(tool->Box()->GetFocusedFillColor(), enabled);
    EXPECT_EQ(tool->Box()->GetFocusedOpacity(), 60);
    EXPECT_EQ(tool->Box()->GetUnfocusedOpacity(), 15);

    // Binding again adds no axis twice.
    Bind();
    EXPECT_EQ(tool->IndependentAxes().size(), 1);
    EXPECT_EQ(tool->DependentAxes().size(), 1);

    // A new symbol colour recolours the enabled box at once; a disabled box stays grey.
    ZData::ZDataSymbolChangedEventArgs change;
    change.newSymbol.SetColor(qRgb(200, 10, 10));
    info->DataSymbolChanged.Raise(info, change);
    EXPECT_EQ(tool->Box()->GetFocusedFillColor(), QColor(200, 10, 10));
    tool->SetSelectionEnabled(false);
    change.newSymbol.SetColor(qRgb(0, 200, 0));
    info->DataSymbolChanged.Raise(info, change);
    EXPECT_EQ(tool->Box()->GetFocusedFillColor(), QColor(QStringLiteral("gainsBoro")));
    tool->SetSelectionEnabled(true);
    EXPECT_EQ(tool->Box()->GetFocusedFillColor(), QColor(0, 200, 0));
}

TEST_F(GraphSelectionToolTest, TheBoxBecomesBothValueRangesThroughTheRenderersAxes)
{
    Bind();
    struct Case {
        const char* name;
        QRectF rect;
    };
    const QRectF upright = PixelRect(20, 60, 10, 30);
    const Case cases[] = {
        {"upright", upright},
        {"upside down", QRectF(upright.bottomRight(), upright.topLeft())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bundle->appliedPairs.clear();
        tool->SelectByRect(c.rect);
        ASSERT_EQ(bundle->appliedPairs.size(), 1u);
        const auto& pair = LastPair();
        EXPECT_EQ(pair.inputA, 0);
        EXPECT_EQ(pair.inputB, 1);
        EXPECT_FALSE(pair.force);
        EXPECT_TRUE(pair.a.Active && pair.b.Active);
        EXPECT_TRUE(NearValue(SelectedRange(pair.a).first, 20) && NearValue(SelectedRange(pair.a).second, 60));
        EXPECT_TRUE(NearValue(SelectedRange(pair.b).first, 10) && NearValue(SelectedRange(pair.b).second, 30));
    }
}

TEST_F(GraphSelectionToolTest, BoxStaysOverTheSelectedRangeWhileAxesChangeOnceBoundsAreSet)
{
    Bind();
    const QRectF before = tool->Box()->geometry();
    xAxis->SetRange(0, 200);
    axis->SetRange(-50, 50);
    EXPECT_TRUE(SameSelectionBox(tool->Box()->geometry(), before)) << "bounds never set";

    xAxis->SetRange(0, 100);
    axis->SetRange(0, 50);
    tool->Box()->setGeometry(PixelRect(20, 60, 10, 30));
    EXPECT_TRUE(NearValue(tool->IndependentMinimum(), 20));
    EXPECT_TRUE(NearValue(tool->IndependentMaximum(), 60));
    EXPECT_TRUE(NearValue(tool->DependentMinimum(), 10));
    EXPECT_TRUE(NearValue(tool->DependentMaximum(), 30));

    xAxis->SetRange(10, 110);
    EXPECT_TRUE(SameSelectionBox(tool->Box()->geometry(), PixelRect(20, 60, 10, 30)));
    axis->SetRange(0, 100);
    EXPECT_TRUE(SameSelectionBox(tool->Box()->geometry(), PixelRect(20, 60, 10, 30)));
    const auto& pair = LastPair();
    EXPECT_TRUE(NearValue(SelectedRange(pair.a).first, 20) && NearValue(SelectedRange(pair.a).second, 60));
    EXPECT_TRUE(NearValue(SelectedRange(pair.b).first, 10) && NearValue(SelectedRange(pair.b).second, 30));
}

TEST_F(GraphSelectionToolTest, FocusLossKeepsTheSelectionDisablingAndHidingWithdrawIt)
{
    Bind();
    tool->Box()->setFocus();
    ASSERT_TRUE(tool->HasFocus());
    ASSERT_FALSE(bundle->appliedPairs.empty());
    EXPECT_TRUE(LastPair().a.Active && LastPair().b.Active);

    const size_t applied = bundle->appliedPairs.size();
    tool->Box()->clearFocus();
    ASSERT_FALSE(tool->HasFocus());
    // Nothing withdrawn: no pair went to the bundle without its activation.
    for (size_t i = applied; i < bundle->appliedPairs.size(); ++i)
        EXPECT_TRUE(bundle->appliedPairs[i].a.Active);
    EXPECT_TRUE(LastPair().a.Active && LastPair().b.Active);

    tool->SetSelectionEnabled(false);
    EXPECT_FALSE(LastPair().a.Active || LastPair().b.Active);
    EXPECT_EQ(tool->Box()->GetFocusedFillColor(), QColor(QStringLiteral("gainsBoro")));
    EXPECT_EQ(tool->Box()->GetUnfocusedOpacity(), 30);
    tool->SetSelectionEnabled(true);
    EXPECT_TRUE(LastPair().a.Active && LastPair().b.Active);

    const ZDataToken data = renderer->GetDataToken();
    tool->HideForData(data);
    EXPECT_FALSE(LastPair().a.Active || LastPair().b.Active);
    EXPECT_EQ(bundle->deletedSelections.size(), 2u);
    EXPECT_FALSE(tool->Box()->isVisible());

    tool->ShowForData(data);
    EXPECT_TRUE(tool->Box()->isVisible());
    EXPECT_TRUE(LastPair().a.Active && LastPair().b.Active);
}

TEST_F(GraphSelectionToolTest, UndoingABoxDragMovesBoxAndSelectionBack)
{
    Bind();
    tool->Box()->setGeometry(PixelRect(20, 60, 10, 30));
    const QRectF start = tool->Box()->geometry();
    DragBy(tool->Box(), QPointF(xAxis->ValueSpanToPixels(10), 0));
    ASSERT_EQ(Stack()->Index(), 1);
    EXPECT_TRUE(NearValue(SelectedRange(LastPair().a).first, 30));

    Stack()->Undo();
    EXPECT_TRUE(SameSelectionBox(tool->Box()->geometry(), start));
    EXPECT_TRUE(NearValue(SelectedRange(LastPair().a).first, 20) && NearValue(SelectedRange(LastPair().a).second, 60));
    Stack()->Redo();
    EXPECT_TRUE(NearValue(SelectedRange(LastPair().a).first, 30) && NearValue(SelectedRange(LastPair().a).second, 70));
}

TEST_F(GraphSelectionToolTest, ResizingByAHandleSelectsTheNewRange)
{
    Bind();
    tool->Box()->setGeometry(PixelRect(20, 60, 10, 30));
    tool->Box()->CreateControlPoint(ZBoxControlPointWidget::BottomRight);
    ZBoxControlPointWidget* handle = tool->Box()->ControlPoints().last();
    const QPointF to = plotArea->GetDataArea()->mapToScene(PixelRect(20, 80, 0, 30).bottomRight());
    const QPointF from = handle->mapToScene(handle->boundingRect().center());
    Mouse(handle, QEvent::GraphicsSceneMousePress, from, from);
    Mouse(handle, QEvent::GraphicsSceneMouseMove, to, from);
    Mouse(handle, QEvent::GraphicsSceneMouseRelease, to, to);
    EXPECT_TRUE(NearValue(SelectedRange(LastPair().a).first, 20) && NearValue(SelectedRange(LastPair().a).second, 80));
    EXPECT_TRUE(NearValue(SelectedRange(LastPair().b).first, 0) && NearValue(SelectedRange(LastPair().b).second, 30));
}

TEST_F(GraphSelectionToolTest, DeletingTheCurvesDataSetDeletesTheToolThroughTheRegistry)
{
    Bind();
    LaterDeletingRegistry registry;
    tool->DeleteRequested.AddDelegate(&registry, &LaterDeletingRegistry::OnDeleteRequested);
    ZData::ZInputDataSetDeletedEventArgs args;
    bundle->InputDataSetDeleted.Raise(*bundle, args);
    ASSERT_FALSE(tool.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());
    // The bundle no longer reaches the tool.
    bundle->InputDataSetDeleted.Raise(*bundle, args);
}

// Another measurement on the axis takes the renderer into the undo step; clearing the steps,
// as a document reset does, deletes it, and the repository then deletes its bundle. The tool
// lives on and reaches neither, and its own end touches neither.
TEST_F(GraphSelectionToolTest, TheCurveGoingFirstLeavesTheToolNothingThatWent)
{
    Bind();
    tool->Box()->setGeometry(PixelRect(20, 60, 10, 30));
    tool->SetSelectionsActive(true);
    ASSERT_TRUE(tool->HasActiveSelection());
    QPointer<ZTwoDimensionDataRender> gone(renderer);
    ZRenderSet* set = plotArea->FindRenderSetOfAxis(axis);
    set->RequestMeasurementChange(axis, pressure.Token(), temperature.Token());
    Stack()->Clear();
    ASSERT_TRUE(gone.isNull());
    auto held = std::find_if(services.bundles.begin(), services.bundles.end(),
                             [&](const auto& made) { return made.get() == bundle; });
    ASSERT_NE(held, services.bundles.end());
    bundle->RaiseDeleted();
    held->reset();
    bundle = nullptr;

    EXPECT_EQ(tool->Definition().inputDefinition.renderer, nullptr);
    EXPECT_EQ(tool->Definition().inputDefinition.bundle, nullptr);
    tool->OnAxisUnitChanged(axis, 0, 1);
    tool->ReapplyBox();
    tool->SetSelectionsActive(true);
    EXPECT_FALSE(tool->HasActiveSelection());
    delete tool.data();
}

TEST_F(GraphSelectionToolTest, SavedFormRestoresRangesAndEnabling)
{
    Bind();
    tool->Box()->setGeometry(PixelRect(20, 60, 10, 30));
    tool->SetSelectionEnabled(false);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("GraphSelectionTool"));
    document.appendChild(element);
    tool->Save(element);
    EXPECT_EQ(QUuid(element.attribute(QStringLiteral("ZTDDRUniqueId"))), renderer->GetUniqueId());
    EXPECT_EQ(element.attribute(QStringLiteral("LineGraphSelectionEnabled")), QStringLiteral("FALSE"));
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("SmartTool")).isNull());
    const QDomElement definition =
        element.firstChildElement(QStringLiteral("LineGraphIndividualSelectionDefinitionElement"));
    ASSERT_FALSE(definition.isNull());
    EXPECT_FALSE(
        definition.firstChildElement(QStringLiteral("LineGraphIndividualSelectionUnitIndependentElement"))
            .isNull());

    ZGraphSelectionTool restored(plotArea->GetDataArea(), scope, plotArea.get(), nullptr, 0);
    ZPlotArea::RendererLists lists;
    plotArea->CollectRendererLists(lists);
    restored.AddSelection(lists);
    bundle->createdPairs.clear();
    restored.Restore(element);
    ASSERT_EQ(bundle->createdPairs.size(), 1u);
    EXPECT_TRUE(NearValue(SelectedRange(bundle->createdPairs[0].a).first, 20));
    EXPECT_TRUE(NearValue(SelectedRange(bundle->createdPairs[0].b).second, 30));
    EXPECT_FALSE(restored.IsSelectionEnabled());
    EXPECT_TRUE(SameSelectionBox(restored.Box()->geometry(), tool->Box()->geometry()));

    // Without the enabled attribute the tool is enabled.
    element.removeAttribute(QStringLiteral("LineGraphSelectionEnabled"));
    restored.Restore(element);
    EXPECT_TRUE(restored.IsSelectionEnabled());
}

TEST_F(GraphSelectionToolTest, DamagedSelectionsRestoreWithoutHarm)
{
    Bind();
    tool->Box()->setGeometry(PixelRect(20, 60, 10, 30));
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("GraphSelectionTool"));
    document.appendChild(saved);
    tool->Save(saved);

    struct Case {
        const char* name;
        const char* begin;
        const char* end;
        bool pairMade;
    };
    const Case cases[] = {
        {"not a number", "nan", "60", false},
        {"infinite", "20", "inf", false},
        {"reversed", "60", "20", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDomElement element = saved.cloneNode(true).toElement();
        element.setAttribute(QStringLiteral("ZTDDRUniqueId"), QUuid::createUuid().toString());
        QDomElement independent =
            element.firstChildElement(QStringLiteral("LineGraphIndividualSelectionDefinitionElement"))
                .firstChildElement(QStringLiteral("LineGraphIndividualSelectionUnitIndependentElement"));
        ASSERT_FALSE(independent.isNull());
        independent.firstChildElement(QStringLiteral("SelectionBeginValue"))
            .setAttribute(QStringLiteral("Value"), QString::fromLatin1(c.begin));
        independent.firstChildElement(QStringLiteral("SelectionEndValue"))
            .setAttribute(QStringLiteral("Value"), QString::fromLatin1(c.end));

        ZGraphSelectionTool restored(plotArea->GetDataArea(), scope, plotArea.get(), nullptr, 0);
        // Unbound first: nothing to hand the ranges to.
        restored.Restore(element);
        ZPlotArea::RendererLists lists;
        plotArea->CollectRendererLists(lists);
        restored.AddSelection(lists);
        bundle->createdPairs.clear();
        restored.Restore(element);
        EXPECT_EQ(bundle->createdPairs.size(), c.pairMade ? 1u : 0u);
        if (c.pairMade) {
            EXPECT_TRUE(NearValue(SelectedRange(bundle->createdPairs[0].a).first, 20));
            EXPECT_TRUE(NearValue(SelectedRange(bundle->createdPairs[0].a).second, 60));
        }
        EXPECT_TRUE(restored.IsSelectionEnabled());
    }
}

} // namespace
