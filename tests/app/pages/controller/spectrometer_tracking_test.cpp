// Which spectrometer the controller works with: the simulated instrument arriving through the
// real hardware root and repository, interfaces of every kind and state standing in for others,
// a second spectrometer, a device leaving while it records, and the calibration a device keeps.
#include "backends/oo_interface.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "experiment/control/experiment_control.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/event_args.h"
#include "tests/app/pages/controller/controller_fixture.h"
#include "tests/support/kestrom/fake_hardware.h"

#include <QAction>

namespace ControllerTest {
namespace {

// Adds a lookup by id to the shared fixture. The tests build the controller first, then attach a
// log, then let a device arrive, because the log takes an existing controller and can only hold
// what is signalled after it was attached.
class SpectrometerTracking : public ControllerFixture {
protected:
    ZDataMeasurement* RepositoryMeasurement(const QUuid& id) const
    {
        return ZDataRepository::Instance()->FindDataMeasurement(id);
    }
};

TEST_F(SpectrometerTracking, TheSimulatedSpectrometerIsTrackedWithItsMeasurementsAndCopies)
{
    MakeController();
    PrepareNewExperiment();
    SignalLog log(*controller);
    QList<QPair<int, QUuid>> found;
    // The log's context object is the receiver, so the connection ends with the log. The
    // controller belongs to the fixture and outlives the test body, and without this a late signal
    // would write into a list that no longer exists.
    QObject::connect(controller.get(), &SpectrometerController::SignalMeasurementTypeFound,
                     &log.context, [&](int type, const QUuid& id) {
                         found.append({type, id});
                     });
    PlugSimulated();

    EXPECT_EQ(controller->GetSpectrometer(), SimulatedInterface());
    EXPECT_TRUE(controller->IsConnected());
    EXPECT_TRUE(controller->RecordAction()->isEnabled());
    EXPECT_EQ(log.Count(QStringLiteral("connected")), 1);
    EXPECT_EQ(controller->SpectrometerSensorID(),
              SimulatedInterface()->GetSensors().first()->GetUuid());
    EXPECT_EQ(controller->OrigSpecDevID(), SpectrometerTypes::VarnicSpectrometerKind);
    ASSERT_FALSE(found.isEmpty());
    // Order matters here: the first measurement announced has type 0 and is the one with
    // measurement id 5, the intensity spectrum in the table below. The assertion before it keeps
    // first() from being called on an empty list.
    EXPECT_EQ(found.first(), qMakePair(0, SensorMeasurement(5)->GetUuid()));

    // Each taken measurement: the field, the short name given to the repository's measurement
    // of the same id (made by the repository's own handler, which runs first), and the marks.
    struct Taken {
        int measurementId;
        QUuid field;
        int shortName;
        bool spectrum;
    };
    // The ids are copied out of the controller when this table is built, so it has to come after
    // the plug. Rows 0, 2 and 3 are single values and rows 5, 7 and 8 are spectra.
    const Taken taken[] = {
        {0, controller->IntensityID(), STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME, false},
        {2, controller->AbsorbanceID(), STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME, false},
        {3, controller->TransmittanceID(), STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME, false},
        {5, controller->IntensitySpectrumID(), STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME, true},
        {7, controller->AbsorbanceSpectrumID(), STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME, true},
        {8, controller->TransmittanceSpectrumID(), STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME,
         true},
    };
    for (const Taken& measurement : taken) {
        SCOPED_TRACE(measurement.measurementId);
        // Fatal on purpose, since the next line dereferences the pointer. The trace above names
        // the measurement id of the failing row.
        ASSERT_NE(SensorMeasurement(measurement.measurementId), nullptr);
        EXPECT_EQ(measurement.field, SensorMeasurement(measurement.measurementId)->GetUuid());
        ZDataMeasurement* repository = RepositoryMeasurement(measurement.field);
        ASSERT_NE(repository, nullptr);
        EXPECT_EQ(repository->GetShortName(), Text(measurement.shortName));
        // One flag decides both marks: a spectrum such as id 5 must expect framed data and never
        // preview, while a single value such as id 0 must have neither mark.
        EXPECT_EQ(repository->GetExpectsFramedData(), measurement.spectrum);
        EXPECT_EQ(repository->GetNeverPreviews(), measurement.spectrum);
        EXPECT_EQ(repository->GetNumberFormatter().GetOutputFormatMode(),
                  ZNumberFormatter::FixedDecimalsMode);
        EXPECT_EQ(repository->GetNumberFormatter().GetFixedDecimals(), 3);
    }

    // The copies for unknown samples read the same hardware measurements.
    const QString unknown = Text(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT);
    // The long and short names are checked apart because they can differ: the intensity copy is
    // called fluorescence in its long name but keeps intensity as its short name.
    struct Copy {
        QUuid id;
        int measurementId;
        int measured;
        int shortName;
    };
    const Copy copies[] = {
        {controller->IntensityAbsorbanceID(), 0, STR_DATA_SOURCE_FLUORESCENCE_DISPLAY_NAME,
         STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME},
        {controller->UnknownAbsorbanceID(), 2, STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME,
         STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME},
        {controller->UnknownTransmittanceID(), 3, STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME,
         STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME},
    };
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.measurementId);
        // The cast gives null both when the repository has no such id and when the measurement is
        // of another type, so the one assertion below covers both.
        auto* measurement = dynamic_cast<ZSensorMeasurement*>(RepositoryMeasurement(copy.id));
        ASSERT_NE(measurement, nullptr);
        EXPECT_EQ(measurement->GetLongName(), unknown.arg(Text(copy.measured)));
        EXPECT_EQ(measurement->GetShortName(), Text(copy.shortName));
        EXPECT_EQ(measurement->GetHardwareMeasurement(), SensorMeasurement(copy.measurementId));
        EXPECT_EQ(measurement->GetNumberFormatter().GetFixedDecimals(), 3);
    }
    // The loop builds its expected names from the same format string, so it would pass with any
    // wording. This literal pins the text that is really shown.
    EXPECT_EQ(Text(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT).arg(Text(11011)),
              QStringLiteral("Unknown Absorbance"));

