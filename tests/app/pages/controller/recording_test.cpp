// What a press of Record does on each page: runs named and described by their parameters, the
// calibration asked for where absorbance is measured, a start the experiment control refuses, a
// recording the control ends by itself, and a concentration run that a second press resumes.
#include "backends/oo_interface.h"
#include "data/repository/sampling_target.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/numbered_object_id.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/controller/controller_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

#include <QAction>

namespace ControllerTest {
namespace {

using Param = SpectrometerController::RunParameter;

// Presses and releases the controller's checkable Record action on different pages and compares
// what the controller, the experiment control, the name factory and the signal log say about the
// run. SetUp leaves a connected simulated spectrometer, so a test has to choose a page before it
// presses. A run that is to hold data goes through RecordRunWithData, or through SpectraArrive
// between press and release. A run that is to stay empty needs a fixed order: FailFirstSpectrum
// before the press, AwaitFailedSpectrum before the release, since the second compares with counts
// saved by the first.
class Recording : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        StartConnected();
    }
    int Int(ZData::ZRunNumber run, Param parameter) const
    {
        // toInt yields 0 for a value that does not convert, so a parameter that was never set
        // reads as 0.
        return Parameter(run, parameter).toInt();
    }
    QList<int> SourceNumbers() const
    {
        return ZNumberedObjectID::CreatedNumbers(QStringLiteral("SourceRun"));
    }
    // The instrument reads a spectrum as soon as recording starts, and a stop hands on what was
    // read: for a run that ends without data, that first read fails.
    void FailFirstSpectrum()
    {
        // Both counts are saved before the failure is armed and before the press, so
        // AwaitFailedSpectrum can tell this run's first request from those of earlier runs.
        m_requested = sim->RequestCount(kSpectrumRequest);
        m_taken = sim->SpectraTaken();
        sim->FailNextRequest();
    }
    // Waits, without running events, until the failing read was tried.
    void AwaitFailedSpectrum()
    {
        // A request is counted even when it fails, while a failed read adds no spectrum: it shows
        // as a higher request count with the second count unchanged. The ASSERT leaves just this
        // helper when the wait times out; the calling test goes on.
        ASSERT_TRUE(TestSupport::WaitFor(
            [&] { return sim->RequestCount(kSpectrumRequest) > m_requested; }));
        EXPECT_EQ(sim->SpectraTaken(), m_taken);
    }

private:
    // The maker's vendor request that takes a spectrum.
    static constexpr int kSpectrumRequest = 9;
    int m_requested = 0;
    int m_taken = 0;
};

// Three runs in a row, so that the run number, the number in the name and the number within the
// kind count 1, 2, 3 together; the device settings must turn up in each run's parameters.
TEST_F(Recording, ThreeLightRecordingsAreSourcesOneToThreeWithTheirSettings)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    OOInterface* device = SimulatedInterface();
    device->SetScansToAverage(3);
    device->SetBoxcarWidth(2);
    device->SetSavitzkyGolaySpan(7);
    controller->SetSmoothLockState(SpectrometerTypes::AnalyzeLightPage, true);

    TestSupport::LogCapture capture;
    for (ZData::ZRunNumber expected = 1; expected <= 3; ++expected) {
        SCOPED_TRACE(expected);
        const ZData::ZRunNumber run = RecordRunWithData();
        EXPECT_EQ(run, expected);
        EXPECT_EQ(RunName(run), QStringLiteral("Source #%1").arg(expected));
        EXPECT_EQ(Int(run, SpectrometerController::SpecRunTypeParam), 1);
        EXPECT_EQ(Int(run, SpectrometerController::SpecMeasTypeParam), 0);
        EXPECT_EQ(Int(run, SpectrometerController::SpecRunNumParam), int(expected));
        EXPECT_EQ(Int(run, SpectrometerController::IntegrationTimeParam),
                  device->GetIntegrationTime());
        EXPECT_EQ(Int(run, SpectrometerController::NumScansAvgParam), 3);
        EXPECT_EQ(Int(run, SpectrometerController::SmoothAmtParam), 2);
        EXPECT_EQ(Int(run, SpectrometerController::SGSmoothingParam), 7);
        EXPECT_EQ(Int(run, SpectrometerController::SGSmoothLockParam), 1);
        // Starts at a value the check below rejects, so a call that returns true without writing
        // it fails.
        int type = -1;
        EXPECT_TRUE(controller->GetRunMeasType(run, type));
        EXPECT_EQ(type, 0);
    }
    // The lone spectrometer carries no letter: it is recorded by the device's own name, which a
    // document then names to carry its calibration over.
    EXPECT_FALSE(device->GetHardwareName().isEmpty());
    EXPECT_EQ(controller->RecordedSpecDevName(), device->GetHardwareName());
    EXPECT_EQ(controller->RecordedSpecDevID(), SpectrometerTypes::VarnicSpectrometerKind);

    QStringList firstPress;
    for (const QString& line : capture.Texts(QtDebugMsg)) {
        if (line.contains(QStringLiteral("SlotRecord")))
            firstPress.append(line);
    }
    // One press logs six lines and one release three, so the first nine belong to the first run;
    // the same lines from the second and third runs are cut off.
    firstPress = firstPress.mid(0, 9);
    EXPECT_EQ(firstPress,
              (QStringList{"SlotRecord invoked with isChecked = true",
                           "SlotRecord invoked, we can start recording",
                           "SlotRecord invoked, about to call StartRecording()",
                           "SlotRecord invoked in Light page, started recording run number 1",
                           "SlotRecord invoked, send signal for run number 1",
                           "Leaving SlotRecord() with isChecked = true",
                           "SlotRecord invoked with isChecked = false",
                           "SlotRecord invoked, and we will stop the activity",
                           "Leaving SlotRecord() with isChecked = false"}));
}

