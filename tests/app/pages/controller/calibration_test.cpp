// Dark and reference calibration: the dark spectrum at the shortest time with the light off and
// the device's own state back afterwards, the reference at the searched time with the light on,
// one signal per call whatever the outcome.
#include "experiment/documents/document_services.h"
#include "foundation/progress.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QWidget>

#include <memory>

namespace ControllerTest {
namespace {

// The main window's progress display as the calibration sees it; a step may be cancelled.
class FakeProgressWorkspace : public QWidget, public IWorkspace, public IDocumentWorkspace {
public:
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    void BeginProgress(ProgressCounter*) override { ++stagesBegun; }
    void StepProgress(ProgressCounter* counter) override
    {
        ++counter->done;
        if (cancelSteps)
            throw ProgressCancelException();
    }
    void EndProgress(ProgressCounter*) override { ++stagesEnded; }
    void BeginProgress(bool, const QString& title, const QString&) override
    {
        ++displaysShown;
        lastTitle = title;
    }
    void EndProgress() override { ++displaysClosed; }
    void PrepareNewExperiment() override {}
    void BeginExperimentReset() override {}
    void EndExperimentReset() override {}
    QImage GrabWindow() override { return {}; }

    bool cancelSteps = false;
    int stagesBegun = 0;
    int stagesEnded = 0;
    int displaysShown = 0;
    int displaysClosed = 0;
    QString lastTitle;
};

class Calibration : public ControllerFixture {
protected:
    FakeSpectrometer& ConnectFake(int kind, const QString& name = QStringLiteral("Fake"))
    {
        MakeController();
        controller->SetWorkspace(&workspace);
        device = std::make_unique<FakeSpectrometer>(name, kind);
        Connect(*device);
        return *device;
    }
    static QString Signal(int tab, bool reference, bool calibrated)
    {
        return QStringLiteral("calibrated %1 %2 %3").arg(tab).arg(reference).arg(calibrated);
    }