    QStringList pairs;
    // The log also holds other signals, such as "connected". Only the pair lines are kept, and
    // they are then compared as a whole list, so a missing, extra or reordered pair fails.
    for (const QString& line : qAsConst(log.lines)) {
        if (line.startsWith(QStringLiteral("pair")))
            pairs.append(line);
    }
    EXPECT_EQ(pairs, (QStringList{"pair 1 2", "pair 6 7", "pair 8 3", "pair 9 4"}));
}

TEST_F(SpectrometerTracking, WhileADocumentOpensNoCopiesAreMadeAndEveryMeasurementDelivers)
{
    MakeController();
    PrepareNewExperiment();
    // Set before the plug so that it is already in force when the instrument arrives.
    opening = true;
    PlugSimulated();
    EXPECT_EQ(controller->GetSpectrometer(), SimulatedInterface());
    EXPECT_TRUE(controller->IntensityAbsorbanceID().isNull());
    EXPECT_TRUE(controller->UnknownAbsorbanceID().isNull());
    EXPECT_TRUE(controller->UnknownTransmittanceID().isNull());
    // An empty argument leaves just the fixed words of the format, which serve as the prefix to
    // search for. Looking through all repository sources also finds a copy whose id the controller
    // did not keep.
    const QString unknown =
        Text(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT).arg(QString());
    for (ZDataSource* source : ZDataRepository::Instance()->GetSources())
        EXPECT_FALSE(source->GetLongName().startsWith(unknown))
            << source->GetLongName().toStdString();
    for (Kestrom::IMeasurement* measurement :
         SimulatedInterface()->GetSensors().first()->GetMeasurements())
        EXPECT_TRUE(measurement->IsDataEnabled()) << measurement->GetMeasurementId();
}

