// The spectrum graphs' tools: the coordinates tool's placement, point search, data following,
// snapping, read-out and saved form; the selection tool's bounds and renderer; the text note's
// marker, clicks and saved form; and the line graph's monitor and selection toggles.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_item_widget.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"
#include "tests/support/graph/fake_graph_bundle.h"
#include "tests/support/wait.h"

#include <QDomDocument>
#include <QTextDocument>

namespace GraphTest {
namespace {

// The framework hands nearest points to a tool only while its marker is dragged.
class DraggedTool : public SpecCoordinatesTool {
public:
    using SpecCoordinatesTool::SpecCoordinatesTool;
    using SpecCoordinatesTool::SetDragging;
};

// Fixture behind the tests below: one spectrum plot area whose axes run from 399 to 410 and from 0
// to 10. Tests that zoom an axis change this shared area, so a test that needs the starting ranges
// again sets them itself.
class Tools : public GraphFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because MakeSpectrumArea and the tests work with
        // members that it provides, such as the scene and the runs.
        GraphFixture::SetUp();
        area = MakeSpectrumArea(&layerer, QSizeF(800.0, 500.0), 399.0, 410.0, 0.0, 10.0);
    }
    // The run's spectrum on the plot area, with points x = 400, 401, ... and y = x - 400.
    SpectrometerTwoDimensionDataRender* ShowRun(int run, int points)
    {
        // The run index counts from zero. The call names GraphFixture explicitly because this
        // two-argument ShowRun hides the base's overloads of the same name; unqualified, the
        // three-argument call would not compile.
        return GraphFixture::ShowRun(area.get(), intensityRuns[run], points);
    }
    TestSupport::FakeGraphBundle* BundleOf(ZTwoDimensionDataRender* renderer)
    {
        // The cast gives null for a bundle that is not the fake one, and callers dereference the
        // result unchecked, so this is for renderers that the fixture filled.
        return dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
    }
    QGraphicsWidget* DataArea() { return area->GetDataArea(); }
    // The tool's marker dragged from where it stands to the plot's point (x, y), as a user drops
    // it there.
    void DragMarkerTo(SpecCoordinatesTool& tool, double x, double y)
    {
        // An item's geometry() is in its parent's coordinates, and the tools' parent is the data
        // area. That is what lets the marker's centre be used together with the pixels the axes
        // compute for the target.
        const QPointF from = tool.Marker()->geometry().center();
        const QPointF to(area->GetIndependentAxis()->ValueToPixel(x),
                         area->GetLeftAxis(0)->ValueToPixel(y));
        // Press, move and release go to the marker in the order a real drag gives them. The move
        // carries both the new place and the starting one, and the release comes at the target
        // with no button held any more.
        TestSupport::SendParentMouse(tool.Marker(), QEvent::GraphicsSceneMousePress, from, from,
                                     Qt::LeftButton);
        TestSupport::SendParentMouse(tool.Marker(), QEvent::GraphicsSceneMouseMove, to, from,
                                     Qt::LeftButton);
        TestSupport::SendParentMouse(tool.Marker(), QEvent::GraphicsSceneMouseRelease, to, to,
                                     Qt::NoButton);
    }

    // The layerer is declared before the area, which was given a pointer to it. Members are
    // destroyed in reverse order, so the area goes first and its pointer stays valid to the end.
    ZGraphVisualLayerer layerer;
    std::unique_ptr<SpectrometerPlotArea> area;
};

// --- Coordinates tool ---------------------------------------------------------------------------

struct PlacementCase {
    // The index is the tool's place in the stagger; marker and box are the expected positions in
    // the parent's coordinates.
    int index;
    QPointF marker;
    QPointF box;
};

// Checks the first place and one after the stagger has wrapped. In both rows the box stands 80 to
// the right of the marker and 60 above it: 635 + 80 = 715 and 90 - 60 = 30, then 680 + 80 = 760
// and 291 - 60 = 231. A change to one column therefore needs the same change in the other.
TEST_F(Tools, NewToolsStaggerAndWrapBackIntoTheDataArea)
{
    // The parent lives on the stack while addItem hands the scene ownership of it. The removeItem
    // at the end takes it back, so the scene does not try to delete it.
    QGraphicsWidget parent;
    parent.resize(1000.0, 600.0);
    scene.addItem(&parent);
    const PlacementCase cases[] = {
        {0, QPointF(635, 90), QPointF(715, 30)},
        {9, QPointF(680, 291), QPointF(760, 231)},
    };
    for (const PlacementCase& c : cases) {
        // Plot area and layerer are null here: placement has to work from the parent's size and
        // the index alone. Each tool is destroyed at the end of its turn, before the parent.
        SpecCoordinatesTool tool(&parent, nullptr, nullptr, c.index);
        EXPECT_EQ(tool.Marker()->pos(), c.marker) << c.index;
        EXPECT_EQ(tool.ReadOutBox()->pos(), c.box) << c.index;
        EXPECT_EQ(tool.Marker()->size(), QSizeF(25, 25));
    }
    scene.removeItem(&parent);
}

// A bundle of this many points at x = 400, 401 and so on, the x searched for, and the index
// expected, where -1 means that no point is given.
struct NearestCase {
    int points;
    double x;
    int index;
};

TEST_F(Tools, NearestIndexSearchesTiesUpAndNeedsThreePoints)
{
    // 401.5 lies halfway between points 1 and 2 and gives 2, so ties go up, while 401.4 still
    // gives 1. 405.49 is just short of the middle between 405 and 406 and gives 5. With two points
    // the answer is -1 even when x is exactly on one of them.
    const NearestCase cases[] = {
        {4, 401.5, 2}, {4, 401.4, 1}, {4, 400.0, 0}, {4, 403.0, 3}, {4, 402.6, 3},
        {4, 400.5, 1}, {2, 400.0, -1}, {2, 400.5, -1}, {2, 401.0, -1}, {7, 405.49, 5},
    };
    for (const NearestCase& c : cases) {
        TestSupport::FakeGraphBundle bundle;
        bundle.AddPoints(c.points, 400.0, 1.0, [](double) { return 1.0; });
        // The second argument is the index of the last point, not the number of points, hence the
        // minus one.
        EXPECT_EQ(SpecCoordinatesTool::NearestIndex(&bundle, c.points - 1, c.x), c.index)
            << c.points << " points, x " << c.x;
    }
    TestSupport::FakeGraphBundle broken;
    broken.AddPoints(4, 400.0, 1.0, [](double) { return 1.0; });
    // One x that is not a number spoils the whole search: 400.2 is right beside the intact point
    // 0, yet the answer has to be -1 and not 0.
    broken.xs[1] = ZDataValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(SpecCoordinatesTool::NearestIndex(&broken, 3, 400.2), -1);
}

