// The multi-plot-area coordinates tool over a plot area that draws two measurements through fake
// bundles; the test answers the bundles' interpolations and nearest-point searches in any order.
// Snapping with its hysteresis and dense-point switch, batches, live data, the bare tool, line
// presses, plot-area removal, stepping by keys, the undo commands and their guard.
#include "graph/tools/multi_plot_area_tool.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_owner.h"
#include "graph/tools/text_element.h"
#include "tests/graph/framework/plotarea/plot_area_fixture.h"
#include "tests/support/graph/fake_graph_bundle.h"

#include <QAction>
#include <QKeyEvent>
#include <QPointer>

#include <cmath>

namespace {

using PlotAreaTest::PlotAreaFixture;
using TestSupport::FakeGraphBundle;

// The widget holding the plot area; its margins put the tool's data area over the plot area's.
class MarginOwner : public QGraphicsWidget, public IDataAreaBoundsOwner {
public:
    // Margins are plain fields, so SetUp can copy them from the laid-out plot area after the
    // holder exists.
    double DataAreaLeftMargin() const override { return left; }
    double DataAreaRightMargin() const override { return right; }

    double left = 0.0;
    double right = 0.0;
};

// Records what the tool reports through its text hooks.
class ReportingSpanTool : public ZSpanMultiplePlotAreaTool {
public:
    using ZSpanMultiplePlotAreaTool::ZSpanMultiplePlotAreaTool;

    // Appends instead of overwriting, so a test can tell that no report came from a report of the
    // same value.
    void OnCursorValueChanged(double x) override { cursorValues.append(x); }
    void OnLinePressed() override { ++linePresses; }

    QList<double> cursorValues;
    int linePresses = 0;
};

// Keeps the focused flag of every event in order, so that both the number of events and the last
// state can be checked.
struct FocusLog : ZEventHandlerHost {
    void OnFocus(ToolFocusChangedEventArgs& args) { focus.append(args.focused); }
    QList<bool> focus;
};

// Holds one tool over one plot area with two y axes, each drawing its own fake bundle. The bundles
// answer nothing by themselves: a test moves the cursor, then raises the interpolation and search
// answers in the order it wants to examine.
class MultiPlotAreaToolTest : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        plotArea->SetBehaviorWhenNewDataSetAdded(2);
        yA = AddAxis(0, temperature.Token());
        yB = AddAxis(0, pressure.Token());
        ASSERT_TRUE(yA && yB);
        // The bundles are fetched through the render sets, so a and b are the very objects the
        // tool will query. They must differ, because the tests answer them separately.
        a = BundleOf(yA);
        b = BundleOf(yB);
        ASSERT_TRUE(a && b && a != b);
        xAxis = plotArea->GetIndependentAxis();
        // One pixel per unit on every axis, so that positions below are exact.
        xAxis->SetRange(0, xAxis->rect().width());
        yA->SetRange(0, yA->rect().height());
        yB->SetRange(0, yB->rect().height());
        ASSERT_EQ(xAxis->GetPixelsPerUnit(), 1.0);
        ASSERT_EQ(yA->GetPixelsPerUnit(), 1.0);

