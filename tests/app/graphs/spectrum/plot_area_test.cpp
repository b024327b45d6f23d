// The spectrum plot area with its axes and data area: hidden axes, the right-hand second axis,
// the plot area's own wavelength marker, wheel and drags under locks, the axis' quick
// calculation, padding and saving, and the per-run axis ranges kept in the controller.
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "graph/tools/data_selector_item.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"

#include <QDomDocument>
#include <QGraphicsSceneWheelEvent>
#include <QIcon>

#include <vector>

namespace GraphTest {
namespace {

// Stands in for the graph around a plot area. It counts the mouse events the area passes on and
// answers the question for picked runs from a list the test can fill.
class RecordingHost : public ISpectrometerPlotAreaHost {
public:
    void HostMousePress(QGraphicsSceneMouseEvent* event) override
    {
        ++presses;
        // Qt sends the moves and the release that follow to an item that accepted the press, so a
        // host that wants the rest of a drag has to accept here.
        event->accept();
    }
    void HostMouseMove(QGraphicsSceneMouseEvent*) override { ++moves; }
    void HostMouseRelease(QGraphicsSceneMouseEvent*) override { ++releases; }
    bool GetAvailableDataSets(QVector<ZAvailableDataSetListItem>& items) override
    {
        // Replaces what the caller's list held instead of appending. An empty selection returns
        // false, the answer of a graph in which no run is picked.
        items = selection;
        return !items.isEmpty();
    }

    int presses = 0;
    int moves = 0;
    int releases = 0;
    QVector<ZAvailableDataSetListItem> selection;
};

class PlotArea : public GraphFixture {
protected:
    // Builds an area without a parent and puts it into the scene while the returned pointer keeps
    // owning it. The pointer dies at the end of the test body, and a graphics item being destroyed
    // takes itself out of its scene, so the scene never deletes it a second time.
    std::unique_ptr<SpectrometerPlotArea> Make(bool showAxes)
    {
        auto area = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, nullptr, true,
                                                           showAxes, false, &layerer, 0);
        scene.addItem(area.get());
        area->SetHost(&host);
        // The pixel checks need a laid-out area, so the size is set before any test reads a
        // geometry or sends a mouse position.
        area->resize(400.0, 300.0);
        return area;
    }
    SpectrometerRenderSet* FirstSet(SpectrometerPlotArea* area)
    {
        // An empty list gives a null pointer here rather than an assertion; the areas from Make
        // already hold one set.
        return area->SpectrumRenderSets().value(0);
    }
    // The plot area shows the run of the intensity measurement, latest only.
    SpectrometerTwoDimensionDataRender* ShowIntensityRun(SpectrometerPlotArea* area, int run)
    {
        // Adds the run to the first render set and looks its renderer up by the same token. The
        // result is null when no renderer was made or it has another type, so callers that go on
        // to use it check it first.
        SpectrometerRenderSet* set = FirstSet(area);
        set->AddDataWithSelection(intensityRuns[run]->token, true, false, {}, false);
        auto* renderer = dynamic_cast<SpectrometerTwoDimensionDataRender*>(
            set->FindRenderer(intensityRuns[run]->token));
        if (renderer) {
            // The flags are plain members, so setting one has no effect by itself. The matching
            // On...Changed call makes the renderer react and has to follow the assignment.
            renderer->ShowRenderer = true;
            renderer->OnShowRendererChanged();
            renderer->Active = true;
            renderer->OnActiveChanged();
        }
        return renderer;
    }
    SpectrometerTwoDimensionDataRender* FirstSetRenderer(SpectrometerPlotArea* area)
    {
        return FirstSet(area)->SpectrumRenderers().value(0);
    }
    void Wheel(SpectrometerPlotArea* area, int delta)
    {
        // The event goes to the plot area, not to the data area, so the position is the centre of
        // the data area's geometry(), which is in its parent's coordinates; rect() would start at
        // zero. A delta of 120 is one notch of a common mouse wheel.
        TestSupport::SendSceneWheel(scene, area, area->GetDataArea()->geometry().center(), delta);
    }