// A damaged document's numbering may have lost the numbers of runs it holds: a new run is never
// named as one of them, nor numbered so within its kind, while a parked number comes back.
TEST_F(Recording, ANewRunIsNeverNamedAsARunItsNumberingLost)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    const ZData::ZRunNumber first = RecordRunWithData();
    const ZData::ZRunNumber second = RecordRunWithData();
    ASSERT_EQ(RunName(second), QStringLiteral("Source #2"));
    // Both numbers lost, as a name factory without them loads.
    for (int number : {1, 2})
        ZNumberedObjectID::ForgetNumber(QStringLiteral("SourceRun"), number);
    ASSERT_TRUE(SourceNumbers().isEmpty());

    // Runs 1 and 2 are still in the experiment although the name factory no longer lists them, so
    // the new run has to become 3, in its name and in its parameter alike.
    const ZData::ZRunNumber third = RecordRunWithData();
    EXPECT_EQ(RunName(third), QStringLiteral("Source #3"));
    EXPECT_EQ(Int(third, SpectrometerController::SpecRunNumParam), 3);
    EXPECT_EQ(RunName(first), QStringLiteral("Source #1"));
    EXPECT_EQ(Int(first, SpectrometerController::SpecRunNumParam), 1);
    EXPECT_EQ(SourceNumbers(), (QList<int>{1, 2, 3}));
}

TEST_F(Recording, TheActionSaysStopWhileRecordingAndRecordAfterwards)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    controller->RecordAction()->setChecked(true);
    EXPECT_EQ(controller->RecordAction()->text(), Text(STR_RECORD_BUTTON_STOP_TOOLTIP));
    EXPECT_EQ(controller->RecordAction()->toolTip(), QStringLiteral("Stop"));
    ZData::ZRunNumber run = 0;
    EXPECT_TRUE(controller->GetRecordingRun(run));
    EXPECT_EQ(run, 1u);
    controller->RecordAction()->setChecked(false);
    EXPECT_EQ(controller->RecordAction()->toolTip(), QStringLiteral("Record"));
    EXPECT_FALSE(controller->GetRecordingRun(run));
}

// A source number is taken at the press, not when data arrive, so a run that ends empty has to
// hand it back; otherwise the next source would be #2.
TEST_F(Recording, ARunStoppedBeforeAnyDataGivesItsNameBack)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    FailFirstSpectrum();
    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    EXPECT_EQ(SourceNumbers(), QList<int>{1});
    // The release waits for the failed read: an armed failure that was still pending could
    // otherwise hit a read of the run recorded next.
    AwaitFailedSpectrum();
    controller->RecordAction()->setChecked(false);
    EXPECT_TRUE(SourceNumbers().isEmpty());

    const ZData::ZRunNumber run = RecordRunWithData();
    EXPECT_EQ(RunName(run), QStringLiteral("Source #1"));
    EXPECT_EQ(SourceNumbers(), QList<int>{1});
}