        holder = new MarginOwner;
        scene.addItem(holder);
        holder->setGeometry(0, 0, 400, 300);
        const QRectF area = plotArea->DataAreaWidget()->geometry();
        // Margins are the distances from the plot area's outer edges to its data area. The right
        // one is width minus the data area's right edge, so an area ending at 380 in a width of
        // 400 would give 20.
        holder->left = area.left();
        holder->right = plotArea->size().width() - area.right();
        tool = new ReportingSpanTool(holder, {plotArea.get()});
        tool->ToolFocusChanged.AddDelegate(&focusLog, &FocusLog::OnFocus);
        // Setting up may leave steps behind; clearing them lets tests compare the stack index with
        // absolute counts.
        Stack()->Clear();
    }
    // The undo stack goes first, while the tool its commands may refer to still exists, and the
    // tool goes before the holder it was built on. The tool is deleted through a QPointer, so a
    // test that has already deleted it leaves null here, which delete accepts.
    void TearDown() override
    {
        ZUndoStack::Shutdown();
        delete tool.data();
        delete holder;
        PlotAreaFixture::TearDown();
    }

    // Returns null when the axis has no render set, the set has no renderer, or the first
    // renderer's bundle is not a fake one; SetUp asserts on the result.
    FakeGraphBundle* BundleOf(ZLinearAxis* axis)
    {
        ZRenderSet* set = plotArea->FindRenderSetOfAxis(axis);
        if (!set || set->GetRenderers().isEmpty())
            return nullptr;
        return dynamic_cast<FakeGraphBundle*>(set->GetRenderers().first()->GetBundle());
    }
    // Scene x of the data area's left edge. Adding it turns an axis pixel into a mouse position,
    // subtracting it does the reverse.
    double Left() const { return tool->DataAreaRect().left(); }
    // The handle centre in axis pixels.
    double HandlePixel() const { return tool->HandleCentre().x() - Left(); }
    ZMultiPlotAreaBundleEntry* EntryOf(FakeGraphBundle* bundle) { return tool->Entry(bundle); }
    // Treats every bundle other than a as b, so it is only meaningful for the fixture's two
    // bundles.
    ZLinearAxis* YAxisOf(FakeGraphBundle* bundle) const { return bundle == a ? yA : yB; }
    // A search answer at dx pixels right of where the bundle's search started.
    void AnswerBeside(FakeGraphBundle* bundle, double dx)
    {
        // The search point is in axis pixels. On the x axis a pixel equals its value, so x goes
        // into the answer unconverted, while y is converted by the bundle's own axis.
        const QPointF search = EntryOf(bundle)->searchPoint;
        AnswerSearch(bundle, 5, search.x() + dx, YAxisOf(bundle)->PixelToValue(search.y()));
    }

    // Answers every interpolation request of the bundle still open with y.
    void AnswerInterpolation(FakeGraphBundle* bundle, double y)
    {
        ASSERT_FALSE(bundle->interpolationRequests.empty());
        // The answer carries the x of the latest request, so it matches the cursor position asked
        // for last even when earlier requests went unanswered.
        bundle->RaiseInterpolated(bundle->interpolationRequests.back().x, {y});
    }
    void AnswerSearch(FakeGraphBundle* bundle, int index, double x, double y)
    {
        ZData::ZFindNearestPointEventArgs found;
        // The point and the plain coordinates get the same values, so the answer does not depend
        // on which pair the tool reads. Found is set even for faraway points, which leaves the
        // distance test to the tool.
        found.Index = index;
        found.PointX = found.X = x;
        found.PointY = found.Y = y;
        found.Found = true;
        bundle->RaiseNearestPoint(found);
    }
    // Labels placed at the cursor: every open request answered.
    void Settle(double yOfA, double yOfB)
    {
        AnswerInterpolation(a, yOfA);
        AnswerInterpolation(b, yOfB);
    }
    void Mouse(QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton)
    {
        // The y of 100 is arbitrary but constant, so only x varies between events. A release
        // reports no button held, as Qt does once the last button is up.
        TestSupport::SendSceneMouse(scene, tool, type, QPointF(x, 100), button,
                                    type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton
                                                                              : Qt::MouseButtons(button));
    }
    // Presses the line and moves it to the axis pixel.
    void DragLineTo(double pixel)
    {
        // Pressing exactly on the line's current x keeps the press from adding an offset to the
        // drag. The button stays down afterwards; tests that need the drag ended send the release
        // themselves.
        Mouse(QEvent::GraphicsSceneMousePress, tool->CursorLine().x1());
        Mouse(QEvent::GraphicsSceneMouseMove, Left() + pixel);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Calls the handler directly, so keyboard focus plays no part, and sends no press, so
        // whatever happens is the work of the release alone.
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        tool->keyReleaseEvent(&release);
    }

    MarginOwner* holder = nullptr;
    // Becomes null when the tool is deleted, which lets tests replace or delete it without
    // TearDown deleting it twice.
    QPointer<ReportingSpanTool> tool;
    ZLinearAxis* xAxis = nullptr;
    ZLinearAxis* yA = nullptr;
    ZLinearAxis* yB = nullptr;
    FakeGraphBundle* a = nullptr;
    FakeGraphBundle* b = nullptr;
    FocusLog focusLog;
};

TEST_F(MultiPlotAreaToolTest, RefreshMakesOneLabelPerBundleAndPlacesItOnTheCurve)
{
    a->AddPoint(10, 5);
    a->AddPoint(300, 5);
    b->AddPoint(10, 7);
    b->AddPoint(300, 7);
    tool->Refresh();
    ASSERT_EQ(tool->Entries().size(), 2);
    ZMultiPlotAreaBundleEntry* entry = EntryOf(a);
    ASSERT_NE(entry->label, nullptr);
    EXPECT_EQ(entry->label->GetOwner(), tool.data());
    // After a refresh the answer is wanted for placing the label at once; once it has arrived the
    // entry switches to collecting answers for a batch, as checked below.
    EXPECT_EQ(entry->pendingKind, ZMultiPlotAreaBundleEntry::PlaceLabel);
    ASSERT_FALSE(a->interpolationRequests.empty());
    const auto request = a->interpolationRequests.back();
    EXPECT_EQ(request.method, 1);
    EXPECT_EQ(request.input, 1);
    // The curve is asked for at the handle's centre converted to an axis value, so label and
    // cursor share one x.
    EXPECT_DOUBLE_EQ(request.x, xAxis->PixelToValue(HandlePixel()));

    AnswerInterpolation(a, 40);
    EXPECT_EQ(entry->pendingKind, ZMultiPlotAreaBundleEntry::CollectForBatch);
    // Label points are in the holder's coordinates: the axis pixel plus the data area's position.
    // An axis pixel of 50 in a data area at x 30 gives 80.
    const QPointF origin = plotArea->DataAreaWidget()->pos();
    EXPECT_DOUBLE_EQ(entry->labelPoint.x(), xAxis->ValueToPixel(request.x) + origin.x());
    EXPECT_DOUBLE_EQ(entry->labelPoint.y(), yA->ValueToPixel(40) + origin.y());
    EXPECT_EQ(entry->yValue, 40);
    EXPECT_TRUE(entry->label->MainBox()->isVisible());

    // A label destroyed elsewhere is forgotten; the entry keeps working without it.
    delete entry->label.data();
    EXPECT_EQ(entry->label, nullptr);
    tool->Refresh();
    AnswerInterpolation(a, 41);
    // The entry is looked up afresh instead of being kept across the refresh.
    EXPECT_EQ(EntryOf(a)->yValue, 41);
}