TEST_F(Tools, AToolAttachesToTheRunNearestItsWavelengthAndWaitsForARunNotShown)
{
    SpectrometerTwoDimensionDataRender* renderer = ShowRun(0, 10);
    ASSERT_NE(renderer, nullptr);
    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(0);
    // Run 1 has no curve on the graph, so attaching fails, but the tool remembers the request and
    // stays pending. The later attach to run 0, which is shown, clears that state.
    EXPECT_FALSE(tool.AttachToRun(intensity.euid, intensityRuns[1]->token.DataSetID(), 404.2,
                                  false, QString()));
    EXPECT_TRUE(tool.IsPendingAttach());
    ASSERT_TRUE(tool.AttachToRun(intensity.euid, intensityRuns[0]->token.DataSetID(), 404.2, false,
                                 QString()));
    EXPECT_FALSE(tool.IsPendingAttach());
    // The points are at whole wavelengths, so 404.2 goes to 404.0, which is index 4, and the tool
    // reports the point's own coordinates instead of the wavelength asked for.
    EXPECT_EQ(tool.PointIndex(), 4);
    EXPECT_EQ(tool.Point(), QPointF(404.0, 4.0));
    EXPECT_EQ(tool.Bundle(), renderer->GetBundle());

    // The arrows step one point and stop at the ends.
    tool.SlotRightArrowPressed();
    EXPECT_EQ(tool.PointIndex(), 5);
    EXPECT_EQ(tool.Point(), QPointF(405.0, 5.0));
    // A wavelength below the first point is taken as the first point, and the left arrow then has
    // nowhere to go. At the other end 408.6 is nearer to 409 than to 408, so it gives index 9, the
    // last of the ten, where the right arrow stops.
    tool.SlotIndependentValueEntered(300.0);
    EXPECT_EQ(tool.PointIndex(), 0);
    tool.SlotLeftArrowPressed();
    EXPECT_EQ(tool.PointIndex(), 0);
    tool.SlotIndependentValueEntered(408.6);
    EXPECT_EQ(tool.PointIndex(), 9);
    tool.SlotRightArrowPressed();
    EXPECT_EQ(tool.PointIndex(), 9);
}

TEST_F(Tools, AToolFollowsItsRunBetweenASpectrumAndAConcentrationCalculatedOverIt)
{
    // A concentration calculated over run 1's intensity, its values in its own data set.
    TestSupport::FakeMeasurement calculated{QStringLiteral("Concentration"), 1007, -1};
    services.AddMeasurement(&calculated);
    TestSupport::FakeDataInfo* values = calculated.AddDataSet(QStringLiteral("Run 1"), 10);
    values->number = 1;
    // Records which run the calculation was computed from. This link is what lets the tool connect
    // the calculated data set with the run it is attached to; the end of the test changes it to
    // another run.
    controller.runsOfSources[calculated.euid] = {1, intensityRuns[0]->token.DataSetID()};
    SpectrometerTwoDimensionDataRender* spectrum = ShowRun(0, 10);
    ASSERT_NE(spectrum, nullptr);
    SpectrometerRenderSet* set = area->SpectrumRenderSets().value(0);
    set->AddDataWithSelection(values->token, true, false, {}, false);
    auto* concentration =
        dynamic_cast<SpectrometerTwoDimensionDataRender*>(set->FindRenderer(values->token));
    ASSERT_NE(concentration, nullptr);
    // Setting the flag does not by itself tell the renderer, so the handler is called right after
    // it. The same pair of steps is used for the spectrum below.
    concentration->ShowRenderer = true;
    concentration->OnShowRendererChanged();
    // The values are a tenth of the intensity's at the same x: 0.3 against 3.0 at 403. The y value
    // alone then shows which of the two curves the tool is reading.
    BundleOf(concentration)->AddPoints(10, 400.0, 1.0, [](double x) { return (x - 400.0) / 10; });
    // Both curves are on the graph.
    ASSERT_EQ(area->FindRenderer(intensityRuns[0]->token), spectrum);
    spectrum->ShowRenderer = true;
    spectrum->OnShowRendererChanged();

    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(3);
    ASSERT_TRUE(tool.AttachToRun(intensity.euid, intensityRuns[0]->token.DataSetID(), 403.0, false,
                                 QString()));
    ASSERT_EQ(tool.Bundle(), spectrum->GetBundle());
    // The axis turns to the calculation: the tool moves onto its values at the same point.
    area->GetLeftAxis(0)->ApplyMeasurement(calculated.Token());
    ASSERT_EQ(area->GetLeftAxis(0)->CurrentDataToken().EUID(), calculated.euid);
    // The test changes the axis first and then asks the tool to look again. The tool picks its
    // curve by the measurement the axis now shows and keeps its index 3, so it reads 0.3 without a
    // new search.
    tool.RefreshDataAssociation();
    EXPECT_EQ(tool.Bundle(), concentration->GetBundle());
    EXPECT_EQ(tool.PointIndex(), 3);
    EXPECT_DOUBLE_EQ(tool.Point().y(), 0.3);
    // And back to the intensity: the run the calculation computes over.
    area->GetLeftAxis(0)->ApplyMeasurement(intensity.Token());
    tool.RefreshDataAssociation();
    EXPECT_EQ(tool.Bundle(), spectrum->GetBundle());
    EXPECT_DOUBLE_EQ(tool.Point().y(), 3.0);
    // A calculation over another run is not the tool's.
    controller.runsOfSources[calculated.euid] = {2, intensityRuns[1]->token.DataSetID()};
    // The axis shows the calculation again, but its source is now run 2. The tool has to stay on
    // its own run's spectrum although that is not what the axis measures.
    area->GetLeftAxis(0)->ApplyMeasurement(calculated.Token());
    tool.RefreshDataAssociation();
    EXPECT_EQ(tool.Bundle(), spectrum->GetBundle());
}

