// What the Concentration page holds is what the user kept there: a Time run recorded afterwards
// changes neither the tables nor the exported file; while standards are kept the graph draws
// each at its own concentration and the fit stays the fit of the kept points; values typed into
// the tables count as changes, a kept reading is not typed over without a word, and showing the
// pages of an opened document changes nothing.
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/pages/display_tools.h"
#include "foundation/string_ids.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/framework/render/render_set.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QKeyEvent>
#include <QToolTip>

#include <algorithm>
#include <utility>

using namespace ShellTest;

namespace {

class ConcentrationTruth : public AnalysisBenchFixture {
protected:
    // Whether the graph draws exactly these standards, each at its concentration.
    static bool DrawsStandards(SpectrometerView* view, const QVector<double>& concentrations,
                               const QVector<double>& values)
    {
        QVector<QPointF> drawn = DrawnPoints(view);
        if (drawn.size() != values.size())
            return false;
        std::sort(drawn.begin(), drawn.end(),
                  [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        for (int row = 0; row < values.size(); ++row)
            if (std::abs(drawn[row].x() - concentrations[row]) > 1e-9 ||
                std::abs(drawn[row].y() - values[row]) > 1e-9)
                return false;
        return true;
    }
    static std::string Describe(SpectrometerView* view)
    {
        QStringList points;
        for (const QPointF& point : DrawnPoints(view))
            points << QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
        return points.join(QLatin1Char(' ')).toStdString();
    }
    static SpecLinearCurveFit* StandardsFit(SpectrometerView* view)
    {
        SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
        if (!renderer || renderer->CurveFits().isEmpty())
            return nullptr;
        return dynamic_cast<SpecLinearCurveFit*>(renderer->CurveFits().front());
    }
};

// A Time run records new absorbances of the same measurement the standards were kept in; the
// tables, and what Export Data writes from them, stay with the concentration run.
TEST_F(ConcentrationTruth, ATimeRunLeavesTheTablesAndTheExportWithTheKeptReadings)
{
    const ZData::ZRunNumber solution = PrepareSolution();
    ASSERT_FALSE(HasFailure());
    const ZData::ZRunNumber standards = KeepStandards({0.3, 0.55, 0.8, 1.05}, 0.7);
    Window()->DisplayTools()->LinearFitButton()->click();
    const QVector<double> kept = RunValues(Controller()->AbsorbanceID(), standards);
    const QVector<double> keptUnknown = RunValues(Controller()->UnknownAbsorbanceID(), standards);
    ASSERT_EQ(kept.size(), 4);
    ASSERT_EQ(keptUnknown.size(), 1);
    SpectrometerView* view = ConcentrationView();
    SpectrometerTable* known = view->KnownTable();
    SpectrometerTable* unknown = view->UnknownTable();
    const auto tablesShowKept = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(CellNumber(known, row, 1), kept[row], 0.0005) << row;
        EXPECT_NEAR(CellNumber(unknown, 0, 1), keptUnknown[0], 0.0005);
    };
    tablesShowKept("before the Time run");

    // A Time run of the solution, at another content of the cuvette.
    PickSolution(SpectrometerTypes::TimePage, solution);
    PutInCuvette("flat 0.2");
    const ZData::ZRunNumber series = RecordSeries(4);
    ASSERT_NE(series, standards);

    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    tablesShowKept("after the Time run");
    EXPECT_EQ(RunValues(Controller()->AbsorbanceID(), standards), kept);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return DrawsStandards(view, {0.2, 0.4, 0.6, 0.8}, kept);
    })) << Describe(view);

    // The export: the standards' concentrations and absorbances in the first two columns, the
    // unknown's absorbance in the fifth, as the tables show them.
    const QList<QStringList> rows = ExportShownPage(QStringLiteral("concentration.csv"));
    ASSERT_GE(rows.size(), 5);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(rows[row + 1].join(QLatin1Char('|')).toStdString());
        ASSERT_GE(rows[row + 1].size(), 5);
        EXPECT_NEAR(rows[row + 1][1].toDouble(), kept[row], 0.0005) << row;
        EXPECT_EQ(rows[row + 1][1], known->Content()->CellValueText(row, 1).text) << row;
    }
    EXPECT_NEAR(rows[1][4].toDouble(), keptUnknown[0], 0.0005);
    EXPECT_EQ(rows[1][4], unknown->Content()->CellValueText(0, 1).text);
}