// The limit is strict: 9.99 pixels snaps, exactly 10 does not.
TEST_F(MultiPlotAreaToolTest, ASearchWithinTenPixelsSnapsTheCursorAndTenDoesNot)
{
    struct Case {
        double distance;
        bool snaps;
    };
    for (const Case& c : {Case{9.99, true}, Case{10.0, false}, Case{3.0, true}}) {
        SCOPED_TRACE(c.distance);
        // The points from the previous case are dropped first, or each round would add a second
        // set at the same places.
        a->xs.clear();
        a->ys.clear();
        a->AddPoints(31, 0, 10, [](double) { return 50.0; });
        // A new tool for each case, so no snap or density result from the previous round can
        // influence this one.
        delete tool.data();
        tool = new ReportingSpanTool(holder, {plotArea.get()});
        tool->CentreHandleOn(QPointF(Left() + 200, tool->HandleCentre().y()));
        tool->Refresh();
        Settle(50, 50);
        // The search starts from where the label stood before the drag, not from the new mouse
        // position. Subtracting the data area's position gives that place in axis pixels, the unit
        // of the distances in the cases.
        const QPointF search = EntryOf(a)->labelPoint - plotArea->DataAreaWidget()->pos();
        DragLineTo(150);
        // Both bundles answer; b is outside its (empty) range and needs no search.
        AnswerSearch(a, 15, search.x() + c.distance, yA->PixelToValue(search.y()));
        // The search answer alone changes nothing yet: it waits until the interpolations answered
        // next complete the batch.
        EXPECT_FALSE(tool->IsSnapped());
        Settle(50, 50);
        // With the search starting at 200, an answer at 209.99 pulls the handle there although the
        // mouse is at 150; an answer at 210 is too far, so the handle stays at 150.
        EXPECT_EQ(tool->IsSnapped(), c.snaps);
        EXPECT_EQ(EntryOf(a)->snapped, c.snaps);
        if (c.snaps)
            EXPECT_DOUBLE_EQ(HandlePixel(), search.x() + c.distance);
        else
            EXPECT_DOUBLE_EQ(HandlePixel(), 150);
        Mouse(QEvent::GraphicsSceneMouseRelease, Left() + 150);
    }
}

TEST_F(MultiPlotAreaToolTest, ASnapHoldsWithinTenPixelsOfWhereItHappened)
{
    // Points 20 px apart: far enough to snap while dragging.
    a->AddPoints(16, 0, 20, [](double) { return 50.0; });
    b->AddPoints(16, 0, 20, [](double) { return 80.0; });
    tool->Refresh();
    Settle(50, 80);
    // The bundle met first keeps the tool snapped on every step; the other's point lies 15 px
    // from its search once it has snapped, so only its hold on the snap's place decides.
    auto* first = static_cast<FakeGraphBundle*>(tool->Entries().firstKey());
    // Entries are keyed by bundle, and their order does not follow from the names a and b, so the
    // test asks for the first one and derives the other.
    auto* second = first == a ? b : a;
    DragLineTo(150);
    // Both answers lie within 10 pixels, 2 and 5, so both entries snap and the second gets a snap
    // origin to measure from.
    AnswerBeside(first, 2);
    AnswerBeside(second, 5);
    Settle(50, 80);
    ASSERT_TRUE(EntryOf(second)->snapped);
    // The origin is kept in axis pixels while label points include the data area's offset, hence
    // the left edge added back when the label is placed below.
    const double origin = EntryOf(second)->snapOrigin.x();
    const double dataLeft = plotArea->DataAreaWidget()->pos().x();
    struct Step {
        double fromOrigin;
        bool held;
    };
    // The order matters: a held step leaves the origin where it was, so the next step can measure
    // from it again. The step of 10 moves the origin and therefore comes last.
    for (const Step& step : {Step{9.0, true}, Step{0.0, true}, Step{10.0, false}}) {
        SCOPED_TRACE(step.fromOrigin);
        // Moves the label by hand to the wanted distance from the snap's place; the next mouse
        // move then starts its search from there.
        EntryOf(second)->labelPoint.setX(origin + step.fromOrigin + dataLeft);
        Mouse(QEvent::GraphicsSceneMouseMove, Left() + 160);
        AnswerBeside(first, 2);
        AnswerBeside(second, 15);
        Settle(50, 80);
        // Held, the snap keeps the place where it happened; let go, it starts again from the
        // new search.
        EXPECT_TRUE(tool->IsSnapped());
        // The answer lies 15 pixels from the search, beyond the limit, so this entry is not
        // snapped itself and the tool's snap comes from the first bundle.
        EXPECT_FALSE(EntryOf(second)->snapped);
        EXPECT_EQ(EntryOf(second)->snapOrigin.x() == origin, step.held);
        // At 9 the origin stays behind while the search starts 9 pixels away, so they differ. At 0
        // they coincide. At 10 the origin is renewed from the search, so they are equal again.
        EXPECT_EQ(EntryOf(second)->snapOrigin.x() == EntryOf(second)->searchPoint.x(),
                  !step.held || step.fromOrigin == 0.0);
    }
}

