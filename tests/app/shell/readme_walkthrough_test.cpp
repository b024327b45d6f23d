// The README's walk-through of the solution pages on the simulated bench, followed as a user
// follows it, comes to the numbers it shows: the dye reads 0.8 at 520 nm; the standards `dye 0.3`
// ... `dye 1.05` give the line A = 1.25 c + 0.05 and an unknown `dye 0.675` lies on it at 0.5
// mol/L; on Time, with that line typed in, the dye at 0.675 and then at 0.3 is a concentration
// near 0.5 and then near 0.2.
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "tests/app/shell/kept_standards_fixture.h"

#include <QKeyEvent>

using namespace ShellTest;

namespace {

class ReadmeWalkthrough : public KeptStandardsFixture {
protected:
    // Types into the table's cell as a user does, committed with Return.
    static void TypeIntoCell(SpectrometerContentTable* grid, int row, int column,
                             const QString& text)
    {
        grid->SelectCell(row, column, false);
        grid->setFocus();
        QKeyEvent first(QEvent::KeyPress, text.at(0).unicode(), Qt::NoModifier, text.left(1));
        grid->scene()->sendEvent(grid, &first);
        ASSERT_NE(grid->CellEditor(), nullptr);
        grid->CellEditor()->setPlainText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        grid->scene()->sendEvent(grid->CellEditor(), &enter);
    }
};

TEST_F(ReadmeWalkthrough, TheStandardsGiveTheLineOfThePictureAndTheUnknownLiesOnIt)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    // The dye's band reads as the bench's file names it.
    double x = 0.0;
    double y = 0.0;
    SpectrometerTwoDimensionDataRender* dye = ShownRenderer(SolutionView(), DyeShown);
    ASSERT_NE(dye, nullptr);
    ASSERT_TRUE(PointNear(dynamic_cast<ZData::IDataBundle2D*>(dye->GetBundle()), 520.0, x, y));
    EXPECT_NEAR(y, 0.8, 0.01);

    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = ConcentrationView();
    const ZData::ZRunNumber standards = StartRecording();
    const double absorbances[] = {0.3, 0.55, 0.8, 1.05};
    for (int row = 0; row < 4; ++row) {
        PutInCuvette(ReadmeStandards()[row]);
        ASSERT_TRUE(KeepInto(view, view->KnownTable(), row, absorbances[row]));
    }
    PutInCuvette("dye 0.675");
    ASSERT_TRUE(KeepInto(view, view->UnknownTable(), 0, 0.675));
    StopRecording();
    ASSERT_TRUE(Activate());
    const QVector<double> kept =
        DataSetValues(Controller()->GetDataSetToken(Controller()->AbsorbanceID(), standards));
    ASSERT_EQ(kept.size(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_NEAR(kept[row], absorbances[row], 0.01) << row;

    // The fit's box shows the picture's line. Each kept reading carries the bench's noise, and
    // which scan a keep takes depends on how busy the machine is: the line is the picture's
    // within what readings up to 0.01 off (as checked above) can move a four-point fit, and the
    // box shows the fit's own slope to its third figure.
    SpecLinearCurveFit* fit = ShowLinearFit(view);
    ASSERT_NE(fit, nullptr);
    EXPECT_NEAR(fit->GetParameterValue(0), 1.25, 0.04);
    EXPECT_NEAR(fit->GetParameterValue(1), 0.05, 0.03);
    CurveFitParameterWidget* rows = fit->Annotation()->Content()->ParameterWidget();
    ASSERT_NE(rows, nullptr);
    bool shown = false;
    const double slopeShown = rows->ParameterRowTexts(0).value(2).toDouble(&shown);
    ASSERT_TRUE(shown) << rows->ParameterRowTexts(0).value(2).toStdString();
    EXPECT_NEAR(slopeShown, fit->GetParameterValue(0), 0.005);

    // The unknown typed as 0.5 mol/L lies on the line: a circle.
    TypeIntoCell(view->UnknownTable()->Content(), 0, 0, QStringLiteral("0.5"));
    auto* points = dynamic_cast<SpecColorCodedPointsRenderer*>(
        view->MainGraph()->GetPlotArea()->GetOverlayRenderer());
    ASSERT_NE(points, nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !points->Errors().isEmpty(); }));
    QColor fill;
    EXPECT_EQ(SpecColorCodedPointsRenderer::MarkForError(true, points->Errors().front(), fill),
              SpecColorCodedPointsRenderer::Mark::Circle)
        << points->Errors().front();
}

TEST_F(ReadmeWalkthrough, TimeGivesTheConcentrationsTheReadmeNames)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::TimePage, solution);
    LineFitTool* line = Tab(SpectrometerTypes::TimePage, 0)->PageTools()->FitTool();
    ASSERT_NE(line, nullptr);
    line->SlopeEdit()->SetDoubleValue(1.25);
    line->InterceptEdit()->SetDoubleValue(0.05);
    line->SlotTextEntered();
    PutInCuvette("dye 0.675");
    const ZData::ZRunNumber run = StartRecording();
    ZDataToken concentration;
    ASSERT_TRUE(Controller()->GetCalculationToken(solution, run, concentration));
    const auto latest = [&] {
        const QVector<double> values = DataSetValues(concentration);
        return values.isEmpty() ? -1.0 : values.last();
    };
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return std::abs(latest() - 0.5) < 0.02; }, 20000))
        << latest();
    PutInCuvette("dye 0.3");
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return std::abs(latest() - 0.2) < 0.02; }, 20000))
        << latest();
    StopRecording();
}

} // namespace
