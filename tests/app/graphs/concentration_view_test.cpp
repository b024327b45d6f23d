// The Concentration page's view: where its tables stand, the unknown table's rows against the
// controller's unknown samples, the row buttons as cells, recording and scrolling change, and
// the fit observers that hand a calibration line's slope and intercept to the controller.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/pages/concentration_tab_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/pages/view/spectrometer_curve_fit_observer.h"
#include "app/pages/view/spectrometer_view.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/data_bundle_base.h"
#include "data/measurements/measurement_classes.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "foundation/string_ids.h"
#include "foundation/undo/undo_stack.h"
#include "tests/app/pages/pages_fixture.h"
#include "tests/support/wait.h"

#include <QDomDocument>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QScrollBar>

#include <vector>

namespace ControllerTest {
namespace {

// Runs a SpectrometerView of page type 2 against a live data repository and controller, checking
// item geometry, row buttons, cell editability and fitted lines. Build makes the view and lays it
// out at 800 x 600, so tests can state positions in pixels. Column feeds values into the
// repository, Fit wires two such columns into a bundle and a linear fit, Finish runs that fit to
// its end, and Line reads back what the controller then holds for a run. The observer tests depend
// on that order: attach the observer, finish the fit, then read the line. The view, the page and
// the newest absorbance token are shared through the fixture.
class ConcentrationView : public PagesFixture {
protected:
    // The base fixture comes up first; the measurement classes and the undo stack are then in
    // place before a test body creates columns or edits cells.
    void SetUp() override
    {
        PagesFixture::SetUp();
        RegisterMeasurementClasses();
        ZUndoStack::Initialize(true);
    }
    void TearDown() override
    {
        // The view goes while the undo stack and the base fixture are still up, so its destructor
        // does not run against services already shut down.
        view.reset();
        ZUndoStack::Shutdown();
        PagesFixture::TearDown();
    }
    // A second call replaces the view, which leaves references from the first call dangling. The
    // tab argument goes to the view's constructor only; the regions are the same for each tab.
    SpectrometerView& Build(int tab = 0)
    {
        view = std::make_unique<SpectrometerView>(&page, 2, tab, true,
                                                  ConcentrationTabPage::ViewProfileOfPage());
        // Regions are fractions of the scene. At 800 x 600 the graph gets x 240 to 800, the known
        // table 240 x 480 at the top left and the unknown table the 240 x 120 below it. The final
        // 0 is the legend height, which is why no run legend exists here.
        view->BuildContent({QRectF(0.3, 0, 0.7, 1), QRectF(0, 0, 0.3, 0.8),
                            QRectF(0, 0.8, 0.3, 0.2), QRectF(0.6, 0.2, 0.3, 0.3)},
                           6, 1, 0, 0);
        // Laying out at a stated size makes the result independent of the page widget, which is
        // not shown in these tests.
        view->Relayout(QSizeF(800, 600));
        return *view;
    }
    // A typed-in column with one data set holding the values (an empty list: no values).
    ZDataToken Column(const QString& name, const std::vector<double>& values = {})
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        ZDataToken token;
        repository->CreateUserEnteredDataMeasurement(token, name, 1, 0);
        auto* measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(
            repository->FindMeasurement(token.EUID()));
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void; the null check below does the early return instead.
        EXPECT_NE(measurement, nullptr);
        QUuid set;
        if (!measurement)
            return token;
        measurement->CreateRunDataSet(set, name, 7);
        // Without the data set id the token would name the measurement alone, and a table or
        // bundle given it could not tell which values to read.
        token.SetDataSetID(set);
        ZData::IDataEdit* edit = measurement->GetDataSetEdit(set);
        // Each value is stored with its 1-based position, so {0.2, 0.4} becomes (1, 0.2) and (2,
        // 0.4). A null edit ends the loop before its first pass.
        for (std::size_t index = 0; edit && index < values.size(); ++index)
            edit->AppendValue(ZDataValue(double(index + 1)), ZDataValue(values[index]));
        return token;
    }
    // A linear fit of y against x over a fresh x/y bundle; the caller deletes it.
    SpecLinearCurveFit* Fit(const std::vector<double>& x, const std::vector<double>& y)
    {
        ZData::IDataBundle* bundle = ZDataRepository::Instance()->CreateDataBundle2D(nullptr);
        // Input 0 carries x and input 1 carries y. Swapping them would fit concentration against
        // absorbance and change the slopes the tests expect.
        bundle->SetInputToken(0, Column(QStringLiteral("c"), x));
        newestAbsorbances = Column(QStringLiteral("A"), y);
        bundle->SetInputToken(1, newestAbsorbances);
        // FlushChanges is reached through the concrete bundle class, hence the cast; it runs once
        // both inputs are set and before the fit is made on the bundle.
        if (auto* shared = dynamic_cast<ZDataBundle*>(bundle))
            shared->FlushChanges();
        bundles.push_back(bundle);
        auto* fit = new SpecLinearCurveFit(nullptr, bundle, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, CurveFitDisplayLinear, false);
        fit->SetCurveFitActive(true);
        return fit;
    }
    // The edit of the absorbance column the newest fit made by Fit reads.
    ZData::IDataEdit* AbsorbanceEdit()
    {
        auto* measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(
            ZDataRepository::Instance()->FindMeasurement(newestAbsorbances.EUID()));
        return measurement ? measurement->GetDataSetEdit(newestAbsorbances.DataSetID()) : nullptr;
    }
    static bool Finish(SpecLinearCurveFit* fit)
    {
        // Waits for both conditions: the results must belong to the present input and the run must
        // have ended. A false return means the wait ended without them, so callers assert on it.
        fit->StartCurveFit();
        return TestSupport::WaitUntil(
            [&] { return fit->AreResultsCurrent() && !fit->IsCurveFitRunning(); });
    }
    bool Line(ZData::ZRunNumber run, double& slope, double& intercept, int& source)
    {
        // The source is handed out as an int so that tests can compare it directly with the
        // enumerators. It starts as NoSlopeIntercept, which is what a lookup that writes nothing
        // reports.
        SpectrometerTypes::SlopeInterceptSource kind = SpectrometerTypes::NoSlopeIntercept;
        const bool found = controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, kind);
        source = kind;
        return found;
    }
    static void Write(SpectrometerTable* table, int row, int column, const QString& text)
    {
        // Goes through the table's content with text, so a test fills a cell by the table's own
        // text entry and not by editing the data set behind it.
        table->Content()->SetCellText(row, column, ZTextValue(text));
    }

