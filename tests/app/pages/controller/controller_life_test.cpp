// The controller's life: what a new one looks like, what deleting it leaves behind, and what a
// reset for a new experiment keeps.
#include "app/pages/controller/spectrometer_controller.h"
#include "experiment/control/experiment_control.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/controller/controller_fixture.h"
#include "tests/support/log_capture.h"

#include <QAction>

namespace ControllerTest {
namespace {

using ControllerLife = ControllerFixture;

// Follows a controller through creation, deletion and reset, checking both its own state and what
// it has added to objects that outlive it. A test builds it with MakeController and, where the
// three settings sets matter, calls PrepareNewExperiment after that. Root() and Control() exist
// apart from the controller, so their subscription counts and settings sets show from outside what
// it leaves behind. Deletion goes through the fixture's unique_ptr with controller.reset(),
// whereas controller->Reset() keeps the object and its link to the hardware root, so a device
// leaving later is still noticed.
TEST_F(ControllerLife, ANewControllerWaitsForASpectrometerWithRecordDisabled)
{
    SpectrometerController& made = MakeController();
    QAction* record = made.RecordAction();
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(record->isCheckable());
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(record->toolTip(), Text(STR_RECORD_BUTTON_START_TOOLTIP));
    EXPECT_EQ(record->toolTip(), QStringLiteral("Record"));
    EXPECT_FALSE(record->icon().isNull());
    EXPECT_EQ(made.ConnectionState(), SpectrometerController::NotConnected);
    EXPECT_EQ(made.CurrentPage(), -1);
    EXPECT_EQ(made.CurrentTab(), -1);
    EXPECT_FALSE(made.IsConnected());
    EXPECT_EQ(made.GetSpectrometer(), nullptr);
}

TEST_F(ControllerLife, DeletingTheControllerRemovesItsSetsAndEverySubscription)
{
    // Taken before MakeController, so the later differences belong to the controller alone and
    // subscriptions that others already hold do not disturb them.
    const std::size_t rootBefore = Root().InterfaceConnected.Count();
    const std::size_t sensorsBefore = Root().SensorAdded.Count();
    const std::size_t stateBefore = Control().StateChanged.Count();
    MakeController();
    PrepareNewExperiment();
    // Copied out now because the control is asked for the same ids again once the controller that
    // hands them out is gone.
    const quint32 ids[] = {controller->XCSettings1ID(), controller->XCSettings2ID(),
                           controller->XCSettings3ID()};
    for (quint32 id : ids)
        ASSERT_NE(Control().GetSettings(id), nullptr) << id;
    EXPECT_EQ(Root().InterfaceConnected.Count(), rootBefore + 1);
    EXPECT_EQ(Control().StateChanged.Count(), stateBefore + 1);

    controller.reset();
    for (quint32 id : ids)
        EXPECT_EQ(Control().GetSettings(id), nullptr) << id;
    EXPECT_EQ(Root().InterfaceConnected.Count(), rootBefore);
    EXPECT_EQ(Root().SensorAdded.Count(), sensorsBefore);
    EXPECT_EQ(Control().StateChanged.Count(), stateBefore);
    // A spectrometer arriving afterwards reaches no handler of the deleted controller.
    PlugSimulated();
}

TEST_F(ControllerLife, AResetForgetsTheSpectrometerButNotThatOneIsConnected)
{
    MakeController();
    FakeSpectrometer device(QStringLiteral("Device"));
    Connect(device);
    ASSERT_EQ(controller->GetSpectrometer(), &device.interface);
    ASSERT_TRUE(controller->IsConnected());
    controller->SetExperimentModified(true);
    controller->SetResumeRun(true, 4);

    controller->Reset();
    EXPECT_EQ(controller->GetSpectrometer(), nullptr);
    // Two separate facts: the tracked interface is dropped, yet the connected flag survives the
    // reset, as no disconnect was announced.
    EXPECT_TRUE(controller->IsSpectrometerConnected());
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::NotConnected);
    EXPECT_FALSE(controller->HadConnection());
    // A reset does not go back to the -1 and -1 of a new controller; it selects a page and a tab.
    EXPECT_EQ(controller->CurrentPage(), SpectrometerTypes::AnalyzeSolutionPage);
    EXPECT_EQ(controller->CurrentTab(), SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_FALSE(controller->IsExperimentModified());
    EXPECT_EQ(controller->ResumeRunNumber(), 0u);
    EXPECT_EQ(controller->NextRunColorIndex(), 0);

    // The interface it no longer tracks leaves: the connection ends all the same.
    SignalLog log(*controller);
    Remove(device);
    EXPECT_FALSE(controller->IsSpectrometerConnected());
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::Disconnected);
    // The log was attached after the reset, so it holds the removal's signal alone. Comparing the
    // whole list also rules out a second notice.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("disconnected 0")});
}

TEST_F(ControllerLife, AResetForgetsTheSettingsSetsTheControlDropped)
{
    MakeController();
    PrepareNewExperiment();
    ASSERT_NE(controller->XCSettings1ID(), 0u);
    // Capture starts once the sets exist, so only messages from the resets and page changes below
    // count.
    TestSupport::LogCapture log;

    // The order of an opened document: the control drops its sets, the controller is reset,
    // and pages are shown before the document's own sets are loaded.
    Control().Reset();
    controller->Reset();
    EXPECT_EQ(controller->XCSettings1ID(), 0u);
    EXPECT_EQ(controller->XCSettings2ID(), 0u);
    EXPECT_EQ(controller->XCSettings3ID(), 0u);
    for (int page : {SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::ConcentrationPage,
                     SpectrometerTypes::TimePage})
        controller->SlotPageTabSelected(page, SpectrometerTypes::AbsorbanceTransmittanceTab);
    // An id kept from before Control().Reset() would name a set the control no longer has, and the
    // page changes above are where it would be looked up.
    EXPECT_FALSE(log.HasFragment(QStringLiteral("SettingsIdDoenNotExist")));
}

} // namespace
} // namespace ControllerTest