TEST_F(SpectrometerTracking, OnlyTheThreeSpectrometerKindsAreTracked)
{
    // 19 and 21 sit on either side of the tracked 20, so a range check in place of exact kinds
    // would fail. 0 is also what the controller reports as the device id when it tracks nothing.
    const struct {
        int kind;
        bool tracked;
    } cases[] = {{12, true}, {20, true}, {27, true}, {0, false}, {19, false}, {21, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new controller for each kind keeps a device tracked in one pass from affecting the
        // next.
        MakeController();
        SignalLog log(*controller);
        FakeSpectrometer device(QStringLiteral("Device"), c.kind);
        Connect(device);
        EXPECT_EQ(controller->GetSpectrometer() == &device.interface, c.tracked);
        EXPECT_EQ(controller->IsConnected(), c.tracked);
        EXPECT_EQ(controller->RecordAction()->isEnabled(), c.tracked);
        EXPECT_EQ(log.Count(QStringLiteral("connected")), c.tracked ? 1 : 0);
        EXPECT_EQ(controller->OrigSpecDevID(), c.tracked ? c.kind : 0);
        // The device is local to this pass. The controller goes first so that it can't be left
        // pointing at a destroyed interface.
        controller.reset();
    }
}

TEST_F(SpectrometerTracking, ASecondSpectrometerBesideAConnectedOneChangesNothing)
{
    MakeController();
    FakeSpectrometer first(QStringLiteral("First"));
    FakeSpectrometer second(QStringLiteral("Second"), SpectrometerTypes::OceanOpticsKind);
    Connect(first);
    // Attached only after the first device has connected, so an empty log means that the second
    // arrival caused no signal at all.
    SignalLog log(*controller);
    Connect(second);
    EXPECT_EQ(controller->GetSpectrometer(), &first.interface);
    EXPECT_EQ(controller->PendingSpectrometer(), nullptr);
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::Connected);
    EXPECT_TRUE(controller->RecordAction()->isEnabled());
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(second.settings.outputCalls.isEmpty());

    // Once the first is gone and the experiment holds runs, the second waits as a device the
    // data may not move to; gone itself, nothing points at it any more.
    MakeController();
    PrepareNewExperiment();
    AddRun(1);
    Connect(first);
    Disconnect(first);
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::Disconnected);
    Connect(second);
    // A disconnected device stays the controller's spectrometer, so the newcomer shows up only as
    // the pending one and the state tells the two situations apart.
    EXPECT_EQ(controller->GetSpectrometer(), &first.interface);
    EXPECT_EQ(controller->PendingSpectrometer(), &second.interface);
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::OtherDeviceConnected);
    Remove(second);
    EXPECT_EQ(controller->PendingSpectrometer(), nullptr);
}

TEST_F(SpectrometerTracking, DisconnectingWhileRecordingStopsTheRecordingFirst)
{
    MakeController();
    PrepareNewExperiment();
    PlugSimulated();
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    SignalLog log(*controller);
    // -1 is a value the test reads as "the signal never came", which keeps that case apart from
    // the expected state 0.
    int stateAtDisconnection = -1;
    // The state is read inside the handler because the order is the point: read after the event,
    // it would be 0 even if recording had stopped too late.
    QObject::connect(controller.get(), &SpectrometerController::SignalSpectrometerDisconnected,
                     &log.context, [&] { stateAtDisconnection = Control().GetState(); });
    controller->RecordAction()->setChecked(true);
    // Waits for a spectrum so that the recording is really under way before the instrument goes.
    ASSERT_TRUE(SpectraArrive(controller->IntensitySpectrumID(), 1));

    // The root reports the instrument gone while the control still samples it.
    ASSERT_EQ(Control().GetState(), 2);
    Kestrom::InterfaceEventArgs gone(SimulatedInterface());
    // The event is raised by hand on the root, and the results are checked straight afterwards
    // with no waiting, so stopping and disconnecting must both finish within this call.
    Root().InterfaceDisconnected.Raise(Root(), gone);
    EXPECT_EQ(stateAtDisconnection, 0);
    const int stopped = log.lines.indexOf(QStringLiteral("stopped 1"));
    const int disconnected = log.lines.indexOf(QStringLiteral("disconnected 1"));
    // indexOf gives -1 for a missing line, and -1 would pass the less-than check below if "stopped
    // 1" were absent, so both lines must be found first.
    ASSERT_NE(stopped, -1) << log.lines.join('\n').toStdString();
    ASSERT_NE(disconnected, -1) << log.lines.join('\n').toStdString();
    EXPECT_LT(stopped, disconnected);
    EXPECT_EQ(log.Count(QStringLiteral("stopped 1")), 1);
    EXPECT_FALSE(controller->IsRecording());
    EXPECT_FALSE(Root().IsSampling());
    EXPECT_FALSE(controller->RecordAction()->isChecked());
    EXPECT_FALSE(controller->RecordAction()->isEnabled());
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::Disconnected);
}