TEST_F(Tools, AMonitorFollowsTheNewestPointAndNeverGoesBack)
{
    SpectrometerTwoDimensionDataRender* renderer = ShowRun(0, 5);
    ASSERT_NE(renderer, nullptr);
    SpecCoordinatesTool monitor(DataArea(), area.get(), &layerer, 0);
    // The tool is made a monitor before it is attached, since attaching already behaves
    // differently for one: it takes the last point.
    monitor.MakeMonitorTool();
    monitor.SetUpForPageType(3);
    // The wavelength of 0.0 does not decide the point. A search by wavelength would end at index
    // 0, the point nearest to it, but the monitor goes to index 4, the newest of the five.
    ASSERT_TRUE(monitor.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 0.0, false,
                                    QString()));
    EXPECT_EQ(monitor.PointIndex(), 4);
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    // Adding points does not notify the tools; RaiseDataChanged does, with the first and last
    // changed index. The three new points take indexes 5 to 7, so the monitor moves to 7, at (407,
    // 7).
    bundle->AddPoints(3, 405.0, 1.0, [](double x) { return x - 400.0; });
    bundle->RaiseDataChanged(5, 7);
    EXPECT_EQ(monitor.PointIndex(), 7);
    EXPECT_EQ(monitor.Point(), QPointF(407.0, 7.0));
    // This change ends at index 3, behind the monitor's point. Following the end of each changed
    // range blindly would pull the monitor back from 7 to 3.
    bundle->RaiseDataChanged(1, 3);
    EXPECT_EQ(monitor.PointIndex(), 7);
    // A tool on a point that did not change stays put; one that changed is read again.
    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 1);
    ASSERT_TRUE(tool.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 402.0, false,
                                 QString()));
    // The value under the tool is changed without a notification. The first event covers 5 to 7
    // and misses index 2, so the tool still shows 2.0; the second covers 0 to 3 and makes it read
    // 9.0.
    bundle->ys[2] = ZDataValue(9.0);
    bundle->RaiseDataChanged(5, 7);
    EXPECT_EQ(tool.Point(), QPointF(402.0, 2.0));
    bundle->RaiseDataChanged(0, 3);
    EXPECT_EQ(tool.Point(), QPointF(402.0, 9.0));
}

TEST_F(Tools, AnUnknownConcentrationPointNearerThanTheCurvePointWins)
{
    SpectrometerTwoDimensionDataRender* renderer = ShowRun(0, 10);
    ASSERT_NE(renderer, nullptr);
    area->UpdateUnknownConcentrationPoints(1, intensityRuns[0]->token, intensityRuns[1]->token);
    SpecMultiValueRenderer* overlay = area->GetOverlayRenderer();
    ASSERT_NE(overlay, nullptr);
    DraggedTool tool(DataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(2);
    // An unknown point 30 pixels (Manhattan) from the marker's centre.
    const QPointF centre = tool.Marker()->geometry().center();
    ZLinearAxis* x = renderer->GetXAxis();
    ZLinearAxis* y = renderer->GetYAxis();
    // The point is placed through pixels because nearness is judged in pixels: 20 to the right and
    // 10 up, for pixel y grows downward, which makes 20 + 10 = 30.
    const QPointF unknown(x->PixelToValue(centre.x() + 20.0), y->PixelToValue(centre.y() - 10.0));
    QVector<ZDataValue> xs{ZDataValue(unknown.x())};
    QVector<ZDataValue> ys{ZDataValue(unknown.y())};
    ASSERT_TRUE(overlay->SetValues(xs, ys));
    // Set by hand in place of a real drag; DraggedTool makes the call reachable from the test.
    tool.SetDragging(true);
    ZData::ZFindNearestPointEventArgs answer;
    answer.Found = true;
    answer.Index = 3;
    answer.X = 403.0;
    answer.Y = 3.0;
    // The last argument is the curve point's distance in pixels. The unknown point at 30 beats the
    // curve point at 35, so the tool takes the unknown point's coordinates and not (403, 3).
    tool.OnAggregatedNearestPoint(nullptr, renderer, answer, 35);
    EXPECT_TRUE(tool.IsAssociatedWithData());
    EXPECT_NEAR(tool.Point().x(), unknown.x(), 1e-9);
    EXPECT_NEAR(tool.Point().y(), unknown.y(), 1e-9);
    // Without the unknown point the curve point is taken; far from both the tool lets go.
    overlay->Clear();
    tool.OnAggregatedNearestPoint(nullptr, renderer, answer, 35);
    EXPECT_EQ(tool.Point(), QPointF(403.0, 3.0));
    // The same curve point is offered again, now 100 pixels away. That is too far to hold the
    // tool, so it becomes free even though the answer says a point was found.
    tool.OnAggregatedNearestPoint(nullptr, renderer, answer, 100);
    EXPECT_FALSE(tool.IsAssociatedWithData());
}

TEST_F(Tools, TheReadOutShowsSymbolsDecimalsAndPlaceholders)
{
    ShowRun(0, 10);
    SpecCoordinatesTool monitor(DataArea(), area.get(), &layerer, 0);
    // A monitor on page type 3 labels its first line with t, where the ordinary tool on page type
    // 0 further down uses λ.
    monitor.MakeMonitorTool();
    monitor.SetUpForPageType(3);
    // Free: every value is a placeholder.
    ASSERT_EQ(monitor.ReadOutLines().size(), 2);
    EXPECT_TRUE(monitor.ReadOutLines().at(0).startsWith(QStringLiteral("t: --- ")))
        << monitor.ReadOutLines().at(0).toStdString();
    EXPECT_TRUE(monitor.ReadOutLines().at(1).contains(QStringLiteral(": --- ")));

    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 1);
    tool.SetUpForPageType(0);
    EXPECT_TRUE(tool.IsExpandedFormat());
    EXPECT_EQ(tool.ReadOutLines().value(0), QStringLiteral("λ:"));
    ASSERT_TRUE(tool.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 403.0, false,
                                 QString()));
    ASSERT_EQ(tool.ReadOutLines().size(), 2);
    // While the entry line is shown the box only shows the label; a moment after the tool lost
    // the focus the line goes and the box shows the wavelength, which the editor takes too.
    EXPECT_EQ(tool.ReadOutLines().at(0), QStringLiteral("λ:"));
    // Losing the focus does not hide the entry line at once; it starts a delay. The test has to
    // wait for its end before it reads the box, because until then the first line holds the bare
    // label.
    tool.OnToolFocusChanged(false);
    EXPECT_TRUE(tool.IsLineHidePending());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tool.IsLineHidePending(); }));
    EXPECT_FALSE(tool.LineRenderer()->IsActive());
    // The wavelength is shown with one decimal and the value with three, so the point (403, 3)
    // reads 403.0 and 3.000. The checks stop before the units.
    EXPECT_TRUE(tool.ReadOutLines().at(0).startsWith(QStringLiteral("λ: 403.0 ")))
        << tool.ReadOutLines().at(0).toStdString();
    EXPECT_EQ(tool.LineRenderer()->Editor()->toPlainText(), QStringLiteral("403.0"));
    EXPECT_TRUE(tool.ReadOutLines().at(1).contains(QStringLiteral(": 3.000 ")))
        << tool.ReadOutLines().at(1).toStdString();
    // The short format puts both numbers on one line without labels, separated by a comma.
    tool.SlotToggleExpandedFormat();
    ASSERT_EQ(tool.ReadOutLines().size(), 1);
    EXPECT_TRUE(tool.ReadOutLines().at(0).startsWith(QStringLiteral("403.0 ")));
    EXPECT_TRUE(tool.ReadOutLines().at(0).contains(QStringLiteral(", 3.000")));
}