    // The areas get pointers to both of these. As fixture members they outlive the areas, which
    // are local to the test bodies.
    ZGraphVisualLayerer layerer;
    RecordingHost host;
};

TEST_F(PlotArea, BuildsSpectrumAxesAndOneSpectrumRenderSet)
{
    auto area = Make(true);
    ASSERT_EQ(area->LeftAxes().size(), 1);
    EXPECT_NE(dynamic_cast<SpectrometerLinearAxis*>(area->GetLeftAxis(0)), nullptr);
    EXPECT_NE(dynamic_cast<SpectrometerLinearAxis*>(area->GetIndependentAxis()), nullptr);
    ASSERT_EQ(area->SpectrumRenderSets().size(), 1);
    EXPECT_EQ(FirstSet(area.get())->GetDependentAxis(), area->GetLeftAxis(0));
    EXPECT_EQ(area->GetDataArea(), area->GetSpectrometerDataArea());
    // The value 1 is the mode that keeps just the latest run on show.
    EXPECT_EQ(area->GetBehaviorWhenNewDataSetAdded(), 1);
    EXPECT_GT(area->GetLeftAxesWidth(), 0);
    EXPECT_GT(area->GetIndependentAxisExtent(), 0);
    // The x axis lies right under the data area, 2 pixels apart.
    const QRectF data = area->GetDataArea()->geometry();
    EXPECT_DOUBLE_EQ(area->GetIndependentAxis()->geometry().top(), data.bottom() + 2.0);
}

// Pages make dozens of axes at each rebuild; they all show one warning icon, decoded once.
TEST_F(PlotArea, AxesShareOneWarningIcon)
{
    auto first = Make(true);
    auto second = Make(true);
    std::vector<const ZDataSelectorGraphicsItem*> selectors;
    for (SpectrometerPlotArea* area : {first.get(), second.get()}) {
        for (ZLinearAxis* axis : {area->GetLeftAxis(0), area->GetIndependentAxis()}) {
            // The static_cast rests on BuildsSpectrumAxesAndOneSpectrumRenderSet, which checks
            // with dynamic_cast that both axes have this type.
            auto* selector = static_cast<SpectrometerLinearAxis*>(axis)->GetSelectorItem();
            ASSERT_NE(selector, nullptr);
            selectors.push_back(selector);
        }
    }
    const QIcon& icon = selectors.front()->WarningIcon();
    ASSERT_FALSE(icon.isNull());
    // An icon made from a file name is not null even if the file can't be read. Having a size
    // shows that a picture was really loaded.
    EXPECT_FALSE(icon.availableSizes().isEmpty());
    // Copies of one QIcon share their cache key, while an icon loaded a second time gets a new
    // one. Equal keys over two areas with two axes each therefore mean one shared icon.
    for (const ZDataSelectorGraphicsItem* selector : selectors)
        EXPECT_EQ(selector->WarningIcon().cacheKey(), icon.cacheKey());
}

TEST_F(PlotArea, HiddenAxesTakeNoRoomAndKeepShowingTheLatestRunOnly)
{
    auto area = Make(false);
    EXPECT_EQ(area->GetLeftAxesWidth(), 0);
    EXPECT_EQ(area->GetRightAxesWidth(), 0);
    EXPECT_EQ(area->GetIndependentAxisExtent(), 0);
    EXPECT_DOUBLE_EQ(area->GetLeftAxis(0)->GetExtent(), 0.0);
    EXPECT_FALSE(area->GetLeftAxis(0)->isVisible());
    EXPECT_FALSE(area->GetIndependentAxis()->isVisible());
    EXPECT_FALSE(area->GetDataArea()->GetShowMajorDivisions());
    EXPECT_FALSE(area->GetDataArea()->GetShowMinorDivisions());
    // Asking for mode 2 has no effect while the axes are hidden: the area still reports 1.
    area->SetBehaviorWhenNewDataSetAdded(2);
    EXPECT_EQ(area->GetBehaviorWhenNewDataSetAdded(), 1);
}

TEST_F(PlotArea, TheSecondAxisGoesRightWithAHundredPercentRangeAndThinLines)
{
    auto area = Make(true);
    // The left side already has its axis from construction, so the first one added by hand goes to
    // the right, with a render set of its own.
    area->AddDependentAxis();
    ASSERT_EQ(area->RightAxes().size(), 1);
    ZLinearAxis* axis = area->GetRightAxis(0);
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 100.0);
    auto* set = dynamic_cast<SpectrometerRenderSet*>(area->FindRenderSetOfAxis(axis));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsSecondary());
    set->AddDataWithSelection(absorbanceRun->token, true, false, {}, false);
    ZTwoDimensionDataRender* renderer = set->FindRenderer(absorbanceRun->token);
    ASSERT_NE(renderer, nullptr);
    // A curve in the secondary set is drawn with thickness 1, whereas the renderer tests expect 3
    // for a curve in the first set.
    EXPECT_EQ(renderer->LineThicknessSetting, 1);
    // Read after the curve was added, so it also shows that adding data put no other command on
    // top of the one for the new axis.
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Create Dependent Axis with Data"));
}