// Each case starts uncalibrated, presses Record and answers the prompt; since neither answer
// completes the calibration, the press must end with no run, an unchecked button and the control
// in state 0.
TEST_F(Recording, UncalibratedAbsorbanceIsAskedForAndStillUncalibratedStartsNothing)
{
    // The dark button (which takes only the dark spectrum, still short of the reference) or the
    // close button: either ends the prompt.
    const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {3, 2}, {1, -1}, {3, -1}};
    for (const std::pair<int, int>& c : cases) {
        const int page = c.first;
        const int answer = c.second;
        SCOPED_TRACE(testing::Message() << page << " " << answer);
        // A case answered with 2 leaves a dark spectrum behind, so the calibration is cleared
        // before each case; otherwise {2, 2} would start with what {1, 2} had taken.
        controller->ClearCalibration(false);
        ShowPage(page, SpectrometerTypes::AbsorbanceTransmittanceTab);
        prompts.shown.clear();
        // A prompt that came back would be answered with the same button a few times more.
        prompts.answer = [&](const PromptRequest&) {
            // Once more than three prompts are recorded the answer is -1, so a prompt that kept
            // returning for the dark button would get the close button and then fail the count
            // below.
            return prompts.shown.size() <= 3 ? answer : -1;
        };
        SignalLog log(*controller);
        controller->RecordAction()->setChecked(true);

        ASSERT_EQ(prompts.shown.size(), 1);
        const PromptRequest& prompt = prompts.shown.first();
        EXPECT_EQ(prompt.kind, PromptRequest::Calibration);
        EXPECT_EQ(prompt.title, Text(STR_FILE_SAVE_WARNING_DIALOG_TITLE));
        EXPECT_EQ(prompt.message, Text(STR_ERROR_CALIBRATE_BEFORE_RECORDING_SOLUTION_MESSAGE));
        ASSERT_EQ(prompt.buttons.size(), 1);
        EXPECT_EQ(prompt.buttons.first().text,
                  Text(STR_DISPLAY_TOOLBAR_CALIBRATE_DARK_BUTTON_TOOLTIP));
        EXPECT_FALSE(controller->RecordAction()->isChecked());
        EXPECT_FALSE(controller->IsRecording());
        EXPECT_EQ(controller->RecordingRunNumber(), 0u);
        EXPECT_EQ(Control().GetState(), 0);
        EXPECT_TRUE(Control().GetRunNumbers().isEmpty());
        QStringList expected{"requested"};
        if (answer == 2)
            expected << QStringLiteral("calibrated 0 0 1");
        EXPECT_EQ(log.lines, expected);
        // With answer 2 IsCalibrated(false) turns true, yet IsCalibratedForRecording stays false:
        // a dark spectrum alone is not enough to record.
        EXPECT_EQ(controller->IsCalibrated(false), answer == 2);
        EXPECT_FALSE(controller->IsCalibratedForRecording());
    }
    // Where no absorbance is measured nobody is asked.
    prompts.shown.clear();
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    controller->RecordAction()->setChecked(true);
    EXPECT_TRUE(controller->IsRecording());
    controller->RecordAction()->setChecked(false);
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    controller->RecordAction()->setChecked(true);
    EXPECT_TRUE(controller->IsRecording());
    controller->RecordAction()->setChecked(false);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// The start is refused late, after the "requested" signal and although CanStartRecording agrees,
// so the button, the source numbers and the device outputs must end as they were before the press.
TEST_F(Recording, AStartTheControlRefusesLeavesEverythingAsItWas)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    ASSERT_EQ(RecordRunWithData(), 1u);
    // The set in use is gone: the control refuses the start after agreeing it could record.
    Control().DeleteSettings(controller->XCSettings1ID(), false);
    // Deleting the set does not leave the control without active settings, and CanStartRecording
    // still agrees; without these checks the press might fail at an earlier gate than the one
    // tested.
    ASSERT_NE(Control().GetActiveSettings(), nullptr);
    ASSERT_EQ(Control().GetActiveSettings()->GetRecordingMode(), 1);
    ASSERT_TRUE(Control().CanStartRecording());
    bool outputs[8];
    for (int output = 0; output < 8; ++output)
        outputs[output] = sim->Output(output);
    SignalLog log(*controller);

    controller->RecordAction()->setChecked(true);
    EXPECT_FALSE(controller->RecordAction()->isChecked());
    EXPECT_TRUE(controller->RecordAction()->isEnabled());
    EXPECT_EQ(controller->RecordAction()->toolTip(), Text(STR_RECORD_BUTTON_START_TOOLTIP));
    EXPECT_FALSE(controller->IsRecording());
    // Still the number of the finished run: a refused start neither resets it to 0 nor moves it on
    // to 2.
    EXPECT_EQ(controller->RecordingRunNumber(), 1u);
    EXPECT_EQ(SourceNumbers(), QList<int>{1});
    EXPECT_EQ(log.lines, QStringList{"requested"});
    for (int output = 0; output < 8; ++output)
        EXPECT_EQ(sim->Output(output), outputs[output]) << output;

    // With a set again the next press records the second source.
    Control().CreateSettings(controller->XCSettings1ID(), false);
    Control().SetActiveSettings(controller->XCSettings1ID());
    const ZData::ZRunNumber run = RecordRunWithData();
    EXPECT_EQ(RunName(run), QStringLiteral("Source #2"));
}