    // Declared before the view, which is its child widget: members are destroyed in reverse order,
    // so the view goes first and the page does not delete it a second time.
    QWidget page;
    std::unique_ptr<SpectrometerView> view;
    std::vector<ZData::IDataBundle*> bundles;
    ZDataToken newestAbsorbances;
};

TEST_F(ConcentrationView, TablesStandInTheLeftColumnTheUnknownOneAtTheBottomNeverAboveMidHeight)
{
    SpectrometerView& v = Build();
    SpectrometerTable* unknown = v.UnknownTable();
    SpectrometerTable* known = v.KnownTable();
    ASSERT_TRUE(unknown && known && v.KnownTableLabel() && v.UnknownTableLabel());
    EXPECT_EQ(v.RunLegend(), nullptr);
    EXPECT_EQ(v.KnownTableLabel()->toPlainText(),
              Text(STR_DISPLAY_KNOWN_CONCENTRATION_TABLE_LABEL));
    EXPECT_EQ(v.UnknownTableLabel()->toPlainText(),
              Text(STR_DISPLAY_UNKNOWN_CONCENTRATION_TABLE_LABEL));

    // Scale 1: d = 32, c = 15, e = 22 or the labels' line where it is taller; the tables as
    // wide as the column's share (176) or, up to half the scene, as their captions need; the
    // unknown table exactly as tall as its rows.
    const double e = v.TableLabelSpace();
    // The label line's height depends on the font, so the test reads it from the view and checks
    // only its lower bound; the positions below are computed from it.
    EXPECT_GE(e, 22.0);
    // The column is 0.3 * 800 = 240 wide and 240 - 64 = 176; half the scene gives 400 - 64 = 336.
    // The wider caption decides between these limits: 100 gives 176, 250 gives 250 and 400 gives
    // 336.
    const double w =
        std::max(176.0, std::min(std::max(known->HeaderWidth(), unknown->HeaderWidth()), 336.0));
    double cells = 0;
    ASSERT_TRUE(unknown->GetCellsHeight(cells));
    // This comes to 585 - cells, so the table's bottom edge is 15 above the scene's. With cells =
    // 60 and e = 22, top is 525, the unknown label stands at 503 and the known table runs from 22
    // to 488, 15 short of that label.
    const double top = 480 + 7 + 113 - cells - 15;
    EXPECT_EQ(unknown->geometry(), QRectF(32, top, w, cells));
    EXPECT_EQ(v.UnknownTableLabel()->pos(), QPointF(32, top - e));
    EXPECT_EQ(v.KnownTableLabel()->pos(), QPointF(32, 0));
    EXPECT_EQ(known->geometry(), QRectF(32, e, w, top - e - e - 15));

    // Many unknown rows: the table starts at mid-height plus e and fills the rest.
    for (int row = 0; row < 40; ++row)
        ASSERT_TRUE(unknown->AddRow());
    // Forty more rows would push the label above the middle, so it stops at 300. The table now
    // reaches the scene's bottom without the 15 margin: with e = 22 it is 278 high, and the known
    // table is 263 high and ends at 285.
    EXPECT_EQ(v.UnknownTableLabel()->pos(), QPointF(32, 300));
    EXPECT_EQ(unknown->geometry(), QRectF(32, 300 + e, w, 300 - e));
    EXPECT_EQ(known->geometry(), QRectF(32, e, w, 300 - e - 15));
}