TEST_F(PlotArea, ShowingTheMarkerTwiceMakesOneMarkerAndMovesIt)
{
    auto area = Make(true);
    // Fixes the scale first, because the marker's place is compared in pixels below.
    area->GetIndependentAxis()->SetRange(300.0, 700.0);
    area->ShowSingleValueMarker(400.0);
    SpecSingleValueRenderer* marker = area->GetValueMarker();
    ASSERT_NE(marker, nullptr);
    // The marker's right edge is the side that lies at the wavelength, so that edge is followed
    // rather than the left one, which depends on the item's width.
    const double first = marker->geometry().right();
    area->ShowSingleValueMarker(600.0);
    EXPECT_EQ(area->GetValueMarker(), marker);
    int markers = 0;
    // Counts the markers among the data area's children, so a second one left behind would show
    // even though GetValueMarker returns the first. No run is shown here, so no curve brings a
    // marker of its own.
    for (QGraphicsItem* child : area->GetDataArea()->childItems())
        markers += dynamic_cast<SpecSingleValueRenderer*>(child) ? 1 : 0;
    EXPECT_EQ(markers, 1);
    EXPECT_TRUE(marker->isVisible());
    // From 400 to 600 is 200 of the 400 units on the axis, so the marker should move by half the
    // axis length. Comparing two positions cancels any fixed offset between axis and data area;
    // one pixel is left for rounding.
    const double step = area->GetIndependentAxis()->ValueToPixel(600.0) -
                        area->GetIndependentAxis()->ValueToPixel(400.0);
    EXPECT_NEAR(marker->geometry().right() - first, step, 1.0);
}