// Here StopCollection ends the run while Record is still checked; the controller has to uncheck
// the action itself, and doing so must not signal a second stop.
TEST_F(Recording, ARecordingTheControlEndsUnchecksRecordAndStopsOnce)
{
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence500Tab);
    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    const ZData::ZRunNumber run = controller->RecordingRunNumber();
    // Made after the press, so the log holds no start lines and the whole list can be compared
    // with the single stop.
    SignalLog log(*controller);
    ASSERT_TRUE(SpectraArrive(controller->IntensitySpectrumID(), run));

    Control().StopCollection();
    EXPECT_FALSE(controller->RecordAction()->isChecked());
    EXPECT_TRUE(controller->RecordAction()->isEnabled());
    EXPECT_FALSE(controller->IsRecording());
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("stopped %1").arg(run)});
    // A Time run on the 500 nm tab.
    int type = -1;
    EXPECT_TRUE(controller->GetRunMeasType(run, type));
    EXPECT_EQ(type, SpectrometerTypes::Fluorescence500);
    EXPECT_EQ(Int(run, SpectrometerController::SpecRunTypeParam), 0);
    EXPECT_EQ(RunName(run), Text(STR_FORMAT_RUN_NAME).arg(1));
    EXPECT_EQ(Parameter(run, SpectrometerController::BandwidthParam).toDouble(),
              SimulatedInterface()->GetBandwidth());
}

TEST_F(Recording, OnConcentrationInManualModeTheSecondPressResumesTheRun)
{
    // A solution run first, on a tab that needs no calibration.
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab);
    const ZData::ZRunNumber solution = RecordRunWithData();
    ASSERT_EQ(RunName(solution), QStringLiteral("Solution #1"));
    EXPECT_EQ(Int(solution, SpectrometerController::SpecMeasTypeParam), 3);

    // The selected run tells the controller which solution the concentration run belongs to, so it
    // is set before the page is shown and Record is pressed.
    pages.page.selectedRun = solution;
    ShowPage(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence405Tab);
    ASSERT_EQ(Control().GetActiveSettings()->GetRecordingMode(), 2);
    SignalLog log(*controller);
    TestSupport::LogCapture capture;
    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    const ZData::ZRunNumber run = controller->RecordingRunNumber();
    EXPECT_EQ(RunName(run), QStringLiteral("ConcRun%1 for Solution 1").arg(run));
    EXPECT_EQ(Int(run, SpectrometerController::SpecRunTypeParam), 3);
    EXPECT_EQ(Int(run, SpectrometerController::SpecMeasTypeParam), 8);
    EXPECT_EQ(Int(run, SpectrometerController::SpecRunNumParam), 1);
    // The link runs both ways: the new run names its solution, and the solution names the new run,
    // so both sides must change together.
    EXPECT_EQ(Int(run, SpectrometerController::SolnRunNumParam), int(solution));
    EXPECT_EQ(Int(solution, SpectrometerController::ConcRunNumParam), int(run));
    EXPECT_EQ(Int(solution, SpectrometerController::SGSmoothLockParam), 2);
    // The resume request is set by the first start already and outlasts the release, which is what
    // makes the next press continue the same run.
    EXPECT_TRUE(controller->IsResumeRun());
    EXPECT_EQ(controller->ResumeRunNumber(), run);
    EXPECT_EQ(log.Count(QStringLiteral("associated %1 %2").arg(solution).arg(run)), 1);
    ASSERT_TRUE(SpectraArrive(controller->IntensitySpectrumID(), run));
    controller->RecordAction()->setChecked(false);
    EXPECT_TRUE(controller->IsResumeRun());

    controller->RecordAction()->setChecked(true);
    EXPECT_TRUE(controller->IsRecording());
    EXPECT_EQ(controller->RecordingRunNumber(), run);
    EXPECT_TRUE(capture.Has(
        QStringLiteral("SlotRecord invoked, resume recording with number %1").arg(run)));
    // Both presses signal a start with the same run number, so two starts do not mean two runs;
    // the list of runs below still holds just the solution and this one.
    EXPECT_EQ(log.Count(QStringLiteral("started %1").arg(run)), 2);
    controller->RecordAction()->setChecked(false);
    EXPECT_EQ(Control().GetRunNumbers(), (QList<int>{int(solution), int(run)}));
    EXPECT_TRUE(pages.page.deletedRuns.isEmpty());

    // The solution now has a concentration run; a Time run of it comes next.
    bool concentrationRuns = false;
    bool timeRuns = false;
    EXPECT_TRUE(controller->GetSolutionDependents(solution, concentrationRuns, timeRuns));
    EXPECT_TRUE(concentrationRuns);
    EXPECT_FALSE(timeRuns);
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    // A page that becomes current withdraws the resume request.
    controller->SetResumeRun(false, 0);
    // Were the resume request still standing, this press would go on with the concentration run;
    // it has to make a run of its own that names the same solution.
    const ZData::ZRunNumber time = RecordRunWithData();
    EXPECT_NE(time, run);
    EXPECT_EQ(Int(time, SpectrometerController::SolnRunNumParam), int(solution));
    EXPECT_TRUE(controller->GetSolutionDependents(solution, concentrationRuns, timeRuns));
    EXPECT_TRUE(concentrationRuns);
    EXPECT_TRUE(timeRuns);
    EXPECT_FALSE(controller->GetSolutionDependents(run, concentrationRuns, timeRuns));
}