TEST_F(MultiPlotAreaToolTest, DensePointsSwitchSnappingOffUntilTheRelease)
{
    // Neighbours 12 px apart: too dense to snap while dragging.
    a->AddPoints(25, 0, 12, [](double) { return 50.0; });
    tool->Refresh();
    Settle(50, 0);
    DragLineTo(120);
    const QPointF search = EntryOf(a)->searchPoint;
    // The first snap of a drag succeeds in spite of the density, because the spacing only takes
    // effect on the move after it.
    AnswerSearch(a, 10, search.x() + 2, yA->PixelToValue(search.y()));
    Settle(50, 0);
    ASSERT_TRUE(tool->IsSnapped());
    const int searches = a->nearestRequests;

    Mouse(QEvent::GraphicsSceneMouseMove, Left() + 125);
    EXPECT_FALSE(tool->PointsFarApart());
    // No further search is sent once the points count as dense, so the interpolations alone
    // complete the batch and the handle follows the mouse to 125.
    EXPECT_EQ(a->nearestRequests, searches);
    Settle(50, 0);
    EXPECT_FALSE(tool->IsSnapped());
    EXPECT_DOUBLE_EQ(HandlePixel(), 125);

    // The release tries once more, and that answer snaps.
    Mouse(QEvent::GraphicsSceneMouseRelease, Left() + 125);
    // The whole drag, snap included, is a single undo step, pushed at the release without waiting
    // for the last search.
    ASSERT_EQ(Stack()->Index(), 1);
    EXPECT_TRUE(UndoText().endsWith(
        QStringLiteral("ZMP Release mouse of multi plot area coordinates tool")));
    EXPECT_EQ(a->nearestRequests, searches + 1);
    EXPECT_TRUE(tool->IsReleasePending());
    AnswerSearch(a, 10, EntryOf(a)->searchPoint.x() - 1, yA->PixelToValue(EntryOf(a)->searchPoint.y()));
    // Unlike during the drag, this answer is applied at once: no interpolation has to be answered
    // first. It also ends the pending state.
    EXPECT_TRUE(tool->IsSnapped());
    EXPECT_FALSE(tool->IsReleasePending());
}

TEST_F(MultiPlotAreaToolTest, LetGoWhereItWasPressedRecordsNoStepButEndsTheDrag)
{
    // Dense points (12 px apart) snapped at pixel 122; the cursor is pressed there through the
    // line or the handle box, and let go where it was pressed: at once, or after a move away.
    a->AddPoints(25, 0, 12, [](double) { return 50.0; });
    tool->Refresh();
    Settle(50, 0);
    struct Case {
        const char* name;
        bool onHandle;
        bool moved;
    };
    const Case cases[] = {
        {"click on the line", false, false},
        {"line moved away and back", false, true},
        {"click on the handle", true, false},
        {"handle moved away and back", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round begins by bringing the tool back to the same rest: drag, snap, release, then
        // answer the search the release sends. Leaving out that last answer would keep a release
        // pending.
        DragLineTo(120);
        const QPointF search = EntryOf(a)->searchPoint;
        AnswerSearch(a, 10, search.x() + 2, yA->PixelToValue(search.y()));
        Settle(50, 0);
        Mouse(QEvent::GraphicsSceneMouseRelease, Left() + 120);
        AnswerSearch(a, 10, EntryOf(a)->searchPoint.x(), 50);
        // The preparing drag may have left a step of its own; clearing it makes an index of 0 mean
        // that the click recorded nothing.
        Stack()->Clear();
        ASSERT_TRUE(tool->IsSnapped());
        ASSERT_FALSE(tool->IsDragging());
        const double at = tool->HandleCentre().x();
        const int searches = a->nearestRequests;

        if (c.onHandle) {
            ZSmartToolBox* handle = tool->Handle();
            const QPointF press = tool->HandleCentre();
            const QPointF away = press + QPointF(30, 0);
            // Each event on the handle carries its current and its previous position, so the move
            // away and the move back are exact opposites and cancel out.
            TestSupport::SendParentMouse(handle, QEvent::GraphicsSceneMousePress, press, press,
                                         Qt::LeftButton);
            if (c.moved) {
                TestSupport::SendParentMouse(handle, QEvent::GraphicsSceneMouseMove, away, press,
                                             Qt::LeftButton);
                TestSupport::SendParentMouse(handle, QEvent::GraphicsSceneMouseMove, press, away,
                                             Qt::LeftButton);
                // Answers the interpolations the moves asked for, so no batch is left open when
                // the release comes.
                Settle(50, 0);
            }
            TestSupport::SendParentMouse(handle, QEvent::GraphicsSceneMouseRelease, press, press,
                                         Qt::NoButton);
        } else {
            Mouse(QEvent::GraphicsSceneMousePress, at);
            if (c.moved) {
                Mouse(QEvent::GraphicsSceneMouseMove, at + 30);
                Mouse(QEvent::GraphicsSceneMouseMove, at);
                Settle(50, 0);
            }
            Mouse(QEvent::GraphicsSceneMouseRelease, at);
        }
        // No step to undo either way, and no drag left running.
        EXPECT_EQ(Stack()->Index(), 0);
        EXPECT_FALSE(tool->IsDragging());
        // Compared with the place noted before the press, so neither the press nor the return may
        // shift the cursor.
        EXPECT_DOUBLE_EQ(tool->HandleCentre().x(), at);
        if (!c.moved) {
            EXPECT_TRUE(tool->IsSnapped());
            // A press and release in place leaves the snap as it was, so there is nothing to
            // search for again.
            EXPECT_EQ(a->nearestRequests, searches);
            continue;
        }
        // The move let go of the point; as after any release, one search finds it again.
        EXPECT_TRUE(tool->IsReleasePending());
        EXPECT_EQ(a->nearestRequests, searches + 1);
        AnswerSearch(a, 10, EntryOf(a)->searchPoint.x(), 50);
        EXPECT_TRUE(tool->IsSnapped());
        EXPECT_FALSE(tool->IsReleasePending());
        EXPECT_DOUBLE_EQ(tool->HandleCentre().x(), at);
    }
}

// A batch needs one interpolation from each bundle, and nothing is applied before the last one.
// Running both orders shows that it does not matter which bundle answers last.
TEST_F(MultiPlotAreaToolTest, ResultsAreAppliedOncePerBatchInEitherOrder)
{
    a->AddPoints(16, 0, 20, [](double) { return 50.0; });
    b->AddPoints(16, 0, 20, [](double) { return 80.0; });
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst);
        tool->Refresh();
        Settle(50, 80);
        // The rounds drag to different pixels, so the label really has to move in the second one
        // too.
        DragLineTo(aFirst ? 100 : 200);
        const QPointF before = EntryOf(a)->labelPoint;
        FakeGraphBundle* first = aFirst ? a : b;
        FakeGraphBundle* second = aFirst ? b : a;
        // Far from every point: no snap.
        AnswerSearch(second, 0, 0, 0);
        AnswerInterpolation(first, 60);
        AnswerSearch(first, 0, 0, 0);
        // One of the two interpolations is in, so the count is down from 2 to 1 and a's label must
        // still stand where it was.
        EXPECT_EQ(EntryOf(a)->labelPoint, before);
        EXPECT_EQ(tool->OutstandingInterpolations(), 1);
        AnswerInterpolation(second, 70);
        // The second answer applies the batch and sets the count back to 2 for the next one. a
        // shows 60 when it answered first and 70 when it answered second.
        EXPECT_EQ(tool->OutstandingInterpolations(), 2);
        EXPECT_NE(EntryOf(a)->labelPoint, before);
        EXPECT_EQ(EntryOf(a)->yValue, aFirst ? 60 : 70);
        Mouse(QEvent::GraphicsSceneMouseRelease, Left() + (aFirst ? 100 : 200));
    }
}