TEST_F(PlotArea, AWheelOverScaleLockedAxesChangesAndMarksNothing)
{
    auto area = Make(true);
    ZLinearAxis* x = area->GetIndependentAxis();
    ZLinearAxis* y = area->GetLeftAxis(0);
    x->SetRange(300.0, 700.0);
    y->SetRange(0.0, 10.0);
    // Both axes have to be locked for the wheel to do nothing; the second half of the test frees y
    // alone and the wheel works again.
    x->SetScalingLocked(true);
    y->SetScalingLocked(true);
    Wheel(area.get(), 120);
    EXPECT_DOUBLE_EQ(x->GetMinimum(), 300.0);
    EXPECT_DOUBLE_EQ(y->GetMaximum(), 10.0);
    EXPECT_EQ(controller.modified, 0);
    EXPECT_FALSE(Stack()->CanUndo());

    y->SetScalingLocked(false);
    Wheel(area.get(), 120);
    EXPECT_NE(y->GetMaximum(), 10.0);
    // The count was still 0 after the locked wheel, so 1 means that this single wheel marked the
    // experiment once, not once per axis.
    EXPECT_EQ(controller.modified, 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Data Area Mousewheel Zoom"));
}

TEST_F(PlotArea, DataAreaDragsPanUnlessForwardedAndMarkTheExperimentUnlessBothAxesAreLocked)
{
    struct Case {
        bool forward;
        bool xLocked;
        bool yLocked;
        bool pans;
        bool marks;
    };
    // Locking x alone still leaves y to move, so the second row pans and marks. With both locked
    // nothing can move and nothing is marked. In the last row the axes are free, but the moves go
    // to the host instead of panning.
    const Case cases[] = {{false, false, false, true, true},
                          {false, true, false, true, true},
                          {false, true, true, false, false},
                          {true, false, false, false, false}};
    for (const Case& c : cases) {
        auto area = Make(true);
        // The controller and the host live as long as the whole test, so counts from the row
        // before would otherwise leak into this one.
        controller.modified = 0;
        host.moves = 0;
        ZLinearAxis* x = area->GetIndependentAxis();
        ZLinearAxis* y = area->GetLeftAxis(0);
        x->SetRange(300.0, 700.0);
        y->SetRange(0.0, 10.0);
        // A drag obeys the translation locks, which are separate from the scaling locks that stop
        // the wheel.
        x->SetTranslationLocked(c.xLocked);
        y->SetTranslationLocked(c.yLocked);
        area->GetSpectrometerDataArea()->SetForwardMoves(c.forward);
        ZDataArea* data = area->GetDataArea();
        // This time the events go straight to the data area, so the position is in its own
        // coordinates and rect() is right.
        const QPointF start = data->rect().center();
        TestSupport::SendSceneMouse(scene, data, QEvent::GraphicsSceneMousePress, start,
                                    Qt::LeftButton, Qt::LeftButton);
        // A move has no button that caused it, just the ones held down, hence NoButton with the
        // left button in the second place. The offset has a part along both axes, so either
        // unlocked axis shows a change.
        TestSupport::SendSceneMouse(scene, data, QEvent::GraphicsSceneMouseMove,
                                    start + QPointF(40, 30), Qt::NoButton, Qt::LeftButton);
        TestSupport::SendSceneMouse(scene, data, QEvent::GraphicsSceneMouseRelease,
                                    start + QPointF(40, 30), Qt::LeftButton, Qt::NoButton);
        // One changed minimum is enough: with x locked, the 30 pixels downwards still shift y.
        const bool panned = x->GetMinimum() != 300.0 || y->GetMinimum() != 0.0;
        EXPECT_EQ(panned, c.pans) << c.forward << c.xLocked << c.yLocked;
        EXPECT_EQ(controller.modified > 0, c.marks) << c.forward << c.xLocked << c.yLocked;
        EXPECT_EQ(host.moves > 0, c.forward);
        EXPECT_GE(host.presses, 1);
    }
}

TEST_F(PlotArea, APressWithoutPlotAreaIsLeftToTheItemsBelow)
{
    SpectrometerDataArea orphan(nullptr);
    scene.addItem(&orphan);
    orphan.resize(100.0, 100.0);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    // Starts out accepted, so that finding it not accepted afterwards proves the data area ignored
    // it. Qt offers an ignored press to the items beneath.
    press.setAccepted(true);
    scene.sendEvent(&orphan, &press);
    EXPECT_FALSE(press.isAccepted());
    // The scene takes ownership of an item added to it. This one lives on the stack, so it is
    // taken out before both go.
    scene.removeItem(&orphan);
}

// --- The axis -----------------------------------------------------------------------------------

class RecordingAxisOwner : public ILinearAxisOwner {
public:
    // Records the request and applies nothing, so the axis can be tested without adapters or undo
    // commands.
    void RequestAdapterChange(ZLinearAxis*, const AdapterChangeRequest& request) override
    {
        requests.append(request);
    }
    QList<AdapterChangeRequest> requests;
};

TEST_F(PlotArea, QuickCalculationsAskTheOwnerOnceEach)
{
    auto area = Make(true);
    auto* axis = static_cast<SpectrometerLinearAxis*>(area->GetLeftAxis(0));
    RecordingAxisOwner owner;
    // The axis keeps a plain pointer to its owner, and the recorder is destroyed before the area.
    // The render set's own pointer is kept to be put back before the test ends.
    ILinearAxisOwner* setOwner = axis->GetAxisOwner();
    axis->SetAxisOwner(&owner);
    QList<int> emitted;
    QObject::connect(axis, &SpectrometerLinearAxis::SignalQuickCalcChosenOnAxis,
                     [&emitted](int type) { emitted << type; });
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::NaturalLog);
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::NoQuickCalc);
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::Reciprocal);
    // Choosing the same calculation again is deliberate: the axis does not drop repeats, so it
    // asks and signals a second time.
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::Reciprocal);
    ASSERT_EQ(owner.requests.size(), 4);
    EXPECT_EQ(owner.requests[0].kind, AdapterChangeRequest::Set);
    EXPECT_EQ(owner.requests[0].adapterType, 1006);
    EXPECT_EQ(owner.requests[0].rank, 75);
    // The chosen type travels as the first parameter, 7 for NaturalLog and 4 for Reciprocal.
    EXPECT_EQ(owner.requests[0].firstParameter.toInt(), 7);
    // NoQuickCalc, type 0, is not set as a calculation: it asks the owner to remove the adapter of
    // the same type that the other choices set.
    EXPECT_EQ(owner.requests[1].kind, AdapterChangeRequest::Remove);
    EXPECT_EQ(owner.requests[1].adapterType, 1006);
    EXPECT_EQ(owner.requests[3].firstParameter.toInt(), 4);
    EXPECT_EQ(emitted, QList<int>({7, 0, 4, 4}));
    EXPECT_EQ(axis->GetQuickCalcType(), 4);

    // Through the render set each choice is one undoable command.
    axis->SetAxisOwner(setOwner);
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::NaturalLog);
    EXPECT_TRUE(Stack()->CanUndo());
    const int index = Stack()->Index();
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::NoQuickCalc);
    // Going back to no calculation is a command too, so the user can undo it like any other
    // choice.
    EXPECT_EQ(Stack()->Index(), index + 1);

    axis->SetAxisOwner(nullptr);
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::Reciprocal);
    // The choice before this one left the type at 0. Without an owner to ask, the axis keeps that
    // type and stays silent: the 6 signals are four from the recorded choices and two through the
    // render set.
    EXPECT_EQ(axis->GetQuickCalcType(), 0);
    EXPECT_EQ(emitted.size(), 6);
    axis->SetAxisOwner(setOwner);
}

