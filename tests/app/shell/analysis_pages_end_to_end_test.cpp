// The Concentration and Time pages following their solution as a user works with them: the
// standards kept on Concentration go on in the same run after the page was left and shown
// again; on Time the graph's measurement switches by its caption, the inset follows with its
// stored ranges, a chosen run names its calculation, and a new analysis wavelength moves the
// inset's marker.
#include "app/graphs/data_selector.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "graph/framework/axis/linear_axis.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "tests/app/shell/analysis_bench_fixture.h"

using namespace ShellTest;

namespace {

class AnalysisPagesEndToEnd : public AnalysisBenchFixture {};

TEST_F(AnalysisPagesEndToEnd, ConcentrationGoesOnWithItsStandardsAfterThePageWasLeft)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = Tab(SpectrometerTypes::ConcentrationPage, 0)->View();
    ASSERT_TRUE(view->KnownTable() && view->RowWidgets());

    // A first standard kept by hand.
    PutInCuvette("flat 0.3");
    const ZData::ZRunNumber standards = StartRecording();
    LetSpectraPass(0.3);
    KeepInto(view, view->KnownTable(), 0);
    StopRecording();
    ASSERT_EQ(RunValues(Controller()->AbsorbanceID(), standards).size(), 1);

    // Elsewhere and back: the next recording adds to the same run.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    PutInCuvette("flat 0.5");
    EXPECT_EQ(StartRecording(), standards);
    LetSpectraPass(0.5);
    KeepInto(view, view->KnownTable(), 1);
    StopRecording();
    const QVector<double> kept = RunValues(Controller()->AbsorbanceID(), standards);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_NEAR(kept[0], 0.3, 0.05);
    EXPECT_NEAR(kept[1], 0.5, 0.05);
}

TEST_F(AnalysisPagesEndToEnd, TimeFollowsItsCaptionItsRunsAndTheSolutionsWavelength)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    SpecCoordinatesTool* accepted = PageTool(SolutionView());
    ASSERT_TRUE(AcceptWavelength(SolutionView(), accepted, QStringLiteral("520")));
    Controller()->SetSolutionRunSlopeAndIntercept(solution, 1.25, 0.05,
                                                  SpectrometerTypes::SlopeInterceptEntered);
    PickSolution(SpectrometerTypes::TimePage, solution);
    SpectrometerView* view = Tab(SpectrometerTypes::TimePage, 0)->View();
    SpectrometerLineGraph* inset = view->InsetGraph();
    ASSERT_NE(inset, nullptr);

    // A new analysis wavelength, set where it was set before, moves Time's inset marker.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    ASSERT_EQ(PageTool(SolutionView()), accepted);
    ASSERT_TRUE(AcceptWavelength(SolutionView(), accepted, QStringLiteral("530")));
    double wavelength = 0.0;
    ASSERT_TRUE(Controller()->GetWavelength(solution, wavelength));
    ASSERT_NEAR(wavelength, 530.0, 0.05);
    auto* insetArea = dynamic_cast<SpectrometerPlotArea*>(inset->GetPlotArea());
    ASSERT_NE(insetArea, nullptr);
    SpecSingleValueRenderer* marker = insetArea->GetValueMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_NEAR(marker->GetValue().ToDouble(), 530.0, 0.05);
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());

    const ZData::ZRunNumber first = RecordSeries(2);
    const ZData::ZRunNumber second = RecordSeries(2);
    ASSERT_EQ(view->RunLegend()->Items().size(), 2);
    // The solution page keeps its tool through the Time recordings.
    EXPECT_EQ(PageTool(SolutionView()), accepted);

    // A click on the graph's caption switches to transmittance: the inset shows transmittance
    // spectra, at the ranges stored for the solution, whose top it draws just below its
    // wavelength label, where the spectrum near 100 % lies under neither the label nor the frame.
    auto* selector = dynamic_cast<SpectrometerDataSelector*>(view->MainGraph()->DependentSelector());
    ASSERT_NE(selector, nullptr);
    ClickItem(view, selector);
    EXPECT_EQ(view->MainGraph()->GetAxisToken(true).EUID(), Controller()->TransmittanceID());
    EXPECT_EQ(inset->GetAxisToken(true).EUID(), Controller()->TransmittanceSpectrumID());
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ASSERT_TRUE(Controller()->GetGraphAxisScales(solution, Controller()->TransmittanceSpectrumID(),
                                                 x0, x1, y0, y1));
    EXPECT_DOUBLE_EQ(insetArea->GetIndependentAxis()->GetMinimum(), x0);
    EXPECT_DOUBLE_EQ(insetArea->GetIndependentAxis()->GetMaximum(), x1);
    EXPECT_DOUBLE_EQ(insetArea->GetLeftAxis(0)->GetMinimum(), y0);
    const double labelBottom = marker->mapRectToParent(marker->LabelBox()).bottom();
    EXPECT_NEAR(insetArea->GetLeftAxis(0)->ValueToPixel(y1), labelBottom + 2.0, 0.5);

    // A chosen run names its concentration calculation as the caption's third choice.
    for (const auto& [index, run] : {std::make_pair(0, first), std::make_pair(1, second)}) {
        view->RunLegend()->SetActiveItem(index, false);
        ZDataToken calculation;
        ASSERT_TRUE(Controller()->GetCalculationToken(solution, run, calculation));
        ASSERT_GE(selector->Tokens().size(), 3);
        EXPECT_EQ(selector->Tokens().at(2).EUID(), calculation.EUID()) << index;
    }

}