    FakeProgressWorkspace workspace;
    std::unique_ptr<FakeSpectrometer> device;
};

TEST_F(Calibration, DarkIsTakenAtTenMicrosecondsInTheDarkAndTheDeviceGetsItsStateBack)
{
    const struct {
        int kind;
        bool whiteAfter;
    } cases[] = {
        {SpectrometerTypes::VarnicSpectrometerKind, true},
        {SpectrometerTypes::OceanOpticsKind, true},
        // This one lights its sample only while reference is taken or a recording runs.
        {SpectrometerTypes::BrolightKind, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        FakeSpectrometerSettings& settings = ConnectFake(c.kind).settings;
        settings.integrationTime = 4200;
        settings.hasDark = true;
        settings.SetOutput(0, true);
        SignalLog log(*controller);

        controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, false);

        EXPECT_EQ(settings.darkTime, 10);
        EXPECT_FALSE(settings.darkWhite);
        EXPECT_EQ(settings.integrationTime, 4200);
        EXPECT_EQ(settings.outputs[0], c.whiteAfter);
        EXPECT_EQ(settings.outputs[7], c.whiteAfter);
        EXPECT_TRUE(controller->IsCalibrated(false));
        EXPECT_EQ(log.CountPrefix(QStringLiteral("calibrated")), 1);
        EXPECT_EQ(log.Count(Signal(0, false, true)), 1);
        EXPECT_EQ(workspace.displaysShown, workspace.displaysClosed);
        EXPECT_EQ(workspace.stagesBegun, workspace.stagesEnded);
        EXPECT_EQ(workspace.lastTitle, Text(STR_CALIBRATION_PROGRESS_DIALOG_LABEL));
        controller.reset();
    }
}

TEST_F(Calibration, ReferenceIsTakenLitAtTheSearchedTimeAndKeepsThatTime)
{
    FakeSpectrometerSettings& settings = ConnectFake(SpectrometerTypes::OceanOpticsKind).settings;
    settings.hasDark = true;
    settings.hasReference = true;
    settings.searchedTime = 12345;
    SignalLog log(*controller);

    controller->SlotCalibrateSpectrometer(SpectrometerTypes::Fluorescence405Tab, true);
    EXPECT_EQ(settings.referenceTime, 12345);
    EXPECT_TRUE(settings.referenceWhite);
    EXPECT_EQ(controller->LastCalIntgrnTime(), 12345u);
    EXPECT_FALSE(controller->IsCalibratedForRecording());
    EXPECT_EQ(log.lines, QStringList{Signal(1, true, true)});

    // Either order: both spectra make the device ready to record absorbance.
    controller->SlotCalibrateSpectrometer(SpectrometerTypes::Fluorescence405Tab, false);
    EXPECT_TRUE(controller->IsCalibratedForRecording());
    EXPECT_EQ(controller->CalibratedSpecDevName(), QStringLiteral("Fake"));
}

TEST_F(Calibration, AFailedOrCancelledSearchFailsTheReferenceAndKeepsTheLastTime)
{
    const struct {
        const char* what;
        bool found;
        bool cancel;
    } cases[] = {
        {"not found", false, false},
        {"cancelled", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpectrometerSettings& settings =
            ConnectFake(SpectrometerTypes::VarnicSpectrometerKind, QStringLiteral("Blue")).settings;
        settings.hasDark = true;
        settings.hasReference = true;
        controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, false);
        controller->SetLastCalIntgrnTime(777);
        controller->SetCalibratedSpecDevName(QString());
        settings.searchResult = c.found;
        settings.searchedTime = 999;
        if (c.cancel)
            settings.searchAction = [] { throw ProgressCancelException(); };
        SignalLog log(*controller);

        controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, true);

        EXPECT_EQ(log.lines, QStringList{Signal(0, true, false)});
        EXPECT_EQ(settings.referenceTime, -1);
        EXPECT_EQ(controller->LastCalIntgrnTime(), 777u);
        EXPECT_FALSE(controller->IsCalibrated(true));
        EXPECT_FALSE(controller->IsCalibratedForRecording());
        EXPECT_EQ(controller->CalibratedSpecDevName(), QStringLiteral("Blue"));
        controller.reset();
    }
}

TEST_F(Calibration, ABrolightIsDarkAgainAfterItsReferenceUnlessRecording)
{
    FakeSpectrometerSettings& settings = ConnectFake(SpectrometerTypes::BrolightKind).settings;
    settings.hasReference = true;
    settings.searchedTime = 3000;
    controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, true);
    EXPECT_TRUE(settings.referenceWhite);
    EXPECT_FALSE(settings.outputs[0]);
    EXPECT_TRUE(controller->IsCalibrated(true));
}

TEST_F(Calibration, ACancelDuringTheDarkStepStillRestoresTheDeviceAndReportsOnce)
{
    FakeSpectrometerSettings& settings = ConnectFake(SpectrometerTypes::OceanOpticsKind).settings;
    settings.integrationTime = 8000;
    settings.hasDark = true;
    workspace.cancelSteps = true;
    SignalLog log(*controller);

    EXPECT_NO_THROW(
        controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, false));

    EXPECT_EQ(settings.integrationTime, 8000);
    EXPECT_TRUE(settings.outputs[0]);
    EXPECT_EQ(workspace.displaysClosed, 1);
    EXPECT_EQ(workspace.stagesEnded, 1);
    EXPECT_EQ(log.CountPrefix(QStringLiteral("calibrated")), 1);
}

TEST_F(Calibration, WithoutSpectrometerSettingsNothingHappens)
{
    MakeController();
    SignalLog log(*controller);
    controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, true);
    controller->SlotCalibrateSpectrometer(SpectrometerTypes::AbsorbanceTransmittanceTab, false);
    EXPECT_EQ(log.CountPrefix(QStringLiteral("calibrated")), 0);
    EXPECT_TRUE(controller->CalibratedSpecDevName().isEmpty());
}

} // namespace
} // namespace ControllerTest