// Readings are kept into a concentration run while it records: every kept standard stands at its
// own concentration on the graph, and the line fitted to them stays theirs while the unknown is
// read, until the recording stops and after.
TEST_F(ConcentrationTruth, WhileReadingsAreKeptTheStandardsStandAtTheirConcentrationsAndKeepTheirFit)
{
    PrepareSolution();
    ASSERT_FALSE(HasFailure());
    SpectrometerView* view = ConcentrationView();
    const QVector<double> concentrations = {0.2, 0.4, 0.6, 0.8};
    const ZData::ZRunNumber standards =
        KeepStandards({0.3, 0.55, 0.8, 1.05}, std::nan(""), /*stop*/ false);
    ASSERT_TRUE(Controller()->IsRecording());
    const QVector<double> kept = RunValues(Controller()->AbsorbanceID(), standards).mid(0, 4);
    ASSERT_EQ(kept.size(), 4);
    const auto drawnAreKept = [&] { return DrawsStandards(view, concentrations, kept); };
    const auto describe = [&] { return Describe(view); };
    EXPECT_TRUE(TestSupport::WaitUntil(drawnAreKept)) << "while keeping: " << describe();
    StopRecording();
    ASSERT_TRUE(Activate());
    EXPECT_TRUE(TestSupport::WaitUntil(drawnAreKept)) << "stopped: " << describe();

    // The line of the kept standards, by least squares.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int row = 0; row < 4; ++row) {
        sx += concentrations[row];
        sy += kept[row];
        sxx += concentrations[row] * concentrations[row];
        sxy += concentrations[row] * kept[row];
    }
    const double slope = (4 * sxy - sx * sy) / (4 * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / 4;
    Window()->DisplayTools()->LinearFitButton()->click();
    SpecLinearCurveFit* fit = nullptr;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        fit = StandardsFit(view);
        return fit && fit->IsCurveFitSuccessful();
    }));
    const auto fitIsTheStandards = [&] {
        fit = StandardsFit(view);
        SpectrometerLinearFitAnnotation* box = fit ? fit->Annotation() : nullptr;
        CurveFitParameterWidget* rows =
            box && box->Content() ? box->Content()->ParameterWidget() : nullptr;
        return fit && fit->IsCurveFitShown() && fit->IsCurveFitSuccessful() &&
               std::abs(fit->GetParameterValue(0) - slope) < 1e-6 &&
               std::abs(fit->GetParameterValue(1) - intercept) < 1e-6 && rows &&
               rows->ParameterRowCount() == 2 &&
               std::abs(rows->ParameterRowTexts(0).value(2).toDouble() - slope) < 0.01 &&
               std::abs(rows->ParameterRowTexts(1).value(2).toDouble() - intercept) < 0.01;
    };
    const auto describeFit = [&] {
        fit = StandardsFit(view);
        return fit ? QStringLiteral("m %1 b %2").arg(fit->GetParameterValue(0))
                         .arg(fit->GetParameterValue(1)).toStdString()
                   : std::string("no fit");
    };
    EXPECT_TRUE(TestSupport::WaitUntil(fitIsTheStandards)) << describeFit();

    // Record pressed again to read the unknown: the same run goes on.
    PutInCuvette("flat 0.7");
    EXPECT_EQ(StartRecording(), standards);
    LetSpectraPass(0.7);
    EXPECT_TRUE(TestSupport::WaitUntil(drawnAreKept)) << "reading the unknown: " << describe();
    EXPECT_TRUE(TestSupport::WaitUntil(fitIsTheStandards)) << describeFit();
    KeepInto(view, view->UnknownTable(), 0);
    EXPECT_TRUE(TestSupport::WaitUntil(drawnAreKept)) << "unknown kept: " << describe();
    EXPECT_TRUE(TestSupport::WaitUntil(fitIsTheStandards)) << describeFit();
    StopRecording();
    EXPECT_TRUE(TestSupport::WaitUntil(drawnAreKept)) << "stopped again: " << describe();
    EXPECT_TRUE(TestSupport::WaitUntil(fitIsTheStandards)) << describeFit();
}