TEST_F(ConcentrationView, UnknownRowsFollowTheControllersSamplesAndAnAddedRowExtendsThem)
{
    ConnectOnLightPage();
    int group = 0;
    ASSERT_FALSE(controller->CreateConcentrationDataSet(10001, &group).isNull());
    ASSERT_FALSE(controller->CreateUnknownConcentrationSet(group).isNull());
    SpectrometerView& v = Build();
    SpectrometerTable* unknown = v.UnknownTable();
    const ZDataToken samples = controller->GetUnknownConcentrationToken(group);
    ASSERT_FALSE(samples.DataSetID().isNull());
    // The first column is bound to the controller's own samples, so that a row added in the table
    // can be matched by a sample in that data set.
    unknown->SetMeasurements(samples, Column(QStringLiteral("Reading")));
    ASSERT_EQ(controller->GetUnknownConcentrationCount(group), 1);

    // The added row asks the controller for a matching sample.
    ASSERT_TRUE(unknown->AddRow());
    EXPECT_EQ(controller->GetUnknownConcentrationCount(group), 2);
    int rows = 0;
    // The samples grow to four on the controller's side; RefreshTableRows then brings the table to
    // the same count.
    controller->EnsureUnknownConcentrationRows(samples.DataSetID(), 4);
    v.RefreshTableRows(group);
    unknown->GetRowCount(rows);
    EXPECT_EQ(rows, 4);
    // A group without unknown samples still leaves one row.
    v.RefreshTableRows(12345);
    unknown->GetRowCount(rows);
    EXPECT_EQ(rows, 1);
}

TEST_F(ConcentrationView, TheKeepButtonShowsOnlyOnColumnOneWhileRecording)
{
    SpectrometerView& v = Build();
    SpectrometerTableRowWidgets* widgets = v.RowWidgets();
    ASSERT_NE(widgets, nullptr);
    SpectrometerTableKeepWidget* keep = widgets->KeepWidget();
    SpectrometerTable* known = v.KnownTable();
    const struct {
        bool recording;
        int column;
        bool shown;
    } cases[] = {{false, 0, false}, {false, 1, false}, {true, 0, false}, {true, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("recording %1 column %2").arg(c.recording).arg(c.column).toStdString());
        // The recording state is set before the cell is selected, so each case shows what
        // selecting a cell does in that state.
        v.SetRecording(c.recording);
        known->Content()->SelectCell(3, c.column, false);
        EXPECT_EQ(keep->isVisible(), c.shown);
        // Besides being hidden, the button drops to z -1, and it returns to 1 when shown.
        EXPECT_EQ(keep->zValue(), c.shown ? 1.0 : -1.0);
        // The button follows the selected row even while it is hidden, so it already knows its row
        // when it is next shown.
        EXPECT_EQ(keep->Row(), 3);
        // Both start at values other than the expected ones, so a call that returned true without
        // filling them would fail the checks.
        bool free = false;
        int row = -1;
        ASSERT_TRUE(v.KeepWidgetState(free, row));
        EXPECT_EQ(row, 3);
        EXPECT_TRUE(free);
    }
    QRectF band;
    known->GetRowRect(3, band);
    // The button stands 2 to the right of the row and level with its top.
    EXPECT_EQ(keep->pos(), QPointF(band.right() + 2, band.top()));
    // Stopping hides it; the standards are what is monitored.
    v.SetRecording(false);
    EXPECT_FALSE(keep->isVisible());
    bool standards = false;
    int run = -1;
    ASSERT_TRUE(v.MonitoredRun(standards, run));
    EXPECT_TRUE(standards);
    EXPECT_EQ(run, 0);
}