// SelectMonitorData takes run, row and shown order from the view and gives the control one target
// for each measurement; a call that is accepted replaces the former list.
TEST_F(Recording, MonitoredDataAreTheMeasurementsOfTheViewsRunAtTheKeepRowInTheOrderShown)
{
    FakeDisplayContainer view;
    pages.page.container = &view;
    // Run 4 and row 2 differ, so a target ending in 4 would show that the run number was used as
    // the index.
    view.run = 4;
    // Kept readings land at the target's index: the keep button's row, never the run number.
    view.keepRow = 2;
    auto targets = [&] {
        QStringList list;
        for (const ZData::SamplingTarget& target : Control().GetActiveManualTargets())
            list.append(
                QStringLiteral("%1 %2").arg(target.token.EUID().toString()).arg(target.index));
        return list;
    };
    // The number passed here is the expected row, 2, and not run 4.
    auto target = [](const QUuid& id, int run) {
        return QStringLiteral("%1 %2").arg(id.toString()).arg(run);
    };
    ShowPage(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    controller->SelectMonitorData();
    EXPECT_EQ(targets(), (QStringList{target(controller->AbsorbanceID(), 2),
                                      target(controller->TransmittanceID(), 2)}));
    // The known table shows transmittance: it comes first.
    view.shown.insert(1, controller->TransmittanceID());
    controller->SelectMonitorData();
    // Two targets again and not four: the second call replaces the first one's list, with
    // transmittance moved to the front.
    EXPECT_EQ(targets(), (QStringList{target(controller->TransmittanceID(), 2),
                                      target(controller->AbsorbanceID(), 2)}));
    // Unknown samples of a fluorescence tab.
    view.standards = false;
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence500Tab);
    controller->SelectMonitorData();
    EXPECT_EQ(targets(), QStringList{target(controller->IntensityAbsorbanceID(), 2)});
    // A view without concentration content, without a run or without a chosen row leaves the
    // list alone.
    view.standards = true;
    view.run = -1;
    controller->SelectMonitorData();
    view.run = 4;
    view.keepRow = -1;
    controller->SelectMonitorData();
    view.run = 5;
    view.hasContent = false;
    controller->SelectMonitorData();
    // None of the three calls may empty the list either: the target from the last accepted call is
    // still there.
    EXPECT_EQ(targets(), QStringList{target(controller->IntensityAbsorbanceID(), 2)});
}

// The run is linked to its solution at the press, before any data; when it ends empty, the link
// and the resume request have to go and the page has to delete the run, or a later press could
// resume a run that was dropped.
TEST_F(Recording, AConcentrationRunStoppedWithoutDataIsDroppedFromItsSolution)
{
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence500Tab);
    const ZData::ZRunNumber solution = RecordRunWithData();
    pages.page.selectedRun = solution;
    ShowPage(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence500Tab);
    FailFirstSpectrum();
    controller->RecordAction()->setChecked(true);
    const ZData::ZRunNumber run = controller->RecordingRunNumber();
    ASSERT_EQ(Int(solution, SpectrometerController::ConcRunNumParam), int(run));
    AwaitFailedSpectrum();
    controller->RecordAction()->setChecked(false);
    EXPECT_FALSE(controller->IsResumeRun());
    EXPECT_EQ(controller->ResumeRunNumber(), 0u);
    EXPECT_EQ(Int(solution, SpectrometerController::ConcRunNumParam), 0);
    EXPECT_EQ(pages.page.deletedRuns, QList<ZData::ZRunNumber>{run});
}

} // namespace
} // namespace ControllerTest