// A value typed into a table is a change: New and Quit ask to save it. A kept reading is not
// typed over, and the cell says so where it was typed.
TEST_F(ConcentrationTruth, TypedValuesAreChangesAndAKeptReadingRefusesTypingVisibly)
{
    PrepareSolution();
    ASSERT_FALSE(HasFailure());
    KeepStandards({0.3, 0.55, 0.8, 1.05}, std::nan(""));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(folder.FilePath(QStringLiteral("s.lmx"))));
    ASSERT_FALSE(Controller()->IsExperimentModified());
    SpectrometerTable* known = ConcentrationView()->KnownTable();

    // Typed over a kept absorbance: the reading stays, and a word at the cell says that readings
    // are kept, not typed, and names the way to keep one.
    const QString kept = known->Content()->CellValueText(0, 1).text;
    ASSERT_FALSE(kept.isEmpty());
    QToolTip::hideText();
    TypeIntoCell(known, 0, 1, QStringLiteral("0.31"));
    EXPECT_EQ(known->Content()->CellValueText(0, 1).text, kept);
    EXPECT_TRUE(QToolTip::isVisible());
    // A word wider than the table is broken into lines.
    EXPECT_EQ(QToolTip::text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
              StringText(STR_CONCENTRATION_TABLE_KEPT_READING_MESSAGE));
    EXPECT_TRUE(QToolTip::text().contains(StringText(STR_BUTTON_WIDGET_KEEP_VALUE_TOOLTIP)));
    EXPECT_FALSE(Controller()->IsExperimentModified());

    // A concentration typed into an empty row is kept and counts as a change.
    TypeIntoCell(known, 4, 0, QStringLiteral("1.0"));
    EXPECT_DOUBLE_EQ(CellNumber(known, 4, 0), 1.0);
    ASSERT_TRUE(Controller()->IsExperimentModified());
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "Quit" : "New");
        prompts.shown.clear();
        prompts.Queue(-1);
        if (quit)
            Window()->QuitExperiment();
        else
            Window()->SlotNewExperiment();
        EXPECT_EQ(SaveWarnings(), 1);
        EXPECT_DOUBLE_EQ(CellNumber(known, 4, 0), 1.0);
    }
}

// An opened document's pages are shown, each taking the solution it analyses, and nothing
// changes; a standard's concentration then typed is a change.
TEST_F(ConcentrationTruth, ShowingThePagesOfAnOpenedDocumentChangesNothing)
{
    ASSERT_TRUE(StartAndCalibrate());
    RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    ASSERT_TRUE(SaveAndReopen(QStringLiteral("solution.lmx")));
    ASSERT_FALSE(Controller()->IsExperimentModified());
    for (const int page : {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::ConcentrationPage,
                           SpectrometerTypes::TimePage, SpectrometerTypes::ConcentrationPage}) {
        ShowTab(page, SpectrometerTypes::AbsorbanceTransmittanceTab);
        EXPECT_FALSE(Controller()->IsExperimentModified()) << "page " << page;
    }
    ASSERT_TRUE(Activate());

    // The typing alone is the change (the opened document's concentrations are followed by no
    // one else).
    Controller()->SetExperimentModified(false);
    SpectrometerTable* known = ConcentrationView()->KnownTable();
    TypeIntoCell(known, 0, 0, QStringLiteral("0.25"));
    EXPECT_DOUBLE_EQ(CellNumber(known, 0, 0), 0.25);
    EXPECT_TRUE(Controller()->IsExperimentModified());
}

} // namespace