// The keep button shown again when a recording starts stands beside its row as the page is laid
// out now, also when the page was laid out at another size while the button was hidden.
TEST_F(ConcentrationView, TheKeepButtonShownAgainStandsBesideItsRowAtTheSizeOfNow)
{
    SpectrometerView& v = Build();
    SpectrometerTableKeepWidget* keep = v.RowWidgets()->KeepWidget();
    SpectrometerTable* known = v.KnownTable();
    v.SetRecording(true);
    known->Content()->SelectCell(3, 1, false);
    ASSERT_TRUE(keep->isVisible());
    // The selection is made once, before the loop: restarting the recording alone must show the
    // button and place it anew. The last size is the one the page began with, so going back is
    // covered too.
    for (const QSizeF size : {QSizeF(1400, 900), QSizeF(640, 480), QSizeF(800, 600)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        v.SetRecording(false);
        ASSERT_FALSE(keep->isVisible());
        v.Relayout(size);
        v.SetRecording(true);
        ASSERT_TRUE(keep->isVisible());
        QRectF band;
        ASSERT_TRUE(known->GetRowRect(3, band));
        EXPECT_EQ(keep->pos(), QPointF(band.right() + 2, band.top()));
    }
}

TEST_F(ConcentrationView, TheRemoveButtonNeedsTwoRowsNoRecordingAndItsRowInView)
{
    SpectrometerView& v = Build();
    SpectrometerTableRemoveUnknown* remove = v.RowWidgets()->RemoveWidget();
    SpectrometerTable* unknown = v.UnknownTable();
    // With a single row there is nothing that may be removed, so selecting it shows no button.
    unknown->Content()->SelectCell(0, 1, false);
    EXPECT_FALSE(remove->isVisible());
    ASSERT_TRUE(unknown->AddRow());
    unknown->Content()->SelectCell(1, 1, false);
    EXPECT_TRUE(remove->isVisible());
    QRectF band;
    unknown->GetRowRect(1, band);
    EXPECT_EQ(remove->pos(), QPointF(band.right() + 2, band.top()));
    v.SetRecording(true);
    EXPECT_FALSE(remove->isVisible());
    v.SetRecording(false);
    EXPECT_TRUE(remove->isVisible());

    // Scrolled out of the table's rows it goes, and comes back with its row.
    unknown->SetMeasurements(Column(QStringLiteral("Unknown")),
                             Column(QStringLiteral("Sample"), std::vector<double>(42, 0.5)));
    for (int row = 0; row < 40; ++row)
        unknown->AddRow();
    unknown->Content()->SelectCell(0, 1, false);
    ASSERT_TRUE(remove->isVisible());
    // Layout updates are posted events. Delivering them now gives the scroll bar the range of the
    // added rows before the test reads its maximum.
    QCoreApplication::sendPostedEvents(nullptr, ZUpdateLayoutEvent::EventType());
    QScrollBar* bar = unknown->VerticalScrollBar();
    ASSERT_GT(bar->maximum(), 5);
    bar->setValue(bar->maximum());
    // The two states are kept apart: the button is not visible while its row is scrolled away, yet
    // IsHidden stays false, and so scrolling back can show it without a new selection.
    EXPECT_FALSE(remove->isVisible());
    EXPECT_FALSE(remove->IsHidden());
    bar->setValue(0);
    EXPECT_TRUE(remove->isVisible());
    // Its click takes the row away.
    int rows = 0;
    unknown->GetRowCount(rows);
    // A mouse release sent straight to the item is enough to trigger the button; no press or
    // cursor position is needed.
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    v.scene()->sendEvent(remove, &release);
    int after = 0;
    unknown->GetRowCount(after);
    EXPECT_EQ(after, rows - 1);
}

TEST_F(ConcentrationView, TheAddButtonWaitsForTheLastMeasuredRowsConcentration)
{
    SpectrometerView& v = Build();
    SpectrometerTable* unknown = v.UnknownTable();
    unknown->SetMeasurements(Column(QStringLiteral("Concentration")),
                             Column(QStringLiteral("Reading")));
    SpectrometerTableAddUnknown* add = v.RowWidgets()->AddWidget();
    // Row 0 now has a reading but no concentration, so it is not complete and the add button must
    // stay hidden until the 5 is written.
    Write(unknown, 0, 1, "7");
    v.RowWidgets()->PositionAddUnknownWidget(unknown);
    EXPECT_FALSE(add->isVisible());
    Write(unknown, 0, 0, "5");
    v.RowWidgets()->PositionAddUnknownWidget(unknown);
    ASSERT_TRUE(add->isVisible());
    QRectF band;
    unknown->GetRowRect(0, band);
    // This button stands at x = 0 and level with the top of the last row, unlike the other two,
    // which stand to the right of theirs.
    EXPECT_EQ(add->pos(), QPointF(0, band.top()));
    // Its click adds a row and hides it until that row is complete.
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    v.scene()->sendEvent(add, &release);
    int rows = 0;
    unknown->GetRowCount(rows);
    EXPECT_EQ(rows, 2);
    EXPECT_FALSE(add->isVisible());
}

TEST_F(ConcentrationView,
       TheUnknownConcentrationCellsOpenWhereReadingsStandOnceTwoStandardsAreFilled)
{
    SpectrometerView& v = Build();
    SpectrometerTable* known = v.KnownTable();
    SpectrometerTable* unknown = v.UnknownTable();
    known->SetMeasurements(Column(QStringLiteral("Concentration")),
                           Column(QStringLiteral("Reading")));
    unknown->SetMeasurements(Column(QStringLiteral("Unknown")), Column(QStringLiteral("Sample")));
    // Two rows, of which only the second gets a reading, let the last checks tell the column's
    // permission from that of a single cell.
    unknown->AddRow();
    Write(unknown, 1, 1, "9");
    Write(known, 0, 0, "1");
    Write(known, 0, 1, "3");
    // One complete standard gives one point, which does not fix a line, so the column stays
    // closed. The second point (2, 6) opens it.
    v.RefreshUnknownColumn();
    EXPECT_FALSE(unknown->Content()->IsFirstColumnEditable());
    Write(known, 1, 0, "2");
    Write(known, 1, 1, "6");
    v.RefreshUnknownColumn();
    EXPECT_TRUE(unknown->Content()->IsFirstColumnEditable());
    // The open column is not sufficient: row 0 has no reading, so its concentration cell stays
    // closed, while row 1 with its 9 is open.
    EXPECT_FALSE(unknown->Content()->IsCellEditable(ZTableSupport::Cell(0, 0)));
    EXPECT_TRUE(unknown->Content()->IsCellEditable(ZTableSupport::Cell(1, 0)));
}

TEST_F(ConcentrationView, ALinearFitOfHandComputedStandardsGivesTheirSlopeInterceptAndR)
{
    // The mean is 0.5 and the squared deviations sum to 0.2. For the second case the cross
    // products sum to 0.246, so the slope is 0.246 / 0.2 = 1.23, the intercept 0.675 - 1.23 * 0.5
    // = 0.06 and r = 0.246 / sqrt(0.2 * 0.3029) = 0.99947.
    const std::vector<double> c{0.2, 0.4, 0.6, 0.8};
    const struct {
        std::vector<double> a;
        double slope;
        double intercept;
        double r;
    } cases[] = {
        {{0.30, 0.55, 0.80, 1.05}, 1.25, 0.05, 1.0},
        {{0.31, 0.54, 0.81, 1.04}, 1.23, 0.06, 0.99947},
    };
    for (const auto& t : cases) {
        std::unique_ptr<SpecLinearCurveFit> fit(Fit(c, t.a));
        ASSERT_TRUE(Finish(fit.get()));
        ASSERT_TRUE(fit->IsCurveFitSuccessful()) << fit->GetStatusText().toStdString();
        EXPECT_NEAR(fit->GetParameterValue(0), t.slope, 1e-9);
        EXPECT_NEAR(fit->GetParameterValue(1), t.intercept, 1e-9);
        // The result is r and not its square, which would be about 0.99894 in the second case. The
        // tolerance is wider here because the expected value is rounded to five digits.
        EXPECT_NEAR(fit->GetResultValue(0), t.r, 5e-6);
    }
}

TEST_F(ConcentrationView, AnObserverReportsEachNewLineOnceWithTheFitAsItsSource)
{
    std::unique_ptr<SpecLinearCurveFit> fit(Fit({0.2, 0.4, 0.6, 0.8}, {0.30, 0.55, 0.80, 1.05}));
    SpectrometerCurveFitObserver observer(6, nullptr, nullptr, nullptr);
    // Attached before the fit is run, so that the observer is there to hear it finish.
    observer.AttachTo(fit.get(), false);
    ASSERT_TRUE(Finish(fit.get()));
    double slope = 0;
    double intercept = 0;
    int source = -2;
    // The first report always reaches the controller.
    ASSERT_TRUE(Line(6, slope, intercept, source));
    EXPECT_NEAR(slope, 1.25, 1e-9);
    EXPECT_NEAR(intercept, 0.05, 1e-9);
    EXPECT_EQ(source, SpectrometerTypes::SlopeInterceptFromFit);
    // The same line again is not handed on: what the user entered meanwhile stays.
    controller->SetSolutionRunSlopeAndIntercept(6, 2.0, 0.5,
                                                SpectrometerTypes::SlopeInterceptEntered);
    // Called by hand to repeat the report. The entered 2.0 and 0.5 differ from the fitted 1.25 and
    // 0.05, so a line handed on again would show at once.
    observer.OnCurveFitUpdated();
    ASSERT_TRUE(Line(6, slope, intercept, source));
    EXPECT_EQ(slope, 2.0);
    EXPECT_EQ(source, SpectrometerTypes::SlopeInterceptEntered);
    // A fit started again runs from its starting guesses: a report of the fit before that
    // arrives meanwhile and calls it successful (as a late progress event does) is no line.
    const auto finished = fit->GetCurveFitBundle()->GetFitStatus();
    controller->SetSolutionRunSlopeAndIntercept(6, 3.0, 0.25,
                                                SpectrometerTypes::SlopeInterceptEntered);
    // Started without waiting, so the results are not current when the late report below is
    // raised.
    fit->StartCurveFit();
    ZData::ZCurveFitBundleProgressEventArgs late;
    late.Status = finished;
    fit->GetCurveFitBundle()->CurveFitProgress.Raise(*fit->GetCurveFitBundle(), late);
    observer.OnCurveFitUpdated();
    ASSERT_TRUE(Line(6, slope, intercept, source));
    EXPECT_EQ(slope, 3.0);
    EXPECT_EQ(intercept, 0.25);
    EXPECT_EQ(source, SpectrometerTypes::SlopeInterceptEntered);
    // The run is let finish before the fit is deleted, so that the next step tests a deleted fit
    // and not one interrupted midway.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return fit->AreResultsCurrent() && !fit->IsCurveFitRunning(); }));
    // A fit that goes first leaves the observer inert.
    fit.reset();
    EXPECT_EQ(observer.Controls(), nullptr);
    // No expectation follows: the call passes if it returns without touching the deleted fit.
    observer.OnCurveFitUpdated();
}

// Standards that stop giving a line and then give the same one again: the fit's line goes
// meanwhile and comes back, while a line typed on Time in between stays through both.
TEST_F(ConcentrationView, AFitBrokenAndMendedBringsBackItsLineButLeavesATypedOne)
{
    const std::vector<double> absorbances{0.30, 0.55, 0.80, 1.05};
    const struct {
        const char* name;
        bool typed;
    } cases[] = {{"fitted", false}, {"typed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own run, since the controller lives through the whole test and the
        // second case would otherwise start with the line left by the first.
        const ZData::ZRunNumber run = c.typed ? 7 : 6;
        std::unique_ptr<SpecLinearCurveFit> fit(Fit({0.2, 0.4, 0.6, 0.8}, absorbances));
        SpectrometerCurveFitObserver observer(run, nullptr, nullptr, nullptr);
        observer.AttachTo(fit.get(), false);
        ASSERT_TRUE(Finish(fit.get()));
        double slope = 0;
        double intercept = 0;
        int source = -2;
        ASSERT_TRUE(Line(run, slope, intercept, source));
        ASSERT_NEAR(slope, 1.25, 1e-9);
        if (c.typed)
            controller->SetSolutionRunSlopeAndIntercept(run, 2.0, 0.5,
                                                        SpectrometerTypes::SlopeInterceptEntered);
        // All standards at one absorbance: a flat line, which gives no concentration.
        ZData::IDataEdit* edit = AbsorbanceEdit();
        ASSERT_NE(edit, nullptr);
        // The positions 1 to 4 match those Column stored, so only the values change. At 0.5
        // throughout, the slope is 0 and a concentration cannot be worked back from an absorbance.
        for (quint32 at = 0; at < absorbances.size(); ++at)
            edit->SetValueAt(at, ZDataValue(double(at + 1)), ZDataValue(0.5));
        ASSERT_TRUE(Finish(fit.get()));
        ASSERT_TRUE(Line(run, slope, intercept, source));
        // Taking the fitted line away leaves slope 1 and intercept 0 with no source, and the
        // lookup still succeeds. The typed line is not the fit's, so it is kept.
        EXPECT_EQ(slope, c.typed ? 2.0 : 1.0);
        EXPECT_EQ(intercept, c.typed ? 0.5 : 0.0);
        EXPECT_EQ(source, c.typed ? SpectrometerTypes::SlopeInterceptEntered
                                  : SpectrometerTypes::NoSlopeIntercept);
        // The standards put back as they were.
        for (quint32 at = 0; at < absorbances.size(); ++at)
            edit->SetValueAt(at, ZDataValue(double(at + 1)), ZDataValue(absorbances[at]));
        // The mended line equals the one reported first, yet it must be handed on again: the
        // observer may not go on treating it as already reported after the break.
        ASSERT_TRUE(Finish(fit.get()));
        ASSERT_TRUE(Line(run, slope, intercept, source));
        if (c.typed) {
            EXPECT_EQ(slope, 2.0);
            EXPECT_EQ(intercept, 0.5);
            EXPECT_EQ(source, SpectrometerTypes::SlopeInterceptEntered);
        } else {
            EXPECT_NEAR(slope, 1.25, 1e-9);
            EXPECT_NEAR(intercept, 0.05, 1e-9);
            EXPECT_EQ(source, SpectrometerTypes::SlopeInterceptFromFit);
        }
    }
}

TEST_F(ConcentrationView, KindCodesMapToTheirDataSetKinds)
{
    // Codes 0 to 4 give 5 to 9, and codes 5 to 10 give the code less 5: 3 becomes 8 and 7 becomes
    // 2. The -1 checked below gives 5, the same as code 0.
    const int expected[] = {5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5};
    for (int code = 0; code <= 10; ++code)
        EXPECT_EQ(ConcentrationKindToDataSetKind(code), expected[code]) << code;
    EXPECT_EQ(ConcentrationKindToDataSetKind(-1), 5);
}

TEST_F(ConcentrationView, TheAbsorbanceTabKeepsOneObserverPerRunUntilTheRunGoes)
{
    ConnectOnLightPage();
    const ZData::ZRunNumber run = 8;
    AddRun(run);
    // Puts the run in concentration group 10001 before the view is built, so the run already has
    // its group when the fit is requested.
    ZDataRepository::ParameterControl()->SetValueByRunNumber(
        run, controller->RunParameterId(SpectrometerController::ConcGroupNumParam), 10001);
    SpectrometerView& v = Build();
    v.SetAnalysisWavelength(run, 0, false, false);
    ASSERT_EQ(v.AnalysisRun(), run);
    v.EnsureConcentrationFit();
    // The repeated call must find the run's observer and keep it; a second one would report the
    // same run twice.
    v.EnsureConcentrationFit();
    ASSERT_EQ(v.Observers().size(), 1);
    EXPECT_EQ(v.Observers().front()->Run(), int(run));
    EXPECT_TRUE(v.Observers().front()->OwnsFit());
    // Another run going changes nothing; the analysed run going takes its observer.
    v.ResetRunTokens(run + 1);
    EXPECT_EQ(v.Observers().size(), 1);
    v.ResetRunTokens(run);
    EXPECT_TRUE(v.Observers().isEmpty());
    // Run number 0 stands for no analysed run.
    EXPECT_EQ(v.AnalysisRun(), 0u);

    // Loading tab 0 makes none.
    QDomDocument dom;
    // The element is empty, with no saved displays, so the check covers loading itself: it must
    // not create an observer as a side effect.
    QDomElement element = dom.createElement(QStringLiteral("Page"));
    v.LoadPageDisplays(element);
    EXPECT_TRUE(v.Observers().isEmpty());
}

} // namespace
} // namespace ControllerTest