TEST_F(PlotArea, TheAxisPadsByTwentyPixelsAndSavesItsQuickCalculationBesideItsElement)
{
    auto area = Make(true);
    auto* axis = static_cast<SpectrometerLinearAxis*>(area->GetLeftAxis(0));
    // Twenty pixels at each end at the scale of the padded range, whatever the axis shows now.
    for (const double shown : {100.0, 11.0}) {
        axis->SetRange(0.0, shown);
        double low = 10.0;
        double high = 20.0;
        // Changes both ends in place. The padding is measured at the scale after padding, so the
        // new span must hold the old one plus 40 pixels. On an axis 240 pixels long, 10..20 would
        // become 9..21: 12 units at 20 pixels each, with one unit added at either end.
        axis->PadRange(low, high);
        const double pixelsPerUnit = axis->GetAxisLength() / (high - low);
        EXPECT_NEAR((10.0 - low) * pixelsPerUnit, 20.0, 1e-9) << shown;
        EXPECT_NEAR((high - 20.0) * pixelsPerUnit, 20.0, 1e-9) << shown;
    }

    RecordingAxisOwner owner;
    ILinearAxisOwner* setOwner = axis->GetAxisOwner();
    // With the recorder as owner, choosing a calculation sets the type to be saved but puts no
    // command on the stack.
    axis->SetAxisOwner(&owner);
    axis->SlotChooseQuickCalc(SpectrometerLinearAxis::Reciprocal);
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("ZPlotArea"));
    document.appendChild(parent);
    axis->Save(parent);
    // The type is written on the parent element that Save is given, not on the axis' own child.
    // Restore must therefore be given the same parent.
    EXPECT_EQ(parent.attribute(QStringLiteral("LinearAxisQCType")), QStringLiteral("4"));
    EXPECT_FALSE(parent.firstChildElement(QStringLiteral("ZLinearAxis")).isNull());

    // Restoring stores the type; without a button nothing is applied.
    auto other = Make(true);
    auto* restored = static_cast<SpectrometerLinearAxis*>(other->GetLeftAxis(0));
    // Taken after the second area is built, so that just the restoring is measured.
    const int index = Stack()->Index();
    restored->Restore(parent);
    EXPECT_EQ(restored->GetQuickCalcType(), 4);
    EXPECT_EQ(Stack()->Index(), index);
    // A saved type that is no number reads as 0, which is no quick calculation, in place of the 4
    // restored before.
    parent.setAttribute(QStringLiteral("LinearAxisQCType"), QStringLiteral("ln"));
    restored->Restore(parent);
    EXPECT_EQ(restored->GetQuickCalcType(), 0);
    axis->SetAxisOwner(setOwner);
}