// A spectrometer the user disconnected is not a lost connection; the next connection ends that
// choice, so a later loss is one again.
TEST_F(SpectrometerTracking, ADisconnectTheUserChoseIsNoLostConnection)
{
    MakeController();
    FakeSpectrometer device(QStringLiteral("Alpha"));
    // The passes share one controller and one device, so their order counts: the third repeats the
    // first after a chosen disconnect and fails if that choice is still remembered.
    const struct {
        bool chosen;
        bool lost;
    } cases[] = {{false, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        Connect(device);
        EXPECT_FALSE(controller->ConnectionLost());
        // The choice has to be made before the device leaves, because the departure itself looks
        // the same in every pass.
        if (c.chosen)
            controller->DisconnectSpectrometer();
        Disconnect(device);
        EXPECT_TRUE(controller->HadConnection());
        EXPECT_EQ(controller->ConnectionLost(), c.lost);
    }
}

TEST_F(SpectrometerTracking, TheDocumentsDeviceBringsItsSpectraAndTheSameNameKeepsThem)
{
    MakeController();
    FakeSpectrometer device(QStringLiteral("Alpha"));
    device.settings.hasDark = true;
    device.settings.integrationTime = 80000;
    // The document's device name must be loaded before the connection, since the arriving device
    // is matched against it.
    LoadAttributes({{QStringLiteral("RecentSpecDevName"), QStringLiteral("Alpha")}});
    SignalLog log(*controller);
    Connect(device);
    // Only the dark spectrum is held: one signal, for it.
    EXPECT_EQ(log.lines, (QStringList{"connected", "calibrated 0 0 1"}));
    EXPECT_TRUE(controller->IsCalibrated(false));
    EXPECT_FALSE(controller->IsCalibrated(true));
    // The dark spectrum alone doesn't set the calibration's integration time. It stays 0 here
    // although the device reports 80000, and takes that value below once the reference is held
    // too.
    EXPECT_EQ(controller->LastCalIntgrnTime(), 0u);
    EXPECT_EQ(controller->CalibratedSpecDevName(), QStringLiteral("Alpha"));

    // Both held: reference first, then dark.
    Disconnect(device);
    device.settings.hasReference = true;
    log.lines.clear();
    Connect(device);
    EXPECT_EQ(log.lines, (QStringList{"connected", "calibrated 0 1 1", "calibrated 0 0 1"}));
    EXPECT_TRUE(controller->IsCalibratedForRecording());
    EXPECT_EQ(controller->LastCalIntgrnTime(), 80000u);

    // A new experiment forgets the document's device; the same device back keeps its
    // calibration without a word. Another device clears it, tells the pages twice and resets
    // its offset.
    controller->Reset();
    Remove(device);
    // Alpha has to come first, while the controller still holds the calibration; Beta then clears
    // it. In the log lines the second number is 1 for reference and 0 for dark, and the third
    // tells whether it is held, so Beta's arrival clears dark first, then reference.
    const struct {
        const char* name;
        QStringList said;
        bool calibrated;
        double offset;
    } arrivals[] = {
        {"Alpha", {"connected"}, true, 1.25},
        {"Beta", {"connected", "calibrated 0 0 0", "calibrated 0 1 0"}, false, 0.0},
    };
    for (const auto& arrival : arrivals) {
        SCOPED_TRACE(arrival.name);
        // A new object with the same name and without the spectra set on the earlier one, so
        // Alpha's calibration can only come from what the controller kept, and the match is by
        // name.
        FakeSpectrometer next(QString::fromLatin1(arrival.name));
        next.settings.offset = 1.25;
        log.lines.clear();
        Connect(next);
        EXPECT_EQ(log.lines, arrival.said);
        EXPECT_EQ(controller->IsCalibrated(false), arrival.calibrated);
        EXPECT_EQ(controller->IsCalibrated(true), arrival.calibrated);
        EXPECT_EQ(next.settings.offset, arrival.offset);
        // Removed before the object goes out of scope, so the controller is told of the departure
        // while the interface still exists.
        Remove(next);
    }
}

TEST_F(SpectrometerTracking, AWaitingWavelengthOffsetGoesToItsDeviceOnly)
{
    MakeController();
    controller->SetPendingWavelengthOffset(QStringLiteral("Alpha"), 1.5);
    FakeSpectrometer beta(QStringLiteral("Beta"));
    // A non-zero start makes the reset visible: Beta must end at 0.0, neither keeping 3.0 nor
    // taking the 1.5 that waits for Alpha.
    beta.settings.offset = 3.0;
    Connect(beta);
    EXPECT_EQ(beta.settings.offset, 0.0);
    // Another device's arrival must not use up the waiting offset. It is cleared only once Alpha
    // has received it, as the last check shows.
    EXPECT_TRUE(controller->HasPendingWavelengthOffset());
    Remove(beta);

    FakeSpectrometer alpha(QStringLiteral("Alpha"));
    Connect(alpha);
    EXPECT_EQ(alpha.settings.offset, 1.5);
    EXPECT_FALSE(controller->HasPendingWavelengthOffset());
}

} // namespace
} // namespace ControllerTest