TEST_F(Tools, AnAcceptedValueReopensWhereItWasAccepted)
{
    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(1);
    // No run is shown, so there is no point to snap to and 405.3 stays as entered instead of
    // becoming 405.
    tool.SlotIndependentValueEntered(405.3);
    QStringList specified;
    // Connected before the value is accepted, since a signal sent earlier would be missed. The
    // list also shows that accepting sends the text exactly once.
    QObject::connect(&tool, &SpecCoordinatesTool::SignalWavelengthSpecified,
                     [&](const QString& text) { specified << text; });
    tool.SlotWaveLenthAccepted();
    EXPECT_EQ(specified, QStringList{QStringLiteral("405.3")});

    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
    tool.Save(parent);
    const QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.attribute(QStringLiteral("SavedIndependentText")), QStringLiteral("405.3"));
    EXPECT_EQ(saved.attribute(QStringLiteral("IsUninitialized")), QStringLiteral("FALSE"));

    // The document has to carry the whole state: the second tool has another stagger index and is
    // not set up for a page type, yet it must stand at 405.3 and count as placed.
    SpecCoordinatesTool reopened(DataArea(), area.get(), &layerer, 1);
    reopened.Restore(saved);
    EXPECT_DOUBLE_EQ(reopened.Point().x(), 405.3);
    EXPECT_FALSE(reopened.IsUninitialized());
}

TEST_F(Tools, AReadOutPushedInsideThePlotOpensInsideIt)
{
    // Zoomed in above the read-out's place (it stands below its point), the box is pushed up
    // into the plot while it keeps the place it was given; the document opened again shows it
    // where it was seen.
    ShowRun(0, 10);
    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(0);
    ASSERT_TRUE(tool.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 403.0, false,
                                 QString()));
    // The read-out's given place in axis units, which has to lie below the point at y = 3 for the
    // zoom that follows to cut it off.
    const double readOutY = tool.Annotation()->GetAnchorCenterInUnits().y();
    ASSERT_LT(readOutY, 3.0);
    ZLinearAxis* y = area->GetLeftAxis(0);
    // The new minimum is halfway between the read-out's place and the point. If the box were at
    // 1.0, the axis would start at 2.0: the box's own place is out of sight while the point at 3.0
    // is still shown.
    y->SetRange((3.0 + readOutY) / 2, 10.0);
    const QRectF shown = tool.ReadOutBox()->geometry();
    const QRectF plot = DataArea()->boundingRect();
    ASSERT_TRUE(plot.contains(shown));
    // Makes sure that the box really was pushed against the lower edge. Pixel y grows downward, so
    // the minimum is the bottom of the plot; one pixel is allowed for rounding.
    ASSERT_GT(shown.bottom(), y->ValueToPixel(y->GetMinimum()) - 1.0);

    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
    tool.Save(parent);
    const QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
    SpecCoordinatesTool reopened(DataArea(), area.get(), &layerer, 1);
    reopened.Restore(saved);
    EXPECT_TRUE(plot.contains(reopened.ReadOutBox()->geometry()))
        << reopened.ReadOutBox()->geometry().top();
    EXPECT_EQ(reopened.ReadOutBox()->geometry(), shown);
    // Back on the old range, the opened box stands where the saved one does.
    y->SetRange(0.0, 10.0);
    // The equal geometry under the zoom could come from saving just the pushed place. Going back
    // to the old range shows that the document also kept the place the box was given.
    EXPECT_EQ(reopened.ReadOutBox()->geometry(), tool.ReadOutBox()->geometry());
}