TEST_F(PlotArea, AScaleLockedAxisIgnoresDragAndWheel)
{
    auto area = Make(true);
    ZLinearAxis* axis = area->GetLeftAxis(0);
    axis->SetRange(0.0, 10.0);
    axis->SetScalingLocked(true);
    // These events go to the axis itself, in its own coordinates, not through the plot area as in
    // the Wheel helper.
    const QPointF at = axis->rect().center();
    TestSupport::SendSceneWheel(scene, axis, at, 120);
    TestSupport::SendSceneMouse(scene, axis, QEvent::GraphicsSceneMousePress, at, Qt::LeftButton,
                                Qt::LeftButton);
    TestSupport::SendSceneMouse(scene, axis, QEvent::GraphicsSceneMouseMove, at + QPointF(0, 30),
                                Qt::NoButton, Qt::LeftButton);
    TestSupport::SendSceneMouse(scene, axis, QEvent::GraphicsSceneMouseRelease, at + QPointF(0, 30),
                                Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(axis->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 10.0);
    EXPECT_EQ(controller.modified, 0);

    axis->SetScalingLocked(false);
    TestSupport::SendSceneWheel(scene, axis, at, 120);
    EXPECT_NE(axis->GetMaximum(), 10.0);
    // Nothing was marked while the axis was locked, so the 1 belongs to this wheel alone.
    EXPECT_EQ(controller.modified, 1);
}

// --- Per-run axis ranges ------------------------------------------------------------------------

TEST_F(PlotArea, DefaultRangesFollowTheKindOfSpectrumAndTheSpectrometer)
{
    auto area = Make(true);
    struct Case {
        int kind;
        int model;
        double xMin, xMax, yMin, yMax;
    };
    // The model decides x and the kind decides y. Model 27 gives 175..1040 and model 20 gives
    // 350..1000; kinds 1 and 6 give -0.1..4.2, kinds 0 and 7 give -1..101. The rows mix them so
    // that neither can stand in for the other.
    const Case cases[] = {{1, 27, 175.0, 1040.0, -0.1, 4.2},
                          {6, 20, 350.0, 1000.0, -0.1, 4.2},
                          {0, 20, 350.0, 1000.0, -1.0, 101.0},
                          {7, 27, 175.0, 1040.0, -1.0, 101.0}};
    for (const Case& c : cases) {
        controller.kinds[intensity.euid] = c.kind;
        controller.model = c.model;
        ASSERT_TRUE(area->StoreDefaultRunAxisRanges(5, intensity.Token()));
        // Ranges are kept under the run number and the measurement's id. Each row writes run 5
        // again, so a store that failed to overwrite would show the row before.
        const FakeSpectrumServices::Ranges r = controller.ranges[{5u, intensity.euid}];
        EXPECT_DOUBLE_EQ(r.xMin, c.xMin) << c.kind;
        EXPECT_DOUBLE_EQ(r.xMax, c.xMax) << c.kind;
        EXPECT_DOUBLE_EQ(r.yMin, c.yMin) << c.kind;
        EXPECT_DOUBLE_EQ(r.yMax, c.yMax) << c.kind;
    }
    ZDataToken entered = intensity.Token();
    // Three refusals follow: a token of this source type, run 0, which elsewhere means that no run
    // is displayed, and a switched-off controller.
    entered.SetSourceType(1001);
    EXPECT_FALSE(area->StoreDefaultRunAxisRanges(6, entered));
    EXPECT_FALSE(area->StoreDefaultRunAxisRanges(0, intensity.Token()));
    controller.controller = false;
    EXPECT_FALSE(area->StoreDefaultRunAxisRanges(7, intensity.Token()));
    // A refusal must also leave nothing behind in the store, beyond returning false.
    EXPECT_FALSE(controller.ranges.contains({6u, intensity.euid}));
}

TEST_F(PlotArea, AZoomStoresTheRunsRangesAndShowingItAgainBringsThemBack)
{
    auto area = Make(true);
    ZLinearAxis* x = area->GetIndependentAxis();
    ZLinearAxis* y = area->GetLeftAxis(0);
    // The ranges are stored under the y axis' measurement, so the axis has to know it before the
    // zoom.
    y->ApplyMeasurement(intensity.Token());
    ASSERT_NE(ShowIntensityRun(area.get(), 0), nullptr);
    EXPECT_EQ(area->FindDisplayedRun(), 1u);

    x->SetRange(400.0, 600.0);
    y->SetRange(0.0, 50.0);
    // The zoom itself stores the ranges; the test calls no store function. The run found on
    // display, 1, and the intensity's id make up the key.
    Wheel(area.get(), 120);
    ASSERT_TRUE(controller.ranges.contains({1u, intensity.euid}));
    const FakeSpectrumServices::Ranges zoomed = controller.ranges[{1u, intensity.euid}];
    // The stored values equal the axes after the wheel, not the 50 and 400 set before it.
    EXPECT_DOUBLE_EQ(zoomed.yMax, y->GetMaximum());
    EXPECT_DOUBLE_EQ(zoomed.xMin, x->GetMinimum());

    // Hidden, run 1 stores nothing while the axes change for another run; shown again, it
    // gets its ranges back.
    SpectrometerTwoDimensionDataRender* renderer = FirstSetRenderer(area.get());
    renderer->ShowRenderer = false;
    renderer->OnShowRendererChanged();
    // Run 0 means that there is no displayed run, and so none to store ranges for.
    EXPECT_EQ(area->FindDisplayedRun(), 0u);
    // The wheel below does change the axes, so the unchanged count shows that the missing run, not
    // a missing change, kept the ranges from being stored.
    const int stores = controller.stores;
    x->SetRange(350.0, 1000.0);
    y->SetRange(-1.0, 101.0);
    Wheel(area.get(), 120);
    EXPECT_EQ(controller.stores, stores);
    renderer->ShowRenderer = true;
    renderer->OnShowRendererChanged();
    // Brings back the zoomed ranges from the controller. Without it the axes would stay near
    // 350..1000 and -1..101, where the wheel for the hidden run left them.
    area->RestoreRunAxisRanges(1);
    EXPECT_DOUBLE_EQ(x->GetMinimum(), zoomed.xMin);
    EXPECT_DOUBLE_EQ(x->GetMaximum(), zoomed.xMax);
    EXPECT_DOUBLE_EQ(y->GetMaximum(), zoomed.yMax);
}

// What the plot area asks of its graph once a statistics request is answered.
class StatisticsOwner : public IPlotAreaOwner {
public:
    // Notes just the kind of the answer and leaves the axes alone, which the checks at the end of
    // the next test rely on.
    void OnStatistics(int, const ZStatisticsRanges&, const ZStatisticsRanges&, bool,
                      int kind) override
    {
        kinds.push_back(kind);
    }
    std::vector<int> kinds;
};

// A run shown again without ranges of its own has its axes fitted, as for a new measurement,
// only where its points lie outside them; a run with stored ranges gets those, and a run still
// recording, two runs shown together and the inset keep the axes.
TEST_F(PlotArea, ARunWithoutRangesIsFittedOnlyWhenItLiesOutsideTheAxes)
{
    struct Case {
        const char* name;
        bool stored;
        // The lower end of the y axis decides whether the run is outside: its points reach up to
        // 9, so an axis from 50 misses them and one from -1 holds them.
        double yMin;
        bool collecting;
        bool both;
        bool tabPage;
        bool fitted;
    };
    // The run's points: x 400..409, y 0..9.
    const Case cases[] = {
        {"outside", false, 50.0, false, false, false, true},
        {"within", false, -1.0, false, false, false, false},
        {"stored", true, 50.0, false, false, false, false},
        {"recording", false, 50.0, true, false, false, false},
        {"beside another run", false, 50.0, false, true, false, false},
        {"inset", false, 50.0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the area, so it is destroyed after it and the area never holds a dead
        // owner. Make passes no owner, which is why the area is built by hand here.
        StatisticsOwner owner;
        auto area = std::make_unique<SpectrometerPlotArea>(nullptr, &owner, nullptr, true, true,
                                                           false, &layerer, 0);
        scene.addItem(area.get());
        area->SetHost(&host);
        area->resize(400.0, 300.0);
        area->SetTabPageMode(c.tabPage);
        ZLinearAxis* x = area->GetIndependentAxis();
        ZLinearAxis* y = area->GetLeftAxis(0);
        y->ApplyMeasurement(intensity.Token());
        // The run belongs to the fixture and is shared by the rows, so the flag is set on every
        // pass and cleared after the loop.
        intensityRuns[0]->collecting = c.collecting;
        for (int run = 0; run < (c.both ? 2 : 1); ++run) {
            SpectrometerTwoDimensionDataRender* renderer =
                ShowRun(area.get(), intensityRuns[run], 10);
            ASSERT_NE(renderer, nullptr);
            auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
            ASSERT_NE(bundle, nullptr);
            // Index 0 is x and 1 is y. The values match the ten points: 400..409 has the mean
            // 404.5 and 0..9 has 4.5.
            bundle->SetStats(0, 400.0, 409.0, 404.5, 3.0);
            bundle->SetStats(1, 0.0, 9.0, 4.5, 3.0);
        }
        // Side by side: both runs' curves shown.
        int shown = 0;
        for (ZTwoDimensionDataRender* renderer : FirstSet(area.get())->GetRenderers()) {
            renderer->ShowRenderer = true;
            renderer->OnShowRendererChanged();
            ++shown;
        }
        // Makes sure that the row with two runs really has two curves, as otherwise it would test
        // a single run.
        ASSERT_EQ(shown, c.both ? 2 : 1);
        // Set after the curves are shown, so that whatever showing them did to the axes can't
        // decide the result.
        x->SetRange(350.0, 1000.0);
        y->SetRange(c.yMin, 101.0);
        // Drops ranges left by the row before or stored while this one was set up, so that just
        // the stored row finds any.
        controller.ranges.clear();
        if (c.stored)
            controller.ranges[{1u, intensity.euid}] = {380.0, 420.0, 60.0, 90.0};
        // Showing the runs asked for their statistics once already.
        owner.kinds.clear();

        area->RestoreRunAxisRanges(1);
        // A fit shows up as exactly one statistics answer of kind 1; the other rows must not ask
        // at all.
        EXPECT_EQ(owner.kinds, c.fitted ? std::vector<int>{1} : std::vector<int>{});
        // Nothing pending means that the request was answered within the call, so an empty list
        // above can't be an answer still to come.
        EXPECT_EQ(area->GetAggregator()->PendingStatistics(), 0);
        // Even the fitted row expects 350 here, because the recording owner receives the
        // statistics but does not rescale. Just stored ranges move the axes, to 380 and 60.
        EXPECT_DOUBLE_EQ(x->GetMinimum(), c.stored ? 380.0 : 350.0);
        EXPECT_DOUBLE_EQ(y->GetMinimum(), c.stored ? 60.0 : c.yMin);
    }
    intensityRuns[0]->collecting = false;
}

TEST_F(PlotArea, TheDefaultDependentRangeLeavesTheXAxisAlone)
{
    auto area = Make(true);
    area->GetIndependentAxis()->SetRange(400.0, 500.0);
    area->ApplyDefaultDependentRange(area->GetLeftAxis(0), absorbance.Token());
    EXPECT_DOUBLE_EQ(area->GetLeftAxis(0)->GetMinimum(), -0.1);
    EXPECT_DOUBLE_EQ(area->GetLeftAxis(0)->GetMaximum(), 4.2);
    // Handed the x axis, the call does nothing, so the 400 set above stays instead of a dependent
    // range's -0.1.
    area->ApplyDefaultDependentRange(area->GetIndependentAxis(), absorbance.Token());
    EXPECT_DOUBLE_EQ(area->GetIndependentAxis()->GetMinimum(), 400.0);
}

// --- Texts --------------------------------------------------------------------------------------

TEST_F(PlotArea, UndoTextsAreTheFrameworksFixedTables)
{
    auto area = Make(true);
    SpectrometerRenderSet* set = FirstSet(area.get());
    // Index 17 is a gap inside the table, since 22 below still has a text. Indexes without a text
    // give an empty string.
    for (int index : {-1, 17, 25})
        EXPECT_TRUE(area->CurveFitNameText(index).isEmpty()) << index;
    EXPECT_EQ(area->CurveFitNameText(22), QStringLiteral("ZPA CurveFitCosineSquared"));
    // The offset tables differ for an index they don't know: removing gives a text of its own,
    // while incrementing with the same 3 gives an empty one.
    EXPECT_EQ(area->RemoveOffsetText(3), QStringLiteral("ZPA Unexpected Axis for Offset"));
    EXPECT_TRUE(area->IncrementOffsetText(3).isEmpty());
    EXPECT_TRUE(area->SetOffsetText(-1).isEmpty());
    EXPECT_TRUE(area->IncrementOffsetShortText(4).isEmpty());
    EXPECT_EQ(area->ChangeIndependentAxisText(), area->ChangeIndependentAxisTextAlternate());
    EXPECT_EQ(set->TextUnknownDataSource(), set->TextUnknownDataSource2());
    EXPECT_EQ(set->TextUnknownDataSource(), QStringLiteral("ZRS Unknown Data Source"));
    EXPECT_TRUE(set->TextEmpty().isEmpty());
}

} // namespace
} // namespace GraphTest