TEST_F(MultiPlotAreaToolTest, LiveDataHidesLabelsBehindTheCursorAndShowsOnePerEvent)
{
    a->AddPoint(10, 1);
    a->AddPoint(20, 1);
    b->AddPoint(10, 1);
    b->AddPoint(20, 1);
    tool->Refresh();
    Settle(1, 1);
    const double cursor = tool->CursorValue();
    // Both curves end at 20, so the cursor has to lie beyond that for the labels to have no data
    // under them.
    ASSERT_GT(cursor, 20);
    // One bundle's event is enough to hide both labels, since every entry is checked against its
    // own data.
    a->RaiseDataChanged(1, 1);
    EXPECT_FALSE(EntryOf(a)->label->MainBox()->isVisible());
    EXPECT_FALSE(EntryOf(b)->label->MainBox()->isVisible());

    // Both pass the cursor; each data change brings one label back.
    a->AddPoint(cursor + 5, 1);
    b->AddPoint(cursor + 5, 1);
    // Requests are counted over both bundles because the test leaves open which label comes back
    // first.
    const size_t requests = a->interpolationRequests.size() + b->interpolationRequests.size();
    a->RaiseDataChanged(2, 2);
    const int shown = EntryOf(a)->label->MainBox()->isVisible() +
                      EntryOf(b)->label->MainBox()->isVisible();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(a->interpolationRequests.size() + b->interpolationRequests.size(), requests + 1);
    b->RaiseDataChanged(2, 2);
    EXPECT_TRUE(EntryOf(a)->label->MainBox()->isVisible());
    EXPECT_TRUE(EntryOf(b)->label->MainBox()->isVisible());
}

