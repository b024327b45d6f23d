// One recording from end to end on the real hardware root, repository and experiment control: a
// simulated spectrometer connects, "Analyze Light" is shown, Record is pressed, spectra arrive,
// Record is released.
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QAction>

namespace ControllerTest {
namespace {

using ControllerRecordingRoad = ControllerFixture;

// Follows one run through three holders that must agree on it: the controller that starts it, the
// experiment control that lists its number and the repository that keeps its spectra. The signal
// log is attached before the simulated device is plugged in, so that the connection is counted
// too. The steps depend on each other: connection and page come before the press, and the spectra
// must arrive before the release, or the data set checked at the end would have nothing to show.
TEST_F(ControllerRecordingRoad, OnePressRecordsSourceOneWithSpectraAndEachSignalOnce)
{
    MakeController();
    PrepareNewExperiment();
    SignalLog log(*controller);
    PlugSimulated();
    ASSERT_TRUE(controller->IsConnected());
    ASSERT_TRUE(controller->RecordAction()->isEnabled());
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);

    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    const ZData::ZRunNumber run = controller->RecordingRunNumber();
    EXPECT_EQ(run, 1u);
    EXPECT_EQ(controller->RecordAction()->text(), Text(STR_RECORD_BUTTON_STOP_TOOLTIP));
    ASSERT_TRUE(SpectraArrive(controller->IntensitySpectrumID(), run, 3));
    controller->RecordAction()->setChecked(false);

    EXPECT_FALSE(controller->IsRecording());
    EXPECT_EQ(Control().GetState(), 0);
    EXPECT_EQ(Control().GetRunNumbers(), QList<int>{1});
    EXPECT_EQ(RunName(run), QStringLiteral("Source #1"));
    auto* spectrum = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
        ZDataRepository::Instance()->FindSensorMeasurement(controller->IntensitySpectrumID())));
    ASSERT_NE(spectrum, nullptr);
    const ZDataSet* set = spectrum->FindDataSet(1, int(run));
    ASSERT_NE(set, nullptr);
    // SpectraArrive waited for three spectra, and more may come in before the release, so three is
    // a lower bound and not an exact count.
    EXPECT_GE(set->GetCurrentSegmentCount(), 3u);
    EXPECT_GT(set->GetCount(), 0u);

    for (const char* line : {"connected", "found 0", "requested", "started 1", "stopped 1"})
        EXPECT_EQ(log.Count(QString::fromLatin1(line)), 1) << line << "\n"
                                                           << log.lines.join('\n').toStdString();
    // indexOf gives -1 for a missing line, which would pass as earlier; the counts of exactly one
    // above rule that out.
    EXPECT_LT(log.lines.indexOf(QStringLiteral("requested")),
              log.lines.indexOf(QStringLiteral("started 1")));
    EXPECT_LT(log.lines.indexOf(QStringLiteral("started 1")),
              log.lines.indexOf(QStringLiteral("stopped 1")));
    EXPECT_EQ(controller->RecordAction()->text(), Text(STR_RECORD_BUTTON_START_TOOLTIP));
}

} // namespace
} // namespace ControllerTest