TEST_F(Tools, AFreeMarkerZoomedOutOfSightNamesItsOwnWavelength)
{
    // A marker let go where no run is, at 407.5; zoomed so that 407.5 lies beyond the right
    // edge, the marker is drawn against the edge, but the read-out, its entry line and the
    // document still name 407.5, not the edge's wavelength, and it comes back there.
    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(0);
    ZLinearAxis* x = area->GetIndependentAxis();
    // No run is shown in this test, so the drop finds nothing to attach to and the marker stays
    // free at 407.5.
    DragMarkerTo(tool, 407.5, 5.0);
    ASSERT_FALSE(tool.IsAssociatedWithData());
    // The read-out's first line holds just the label while the entry line is open, so the focus is
    // taken away and the delay waited out before the wavelength can be checked.
    tool.OnToolFocusChanged(false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tool.IsLineHidePending(); }));
    ASSERT_TRUE(tool.ReadOutLines().value(0).startsWith(QStringLiteral("λ: 407.5 ")))
        << tool.ReadOutLines().value(0).toStdString();

    // The axis range to zoom to, and whether the marker is then expected away from the pixel that
    // belongs to 407.5.
    struct Case {
        const char* name;
        double minimum;
        double maximum;
        bool pushed;
    };
    const Case cases[] = {
        {"beyond the right edge", 399.0, 404.0, true},
        {"beyond the left edge", 409.0, 420.0, true},
        {"in sight again", 399.0, 410.0, false},
    };
    // One tool goes through the cases in order, so the last one also checks that the marker
    // returns to 407.5 after being pushed to both edges.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x->SetRange(c.minimum, c.maximum);
        const QRectF marker = tool.Marker()->geometry();
        EXPECT_TRUE(DataArea()->boundingRect().contains(marker));
        // The marker counts as pushed when its centre is more than one pixel from where the axis
        // puts 407.5. With 399 to 404 that pixel lies beyond the right edge, so the marker inside
        // the plot cannot be on it.
        EXPECT_EQ(std::abs(marker.center().x() - x->ValueToPixel(407.5)) > 1.0, c.pushed);
        EXPECT_TRUE(tool.ReadOutLines().value(0).startsWith(QStringLiteral("λ: 407.5 ")))
            << tool.ReadOutLines().value(0).toStdString();
        EXPECT_EQ(tool.LineRenderer()->Editor()->toPlainText(), QStringLiteral("407.5"));
        QDomDocument document;
        QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
        tool.Save(parent);
        const QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
        // The document must hold the marker's own wavelength; saving the drawn position would give
        // a value near 404 or 409 in the zoomed cases.
        EXPECT_NEAR(saved.attribute(QStringLiteral("TargetXValue")).toDouble(), 407.5, 1e-9);
    }
}

TEST_F(Tools, AFreeMarkerTypedBeyondAnEdgeStandsInsideAsAZoomedOneDoes)
{
    // A free marker given a wavelength beyond the axis by its entry line is drawn against the
    // plot's edge, as a marker pushed there by a zoom is, and names the wavelength typed; it
    // stood outside the plot, over the axis. Typed back in sight, it stands at that wavelength;
    // the document saves the wavelength typed and opens with the marker where it was seen, and
    // the axes taken back show it there.
    ZLinearAxis* x = area->GetIndependentAxis();
    ZLinearAxis* y = area->GetLeftAxis(0);
    const QRectF plot = DataArea()->boundingRect();
    // Each row zooms the axes and then types a wavelength. In the third row the marker's height of
    // 5 is also outside the axis, which starts at 7, so the marker has to be held inside in both
    // directions.
    const struct {
        const char* name;
        double xMinimum, xMaximum, yMinimum, yMaximum;
        double typed;
    } cases[] = {
        {"right of the axis", 399.0, 404.0, 0.0, 10.0, 409.0},
        {"left of the axis", 405.0, 410.0, 0.0, 10.0, 400.5},
        {"right of the axis, zoomed in height as well", 399.0, 404.0, 7.0, 10.0, 409.0},
        {"in sight", 399.0, 410.0, 0.0, 10.0, 403.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ranges are reset before the marker is dropped. The third case leaves the y axis at
        // 7 to 10, where the drop at y = 5 in the next case would fall outside the plot.
        x->SetRange(399.0, 410.0);
        y->SetRange(0.0, 10.0);
        SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
        tool.SetUpForPageType(0);
        DragMarkerTo(tool, 407.5, 5.0);
        ASSERT_FALSE(tool.IsAssociatedWithData());
        x->SetRange(c.xMinimum, c.xMaximum);
        y->SetRange(c.yMinimum, c.yMaximum);

        const QString typed = QString::number(c.typed);
        // The editor gets the text and the slot gets the number, as both would change when a user
        // types a wavelength.
        tool.LineRenderer()->Editor()->setPlainText(typed);
        tool.SlotIndependentValueEntered(c.typed);
        tool.OnToolFocusChanged(false);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tool.IsLineHidePending(); }));
        const QRectF marker = tool.Marker()->geometry();
        EXPECT_TRUE(plot.contains(marker)) << marker.left() << " .. " << marker.right();
        const bool inSight = c.typed >= c.xMinimum && c.typed <= c.xMaximum;
        // In sight, the marker's centre must be on the typed wavelength to half a pixel. Otherwise
        // the marker must stand within its own width of the edge it was pushed to, which leaves
        // the exact gap to the edge open.
        if (inSight)
            EXPECT_NEAR(marker.center().x(), x->ValueToPixel(c.typed), 0.5);
        else if (c.typed > c.xMaximum)
            EXPECT_GT(marker.right(), x->ValueToPixel(c.xMaximum) - marker.width());
        else
            EXPECT_LT(marker.left(), x->ValueToPixel(c.xMinimum) + marker.width());
        // The read-out names the wavelength typed (in the digits the axis shows).
        const QString line = tool.ReadOutLines().value(0);
        bool number = false;
        // The second word of the line is the number: a line that begins with "λ: 400.5 " gives
        // 400.5. Comparing numbers instead of text lets 409.0 in the box match the typed 409.
        const double named = line.section(QLatin1Char(' '), 1, 1).toDouble(&number);
        EXPECT_TRUE(line.startsWith(QStringLiteral("λ: ")) && number && named == c.typed)
            << tool.ReadOutLines().join(QLatin1Char('|')).toStdString();
        QDomDocument document;
        QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
        tool.Save(parent);
        const QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
        // The accepted text is preferred, and the target x is used when that attribute is absent,
        // so the check holds for either way of saving the typed wavelength.
        EXPECT_EQ(saved.attribute(QStringLiteral("SavedIndependentText"), saved.attribute(
                                      QStringLiteral("TargetXValue"))),
                  typed);
        SpecCoordinatesTool reopened(DataArea(), area.get(), &layerer, 1);
        // Reopened while the zoom is still in force, because the two markers can be compared pixel
        // for pixel only on the same ranges.
        reopened.Restore(saved);
        EXPECT_EQ(reopened.Marker()->geometry(), tool.Marker()->geometry());
        x->SetRange(399.0, 410.0);
        EXPECT_NEAR(tool.Marker()->geometry().center().x(), x->ValueToPixel(c.typed), 0.5);
    }
}