TEST_F(MultiPlotAreaToolTest, WithoutBundlesTheLineAndHandleStillReportX)
{
    // A plot area that draws nothing.
    std::unique_ptr<PlotAreaTest::RecordingPlotArea> other = MakePlotArea(&owner);
    ZLinearAxis* axis = other->GetIndependentAxis();
    ASSERT_NE(axis, nullptr);
    // A range unlike the pixel width makes pixels and values differ, so a report given in pixels
    // by mistake would be noticed.
    axis->SetRange(0, 100);
    delete tool.data();
    tool = new ReportingSpanTool(holder, {other.get()});
    tool->Refresh();
    EXPECT_TRUE(tool->Entries().isEmpty());
    ZSmartToolBox* handle = tool->Handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->isVisible());
    EXPECT_GT(tool->CursorLine().length(), 0);
    tool->CentreHandleOn(QPointF(Left() + 50, tool->HandleCentre().y()));
    tool->cursorValues.clear();
    // The box is moved first and the event raised after it, since raising the event by hand does
    // not move the box. From 50 the 30 pixels lead to 80, and the reported value is the axis value
    // at that pixel.
    handle->setPos(handle->pos() + QPointF(30, 0));
    handle->BoxMovedBy.Raise(ZSmartToolBox::DragStep, QPointF(30, 0));
    ASSERT_FALSE(tool->cursorValues.isEmpty());
    EXPECT_DOUBLE_EQ(HandlePixel(), 80);
    EXPECT_DOUBLE_EQ(tool->cursorValues.last(), axis->PixelToValue(80));
    EXPECT_DOUBLE_EQ(tool->CursorValue(), tool->cursorValues.last());
    // The plot area is local to this test, so the tool has to go before it does; TearDown would
    // come too late.
    delete tool.data();
}

// Within 10 pixels either button highlights the line and raises the focus event. Only a right
// press there is reported as a line press, while a left press starts a drag at any distance.
TEST_F(MultiPlotAreaToolTest, PressesOnTheLine)
{
    tool->Refresh();
    const double line = tool->CursorLine().x1();
    struct Case {
        Qt::MouseButton button;
        double at;
        bool highlighted;
        bool dragStart;
        int linePresses;
    };
    const Case cases[] = {
        {Qt::RightButton, line + 9, true, false, 1},
        {Qt::RightButton, line + 11, false, false, 0},
        {Qt::LeftButton, line - 9, true, true, 0},
        {Qt::LeftButton, line - 11, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at - line);
        // Takes the highlight of the previous case away, so that each press has to earn it again.
        tool->SetFocused(false);
        tool->linePresses = 0;
        focusLog.focus.clear();
        Mouse(QEvent::GraphicsSceneMousePress, c.at, c.button);
        EXPECT_EQ(tool->IsHighlighted(), c.highlighted);
        EXPECT_EQ(tool->linePresses, c.linePresses);
        EXPECT_EQ(focusLog.focus.isEmpty(), !c.highlighted);
        EXPECT_TRUE(focusLog.focus.isEmpty() || focusLog.focus.last());
        // A drag start stores one snapped flag per bundle, hence 2. The right-button cases come
        // first, while no drag has filled the list yet.
        EXPECT_EQ(tool->SnappedFlagsBeforeDrag().size(), c.dragStart ? 2 : 0);
    }
}

TEST_F(MultiPlotAreaToolTest, RemovingAPlotAreaListedTwiceRemovesBoth)
{
    tool->AddPlotArea(plotArea.get());
    ASSERT_EQ(tool->PlotAreas().size(), 2);
    EXPECT_TRUE(tool->IsOnPlotArea(plotArea.get()));
    // Entries are keyed by bundle, so listing the same plot area twice still gives two entries,
    // not four.
    EXPECT_EQ(tool->Entries().size(), 2);
    tool->RemovePlotArea(plotArea.get());
    EXPECT_TRUE(tool->PlotAreas().isEmpty());
    EXPECT_FALSE(tool->IsOnPlotArea(plotArea.get()));
    EXPECT_TRUE(tool->Entries().isEmpty());
}

// --- Stepping and undo -----------------------------------------------------------------------

class MultiPlotAreaStepTest : public MultiPlotAreaToolTest {
protected:
    // Bundle a's points at the pixels pa, b's at pb; both entries at index `index`; the handle
    // at the pixel.
    void Place(const std::vector<double>& pa, const std::vector<double>& pb, int index,
               double handle)
    {
        for (double p : pa)
            a->AddPoint(xAxis->PixelToValue(p), 10);
        for (double p : pb)
            b->AddPoint(xAxis->PixelToValue(p), 20);
        // Labels are settled before the indices and the handle are set by hand, so the refresh
        // cannot overwrite either of them.
        tool->Refresh();
        Settle(10, 20);
        EntryOf(a)->currentIndex = index;
        EntryOf(b)->currentIndex = index;
        tool->CentreHandleOn(QPointF(Left() + handle, tool->HandleCentre().y()));
    }
};