TEST_F(AnalysisPagesEndToEnd, PickingASolutionPutsItsSettingsAndBandwidthOnTheSpectrometer)
{
    ASSERT_TRUE(StartAndCalibrate());
    Kestrom::ISpectrometerSettings* device = Controller()->SpectrometerSettings();
    ASSERT_NE(device, nullptr);
    // The solution is recorded averaging three scans.
    Tab(SpectrometerTypes::AnalyzeSolutionPage, 0)->PageTools()->ScansTool()->Slider()->setValue(3);
    ASSERT_EQ(device->GetScansToAverage(), 3);
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    const int boxcar = device->GetBoxcarWidth();
    const int span = device->GetSavitzkyGolaySpan();

    // Picked on Time: the run's scans and wavelength go to the device, and a run without a
    // bandwidth of its own gets 1 nm, kept with it.
    device->SetScansToAverage(1);
    device->SetAnalysisWavelength(400.0);
    device->SetBandwidth(4.0);
    PickSolution(SpectrometerTypes::TimePage, solution);
    EXPECT_EQ(device->GetScansToAverage(), 3);
    EXPECT_EQ(device->GetBoxcarWidth(), boxcar);
    EXPECT_EQ(device->GetSavitzkyGolaySpan(), span);
    EXPECT_NEAR(device->GetAnalysisWavelength(), 520.0, 0.05);
    EXPECT_DOUBLE_EQ(device->GetBandwidth(), 1.0);
    double bandwidth = 0.0;
    ASSERT_TRUE(Controller()->GetBandwidth(solution, bandwidth));
    EXPECT_DOUBLE_EQ(bandwidth, 1.0);

    // Picked again on Concentration with a bandwidth of its own: that one.
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    Controller()->SetBandwidth(solution, 2.5);
    SpectrometerRunItemPickerTool* picker = Window()->DisplayTools()->RunPicker();
    ASSERT_TRUE(picker->AppliesRunSettings());
    const auto pick = [&] {
        device->SetScansToAverage(1);
        device->SetBandwidth(4.0);
        picker->SlotOnAboutToShowMenu();
        for (QAction* action : picker->Menu()->actions())
            if (action->data().toUInt() == solution)
                picker->SlotMenuTriggered(action);
    };
    pick();
    EXPECT_EQ(device->GetScansToAverage(), 3);
    EXPECT_DOUBLE_EQ(device->GetBandwidth(), 2.5);

    // On Analyze Solution the picker puts no bandwidth on the device.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    pick();
    EXPECT_EQ(device->GetScansToAverage(), 3);
    EXPECT_DOUBLE_EQ(device->GetBandwidth(), 4.0);
}

} // namespace