TEST_F(Tools, AnUnplacedToolSavesNoTargetAndAMonitorKeepsItsVisibility)
{
    // No page type, no attach and no entered value: the tool never gets a place, so the target
    // attributes must be left out instead of being written as zero, which would read as a real
    // position.
    SpecCoordinatesTool tool(DataArea(), area.get(), &layerer, 0);
    tool.MakeMonitorTool();
    tool.SetMonitorVisible(true);
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
    tool.Save(parent);
    const QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("TargetXValue")));
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("TargetYValue")));
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("SavedIndependentText")));
    EXPECT_EQ(saved.attribute(QStringLiteral("MonitorToolVisible")), QStringLiteral("TRUE"));
    // MakeMonitorTool is not called on this tool, so its being a visible monitor without a right
    // arrow has to come from the document.
    SpecCoordinatesTool reopened(DataArea(), area.get(), &layerer, 1);
    reopened.Restore(saved);
    EXPECT_TRUE(reopened.IsMonitorVisible());
    EXPECT_TRUE(reopened.IsUninitialized());
    EXPECT_EQ(reopened.RightArrow(), nullptr);
}

// --- Selection tool -----------------------------------------------------------------------------

TEST_F(Tools, SavedBoundsComeBackAndAMissingBoundLeavesTheBoxWhereItIs)
{
    SpectrometerTwoDimensionDataRender* renderer = ShowRun(0, 10);
    ASSERT_NE(renderer, nullptr);
    SpecSelectionTool tool(DataArea(), QUuid::createUuid(), area.get(), &layerer, 0);
    ZGraphSelectionTool::RendererInputs inputs;
    // The inputs are a list of groups, here one group with a single renderer. Adding it binds the
    // tool, whose renderer id becomes that renderer's.
    inputs.append({ZTwoDimensionDataRendererInputDefinition(renderer)});
    tool.AddSelection(inputs);
    EXPECT_EQ(tool.RendererId(), renderer->GetUniqueId());
    // The order is x minimum, x maximum, y minimum, y maximum.
    tool.SetBounds(401.0, 405.0, 2.0, 6.0);
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
    tool.Save(parent);
    QDomElement saved = parent.firstChildElement(QStringLiteral("GraphSelectionTool"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.attribute(QStringLiteral("LineGraphSelectionIndependentMaximum")),
              QStringLiteral("405"));

    SpecSelectionTool reopened(DataArea(), QUuid::createUuid(), area.get(), &layerer, 1);
    reopened.Restore(saved);
    ZLinearAxis* x = area->GetIndependentAxis();
    ZLinearAxis* y = area->GetLeftAxis(0);
    const QRectF box = reopened.Box()->geometry();
    EXPECT_NEAR(box.left(), x->ValueToPixel(401.0), 1e-6);
    EXPECT_NEAR(box.right(), x->ValueToPixel(405.0), 1e-6);
    // Pixel y grows downward, so the upper bound 6 gives the top of the box and the lower bound 2
    // its bottom.
    EXPECT_NEAR(box.top(), y->ValueToPixel(6.0), 1e-6);
    EXPECT_NEAR(box.bottom(), y->ValueToPixel(2.0), 1e-6);

    // Without all four bounds the box stays where its own saved place put it.
    saved.removeAttribute(QStringLiteral("LineGraphSelectionDependentMinimum"));
    // With one bound removed the other three are not applied either. The box gets the first tool's
    // saved geometry, and the last check shows that this is not the place the bounds describe:
    // SetBounds alone had not moved the first tool's box to 401.
    SpecSelectionTool partial(DataArea(), QUuid::createUuid(), area.get(), &layerer, 2);
    partial.Restore(saved);
    EXPECT_EQ(partial.Box()->geometry(), tool.Box()->geometry());
    EXPECT_NE(partial.Box()->geometry().left(), x->ValueToPixel(401.0));
}

TEST_F(Tools, AnUnknownRendererIdBindsTheLastRendererOfTheFirstRenderSetWithAny)
{
    ShowRun(0, 5);
    // Set before the second run is shown, because it decides what becomes of the first run when
    // another data set is added.
    area->SetBehaviorWhenNewDataSetAdded(2);
    SpectrometerTwoDimensionDataRender* last = ShowRun(1, 5);
    ASSERT_NE(last, nullptr);
    SpecSelectionTool tool(DataArea(), QUuid::createUuid(), area.get(), &layerer, 0);
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("GraphSelectionTool"));
    // A freshly made id that belongs to no renderer, so the lookup by id has to fail and the
    // fallback is used.
    saved.setAttribute(QStringLiteral("ZTDDRUniqueId"), QUuid::createUuid().toString());
    tool.Restore(saved);
    EXPECT_EQ(tool.FindSavedRenderer(), area->SpectrumRenderSets().value(0)->GetRenderers().last());
    // Finding the fallback renderer is not enough: the restored selection must also have been
    // bound to it.
    EXPECT_EQ(tool.Definition().inputDefinition.renderer,
              area->SpectrumRenderSets().value(0)->GetRenderers().last());
}