TEST_F(MultiPlotAreaStepTest, KeysStepOnReleaseToTheNearestCandidate)
{
    struct Case {
        int key;
        std::vector<double> pa, pb;
        int index;
        double handle;
        double expected;
        const char* text;
    };
    const QString up = QStringLiteral("ZMP Move Multi-Plot Area tool step up");
    const QString down = QStringLiteral("ZMP Move Multi-Plot Area tool step down");
    // Going right from 50 with index 0, the next points are 120 and 80, and 80 is nearer. Going
    // left from 100 with index 1, the previous points are 20 and 60, and 60 is nearer.
    const std::vector<Case> cases = {
        {Qt::Key_Right, {10, 120}, {30, 80}, 0, 50, 80, "up"},
        {Qt::Key_Up, {10, 120}, {30, 80}, 0, 50, 80, "up"},
        {Qt::Key_Left, {20, 150}, {60, 130}, 1, 100, 60, "down"},
        {Qt::Key_Down, {20, 150}, {60, 130}, 1, 100, 60, "down"},
        // A point left of the data area is never stepped onto; one at its edge is.
        {Qt::Key_Left, {-1, 150}, {0, 130}, 1, 100, 0, "down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both curves are emptied, because Place appends and candidates from the previous case
        // would remain.
        a->xs.clear();
        a->ys.clear();
        b->xs.clear();
        b->ys.clear();
        Stack()->Clear();
        Place(c.pa, c.pb, c.index, c.handle);
        // Shift is held to show that a modifier does not keep the key from stepping.
        Key(c.key, Qt::ShiftModifier);
        ASSERT_EQ(Stack()->Index(), 1);
        EXPECT_TRUE(UndoText().endsWith(QString(c.text) == "up" ? up : down));
        EXPECT_NEAR(HandlePixel(), c.expected, 1e-9);
        EXPECT_NEAR(tool->CursorValue(), xAxis->PixelToValue(c.expected), 1e-9);
    }
    // Any other key leaves the history alone, so the index stays at the last case's 1.
    Key(Qt::Key_A);
    EXPECT_EQ(Stack()->Index(), 1);
}

TEST_F(MultiPlotAreaStepTest, UndoingAStepStepsBackFromWhereTheCursorIs)
{
    Place({10, 120, 150}, {30, 80, 160}, 0, 50);
    Key(Qt::Key_Right);
    ASSERT_NEAR(HandlePixel(), 80, 1e-9);
    // The user moves on meanwhile; undo steps back from there.
    tool->CentreHandleOn(QPointF(Left() + 140, tool->HandleCentre().y()));
    // The indices must follow the hand-moved handle, because the step looks for neighbours of the
    // current index. Back from 2 the candidates are 120 and 80, and 120 is nearer to 140; redo
    // then goes up from 120 to 150 rather than 160.
    EntryOf(a)->currentIndex = 2;
    EntryOf(b)->currentIndex = 2;
    Stack()->Undo();
    EXPECT_NEAR(HandlePixel(), 120, 1e-9);
    Stack()->Redo();
    EXPECT_NEAR(HandlePixel(), 150, 1e-9);
}

TEST_F(MultiPlotAreaStepTest, UndoingADragRestoresTheHandleItsSnapsAndShowsTheValue)
{
    Place({10, 300}, {10, 300}, 0, 100);
    // The two flags differ, so restoring them swapped or all alike would fail.
    EntryOf(a)->snapped = true;
    EntryOf(b)->snapped = false;
    const QPointF start = tool->HandleCentre();
    DragLineTo(180);
    Settle(10, 20);
    // Answers far away from both searches, so the drag ends at 180 and not on a point.
    AnswerSearch(a, 0, 0, 0);
    AnswerSearch(b, 0, 0, 0);
    Mouse(QEvent::GraphicsSceneMouseRelease, Left() + 180);
    ASSERT_EQ(Stack()->Index(), 1);
    // The push itself does not move the handle.
    const QPointF after = tool->HandleCentre();
    EXPECT_NEAR(after.x() - Left(), 180, 1e-9);
    // Changed after the push on purpose: undo has to note the flags as they are at that moment, so
    // that the redo below brings this true back.
    EntryOf(b)->snapped = true;

    Stack()->Undo();
    // Compared exactly, since undo puts back the stored position instead of working it out from a
    // value.
    EXPECT_EQ(tool->HandleCentre().x(), start.x());
    EXPECT_TRUE(EntryOf(a)->snapped);
    EXPECT_FALSE(EntryOf(b)->snapped);
    ZTextElement* shown = nullptr;
    // The handle's text is one of its child items, so it is found by type among them.
    for (QGraphicsItem* child : tool->Handle()->childItems()) {
        if (auto* text = dynamic_cast<ZTextElement*>(child))
            shown = text;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ElementText(),
              ZNumberFormatter().FormatValue(xAxis->PixelToValue(start.x() - Left())));
    EXPECT_EQ(shown->pos(), QPointF(5, 0));
    EXPECT_GE(tool->Handle()->size().width(), ZSpanMultiplePlotAreaTool::HandleMinimumWidth);

    Stack()->Redo();
    EXPECT_EQ(tool->HandleCentre().x(), after.x());
    EXPECT_TRUE(EntryOf(b)->snapped);
}

// Puts one command of each kind, a key step and a drag, on the stack and then deletes the tool.
// Both must notice that it is gone, while the stack still counts them through undo and redo,
// ending at 2 again.
TEST_F(MultiPlotAreaStepTest, CommandsOfADeletedToolDoNothing)
{
    Place({10, 120}, {30, 80}, 0, 50);
    Key(Qt::Key_Right);
    DragLineTo(150);
    Mouse(QEvent::GraphicsSceneMouseRelease, Left() + 150);
    ASSERT_EQ(Stack()->Index(), 2);
    delete tool.data();
    Stack()->Undo();
    Stack()->Undo();
    Stack()->Redo();
    Stack()->Redo();
    EXPECT_EQ(Stack()->Index(), 2);
}

TEST_F(MultiPlotAreaStepTest, TheRegistryTakesTheFocusFromEveryOtherSpanningTool)
{
    struct Registry : ZSmartToolOwner {
        using ZSmartToolOwner::ZSmartToolOwner;
        void OpenTools(QDomElement&, QList<ZPlotArea*>) override {}
        void OnToolDeleteRequested(ZGraphTool*) override {}
    };
    Registry registry(nullptr);
    auto* second = new ReportingSpanTool(holder, {plotArea.get()});
    registry.AddTool(tool);
    registry.AddTool(second);
    tool->SetFocused(true);
    // The tool's own focus and that of its base class are separate states, so both are set here
    // and both must be cleared by the registry.
    tool->ZSmartToolBase::SetFocused(true);
    second->SetFocused(true);
    // The event names the second tool as the one that gained the focus, which is how the registry
    // knows which tool to leave alone.
    ToolFocusChangedEventArgs args(plotArea.get(), true, second);
    registry.OnToolFocusChanged(args);
    EXPECT_FALSE(tool->IsHighlighted());
    EXPECT_FALSE(tool->ZSmartToolBase::IsFocused());
    EXPECT_FALSE(tool->Handle()->IsFocused());
    EXPECT_TRUE(second->IsHighlighted());
    // The registry is a local and ends before TearDown deletes the tool, so the tool is taken out
    // of it here.
    registry.RemoveTool(tool);
}

// Makes spanning tools from the plot areas handed over, for code 7 only, when asked to.
class SpanningFactory : public ZGraphToolFactory {
public:
    SpanningFactory(QGraphicsWidget* holder, bool makes) : holder(holder), makes(makes) {}
    ZGraphTool* CreateTool(int, ZPlotArea*) override { return nullptr; }
    ZGraphTool* CreateToolWithArguments(int code, QList<QVariant> arguments) override
    {
        if (!makes || code != ZSpanMultiplePlotAreaTool::CreationCode)
            return nullptr;
        QList<ZPlotArea*> areas;
        // Plot areas travel as untyped pointers inside the variants. The cast back is only valid
        // if a ZPlotArea pointer was stored, not a pointer to a derived type.
        for (const QVariant& argument : arguments)
            areas.append(static_cast<ZPlotArea*>(argument.value<void*>()));
        return new ZSpanMultiplePlotAreaTool(holder, areas);
    }

    QGraphicsWidget* holder;
    bool makes;
};

class SpanningRegistry : public ZSmartToolOwner {
public:
    SpanningRegistry(QGraphicsWidget* holder, bool makes)
        : ZSmartToolOwner(nullptr), factory(holder, makes)
    {
        // Set in the constructor body because the factory is a member, which does not exist yet
        // while the base class is being constructed.
        SetFactory(&factory);
    }
    void OpenTools(QDomElement&, QList<ZPlotArea*>) override {}
    void OnToolDeleteRequested(ZGraphTool*) override {}
    using ZSmartToolOwner::Tools;

    SpanningFactory factory;
};

TEST_F(MultiPlotAreaStepTest, TheCreationCommandPutsTheToolInAndTakesItOut)
{
    SpanningRegistry registry(holder, true);
    QFont font(QStringLiteral("DejaVu Sans"));
    // An unusual size, so finding it on the new tool shows that the font came from the registry.
    font.setPixelSize(17);
    registry.SetFont(font);
    // Pushing runs the command, so the tool exists right after this line.
    Stack()->Push(new CreateMulitPlotAreaCoordinatesToolUndoCmd(&registry, {plotArea.get()}));
    ASSERT_EQ(registry.ToolCount(), 1);
    auto* spanning = dynamic_cast<ZSpanMultiplePlotAreaTool*>(registry.Tools().first());
    ASSERT_NE(spanning, nullptr);
    QPointer<ZGraphTool> made = spanning;
    EXPECT_TRUE(spanning->Handle()->IsFocused());
    EXPECT_EQ(spanning->Font().pixelSize(), 17);
    EXPECT_EQ(spanning->PlotAreas(), QList<ZPlotArea*>{plotArea.get()});
    EXPECT_EQ(spanning->parentItem(), holder);

    Stack()->Undo();
    EXPECT_EQ(registry.ToolCount(), 0);
    // Undo only takes the tool out: it loses its parent and is hidden but stays alive, and redo
    // puts the same object back instead of making another.
    EXPECT_EQ(spanning->parentItem(), nullptr);
    EXPECT_FALSE(spanning->isVisible());
    Stack()->Redo();
    EXPECT_EQ(registry.ToolCount(), 1);
    EXPECT_EQ(registry.GetContext(), static_cast<void*>(spanning));
    EXPECT_EQ(spanning->parentItem(), holder);
    EXPECT_TRUE(spanning->isVisible());

    // Undone and then dropped from the history, the command takes the tool with it.
    Stack()->Undo();
    registry.RemoveTool(spanning);
    // While undone, the command owns the tool, which has no parent to delete it. Clearing the
    // history destroys the command and the tool with it, as the guarded pointer shows.
    Stack()->Clear();
    EXPECT_TRUE(made.isNull());

    // A factory without such tools leaves nothing to undo or delete.
    SpanningRegistry none(holder, false);
    // The factory returns null here, so the command has to get through push, undo and redo without
    // a tool.
    Stack()->Push(new CreateMulitPlotAreaCoordinatesToolUndoCmd(&none, {plotArea.get()}));
    EXPECT_EQ(none.ToolCount(), 0);
    Stack()->Undo();
    Stack()->Redo();
    EXPECT_EQ(none.ToolCount(), 0);
}

} // namespace