TEST_F(Tools, TheBoxHidesWithItsRendererAndComesBackOverItsBounds)
{
    SpectrometerTwoDimensionDataRender* renderer = ShowRun(0, 10);
    SpecSelectionTool tool(DataArea(), QUuid::createUuid(), area.get(), &layerer, 0);
    ZGraphSelectionTool::RendererInputs inputs;
    inputs.append({ZTwoDimensionDataRendererInputDefinition(renderer)});
    tool.AddSelection(inputs);
    tool.SetBounds(402.0, 404.0, 1.0, 3.0);
    // Here the renderer's own handler is not called; the tool notices the flag when its data
    // association is refreshed.
    renderer->ShowRenderer = false;
    tool.RefreshDataAssociation();
    EXPECT_FALSE(tool.IsEnabledForRenderer());
    EXPECT_FALSE(tool.Box()->IsShown());
    renderer->ShowRenderer = true;
    tool.RefreshDataAssociation();
    EXPECT_TRUE(tool.IsEnabledForRenderer());
    EXPECT_TRUE(tool.Box()->IsShown());
    // The box is placed from its bounds again when it returns, so its left side is at the pixel of
    // 402.
    EXPECT_NEAR(tool.Box()->geometry().left(), area->GetIndependentAxis()->ValueToPixel(402.0),
                1e-6);
    tool.Hide();
    // Guards the next line, since last() must not be called on an empty list. Hiding the tool
    // reports its button as unchecked to the controller.
    ASSERT_FALSE(controller.toolButtons.isEmpty());
    EXPECT_EQ(controller.toolButtons.last(), qMakePair(13, false));
}

// --- Text note ----------------------------------------------------------------------------------

struct MarkerCase {
    // The candidate's distance and the look expected for it: the marker's side, its opacity and
    // its line width.
    int distance;
    double side;
    int opacity;
    int width;
};

TEST_F(Tools, TheNotesMarkerGrowsAsTheCandidateComesNearer)
{
    // The three values shrink together as the distance grows. From 0 to 50 the opacity falls from
    // 120 to 100 and the width from 8 to 5; by 99 they are down to 80 and 2.
    const MarkerCase cases[] = {{0, 35, 120, 8}, {50, 27, 100, 5}, {99, 18, 80, 2}};
    for (const MarkerCase& c : cases) {
        const SpecTextAnnotationTool::MarkerLook look =
            SpecTextAnnotationTool::MarkerLookAt(c.distance);
        EXPECT_EQ(look.side, c.side) << c.distance;
        EXPECT_EQ(look.opacity, c.opacity) << c.distance;
        EXPECT_EQ(look.width, c.width) << c.distance;
    }
}

// The screen's resolution and scale, how far the box moved, and whether that is to count as a
// drag.
struct ClickCase {
    double dpi;
    int scale;
    double dx;
    bool drag;
};

TEST_F(Tools, ABoxReleaseIsADragOrAClickByTheScreensThreshold)
{
    const ClickCase cases[] = {{96, 1, 3, true}, {120, 1, 3, false}, {120, 1, 4, true},
                               {96, 2, 1, false}};
    for (const ClickCase& c : cases) {
        const int threshold = SpecTextAnnotationTool::ClickThreshold(c.dpi, c.scale);
        // The threshold is a squared distance, so the movement is squared before comparing. Three
        // pixels give 9, a drag at 96 dpi but still a click at 120 dpi, where four pixels, giving
        // 16, are needed.
        EXPECT_EQ(c.dx * c.dx >= threshold, c.drag) << c.dpi << " " << c.dx;
    }
    SpecTextAnnotationTool note(DataArea(), &layerer, 0, area.get());
    // A move of 5 gives 25, above the threshold of 16: a drag, which must not open the editor. The
    // click comes second, so that the editor has no focus yet when this is checked. Its move of 1
    // stays below 16 and puts the focus into the text.
    note.HandleBoxRelease(5.0, 0.0, 16);
    EXPECT_NE(scene.focusItem(), note.Editor()->TextItem());
    note.HandleBoxRelease(1.0, 0.0, 16);
    EXPECT_EQ(scene.focusItem(), note.Editor()->TextItem())
        << scene.isActive() << note.Editor()->isVisible() << note.Editor()->TextItem()->isVisible();
}

TEST_F(Tools, AFreeNoteSavesItselfAsFreeWithItsText)
{
    SpecTextAnnotationTool note(DataArea(), &layerer, 0, area.get());
    ASSERT_NE(note.TextEdit(), nullptr);
    note.TextEdit()->SetPlainText(QStringLiteral("H alpha"));
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
    note.Save(parent);
    const QDomElement saved = parent.firstChildElement(QStringLiteral("TextAnnotation"));
    ASSERT_FALSE(saved.isNull());
    // A free note writes TRUE here even though it is attached to nothing. What marks it as free is
    // the next attribute, FALSE, together with the absence of a renderer id.
    EXPECT_EQ(saved.attribute(QStringLiteral("TokenAttachedToUnknownConcentration")),
              QStringLiteral("TRUE"));
    EXPECT_EQ(saved.attribute(QStringLiteral("TextAnnotationToolAssociatedWithData")),
              QStringLiteral("FALSE"));
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("ZTDDRUniqueId")));
    SpecTextAnnotationTool reopened(DataArea(), &layerer, 1, area.get());
    reopened.Restore(saved);
    EXPECT_EQ(reopened.TextEdit()->TextCursor().document()->toPlainText(),
              QStringLiteral("H alpha"));
    EXPECT_FALSE(reopened.IsAttached());
}

// A new note opens beside the fit's result box when the box stands where the note would open, and
// where it always opens otherwise; its anchor stays on the data area either way.
TEST_F(Tools, ANewNoteOpensBesideTheFitsBox)
{
    // Axes over the origin, where a fit that has not fitted yet hangs its box.
    area->GetIndependentAxis()->SetRange(-1.0, 10.0);
    area->GetLeftAxis(0)->SetRange(-1.0, 10.0);
    QPointF usual;
    {
        // The probe finds the usual place while no fit is shown. Its own scope destroys it before
        // the cases start, so it cannot stand in the way of the notes they open.
        SpecTextAnnotationTool probe(DataArea(), &layerer, 0, area.get());
        usual = probe.Annotation()->MainBox()->pos();
    }
    // The first fit box overlaps the note's usual place, shifted by just 20 and 10; the second is
    // meant to be clear of it, so the note must not move.
    const struct {
        const char* name;
        QPointF fitBox;
        bool movesAside;
    } cases[] = {
        {"over the note's place", usual + QPointF(20, 10), true},
        {"far from it", QPointF(600, 300), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpecLinearCurveFit fit(DataArea(), nullptr, nullptr, nullptr, nullptr, area.get(),
                               area->GetLeftAxis(0), CurveFitDisplayLinear, false);
        // The fit is made visible and its box put in place before the note is constructed, because
        // the note chooses its place as it is created and is not moved afterwards.
        fit.SetCurveFitVisible(true);
        ZSmartToolBox* fitBox = fit.Annotation()->MainBox();
        fitBox->setPos(c.fitBox);
        ASSERT_TRUE(fitBox->isVisible());

        SpecTextAnnotationTool note(DataArea(), &layerer, 0, area.get());
        ZSmartToolBox* box = note.Annotation()->MainBox();
        // Both rectangles are mapped out of their boxes' own coordinates into the parent's.
        // Unmapped, each would be relative to its own box and the intersection would mean nothing.
        const QRectF shown = box->mapRectToParent(box->boundingRect());
        const QRectF fitShown = fitBox->mapRectToParent(fitBox->boundingRect());
        EXPECT_FALSE(shown.intersects(fitShown))
            << shown.left() << "," << shown.top() << " " << shown.width() << "x" << shown.height();
        // The position must change in exactly the case that calls for it; a note that moved aside
        // every time would pass the overlap check but fail here.
        EXPECT_EQ(box->pos() != usual, c.movesAside);
        const QRectF data = DataArea()->rect();
        EXPECT_TRUE(data.contains(shown));
        ZSmartToolBox* anchor = note.Annotation()->AnchorBox();
        EXPECT_TRUE(data.contains(anchor->mapRectToParent(anchor->boundingRect())));
    }
}

TEST_F(Tools, ADropNearAnUnknownPointAttachesTheNoteAndAQuickCalcChangeHidesIt)
{
    SpectrometerTwoDimensionDataRender* renderer = ShowRun(0, 10);
    area->UpdateUnknownConcentrationPoints(1, intensityRuns[0]->token, intensityRuns[1]->token);
    SpecMultiValueRenderer* overlay = area->GetOverlayRenderer();
    ASSERT_NE(overlay, nullptr);
    SpecTextAnnotationTool note(DataArea(), &layerer, 0, area.get());
    const QPointF centre = note.Annotation()->AnchorBox()->geometry().center();
    const QPointF point(renderer->GetXAxis()->PixelToValue(centre.x()),
                        renderer->GetYAxis()->PixelToValue(centre.y()));
    // The unknown point is put exactly at the anchor's centre, at distance 0, so it is nearer than
    // the curve point that is offered later at 60.
    ASSERT_TRUE(overlay->SetValues({ZDataValue(point.x())}, {ZDataValue(point.y())}));
    ZData::ZFindNearestPointEventArgs answer;
    answer.Found = true;
    answer.X = 405.0;
    answer.Y = 5.0;
    // The anchor is being dragged: its search's answer counts.
    note.Annotation()->AnchorBox()->BoxMovedBy.Raise(0u, QPointF());
    ASSERT_TRUE(note.IsSearching());
    note.OnAggregatedNearestPoint(nullptr, renderer, answer, 60);
    ASSERT_NE(note.Marker(), nullptr);
    // A side of 35 is the look for distance 0. The curve point's distance of 60 would give a
    // smaller marker, since 50 already gives 27, so the size shows that the unknown point was
    // chosen.
    EXPECT_EQ(note.Marker()->AnchorBox()->size(), QSizeF(35, 35));
    EXPECT_TRUE(note.IsAttached());
    // Ends the search: the marker is removed and the anchor takes the unknown point's x, not the
    // curve answer's 405.
    note.FinishAttachment();
    EXPECT_EQ(note.Marker(), nullptr);
    EXPECT_NEAR(note.Annotation()->GetAnchorCenterInUnits().x(), point.x(), 1e-6);
    // An answer that comes after the drop changes nothing.
    ZData::ZFindNearestPointEventArgs late;
    // During a search an answer this far away would be no candidate, but the drop has ended the
    // search, so the note must stay attached and no marker may appear again.
    note.OnAggregatedNearestPoint(nullptr, renderer, late, 500);
    EXPECT_TRUE(note.IsAttached());
    EXPECT_EQ(note.Marker(), nullptr);

    ZData::ZInputAdapterChangedEventArgs change;
    // The renderer's data now comes from another quick calculation than the one the note was
    // attached under, so the note no longer matches what is drawn and hides.
    change.After = AdapterChangeRequest::QuickCalcRequest(7);
    BundleOf(renderer)->InputAdapterChanged.Raise(*renderer->GetBundle(), change);
    EXPECT_FALSE(note.QuickCalcMatches());
    EXPECT_FALSE(note.IsShown());
}

// --- Line graph ---------------------------------------------------------------------------------

TEST_F(Tools, TheMonitorsDeleteButtonOnlyHidesItAndUnchecksTheMonitorButton)
{
    // Declared before the graph, which keeps a pointer to it, so that it is destroyed after the
    // graph.
    RunSource runs;
    SpectrometerLineGraph graph(nullptr, &runs, nullptr, true, false, false, -1.0, 101.0, 0);
    scene.addItem(&graph);
    graph.resize(800, 500);
    bool created = false;
    // The toggle makes the monitor on first use and tells so through its second argument; the
    // return value is true here and also when the monitor is merely shown again.
    ASSERT_TRUE(graph.ToggleCoordinatesTool(QUuid(), created));
    EXPECT_TRUE(created);
    SpecCoordinatesTool* monitor = graph.MonitorTool();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->IsMonitorVisible());
    monitor->SlotDeleteToolPressed();
    // The pointer is compared, not just checked for null: the same tool must survive its delete
    // button and stay in the graph's list, hidden and with its button reported as unchecked.
    EXPECT_EQ(graph.MonitorTool(), monitor);
    EXPECT_TRUE(graph.ToolList().contains(monitor));
    EXPECT_FALSE(monitor->IsMonitorVisible());
    EXPECT_EQ(controller.toolButtons.last(), qMakePair(15, false));
    EXPECT_TRUE(graph.ToggleCoordinatesTool(QUuid(), created));
    // The variable still holds true from the first toggle, so this also checks that the call
    // writes it when it reuses the hidden monitor.
    EXPECT_FALSE(created);
    // The graph is on the stack, so it is taken back from the scene, which would otherwise own it.
    scene.removeItem(&graph);
}

} // namespace
} // namespace GraphTest
