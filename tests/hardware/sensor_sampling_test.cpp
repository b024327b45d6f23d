// A sensor in a run: raw blocks into points, decimation, the first sample's time, the sample
// period and its refusal while sampling, the digital adapters' fixed periods, connection,
// zeroing, and the measurement mask and plug state.
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/event_recorder.h"

#include <functional>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

using MeasurementRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&>;

// Stands for a Bluetooth LE link; only compared against null, never used.
char g_linkStandIn;

// A back-end whose period adjustment, measurement mask, links and single reads the test sets.
class SamplingInterface : public ScriptedInterface {
public:
    explicit SamplingInterface(QStringList* log) : ScriptedInterface(4, log) {}
    // Stands between the period a sensor is asked for and the one it gets. Without a convert
    // function the request passes unchanged. The burst flag of each call is kept so that a test
    // can see what kind of period was wanted.
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override
    {
        bursts.append(burst);
        return convert ? convert(sensor, period) : period;
    }
    int ReadSensorStatus(VarnicSensor*) override { return mask; }
    VarnicBLEDriver* GetSecondDriver() override
    {
        return overLink ? reinterpret_cast<VarnicBLEDriver*>(&g_linkStandIn) : nullptr;
    }
    // Gives the same list whichever sensor asks.
    QList<VarnicSensor*> GetLinkedSensors(VarnicSensor*) override { return linked; }
    // Replays the stored record as a single read, marked by the true argument, and returns what
    // the measurement's macro computed from it. The record must hold all the bytes the sensor's
    // fields need, and the measurement must have a macro, since its result is read without a
    // check.
    double ReadSingleValue(VarnicMeasurement* measurement) override
    {
        ++singleReads;
        VarnicSensor* sensor = measurement->GetVarnicSensor();
        sensor->ProcessRawData(reinterpret_cast<const quint8*>(record.constData()), record.size(),
                               true);
        return measurement->GetMacro()->y;
    }
    bool TareSensor(int channelId) override
    {
        tared.append(channelId);
        return true;
    }

    std::function<double(VarnicSensor*, double)> convert;
    QList<bool> bursts;
    int mask = 0;
    bool overLink = false;
    QList<VarnicSensor*> linked;
    QByteArray record;
    int singleReads = 0;
    QList<int> tared;
};

// The raw fields of 2 and 4 bytes make a 6-byte record, and the default rate of 2 Hz puts points
// 0.5 s apart. The extra text is pasted into the Sensor tag as it is, so it has to be complete
// attributes with their quotes.
QString TwoFieldSensor(int id, const QString& attributes = {})
{
    return QStringLiteral("<Sensor ID=\"%1\" DefaultRate=\"2Hz\" %2>"
                          "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                          "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"4\"/></Sensor>")
        .arg(id)
        .arg(attributes);
}

} // namespace

class SensorSamplingTest : public SensorFixture {
protected:
    // A listed, connected interface carrying the sensor on its first channel.
    VarnicSensor* Attach(std::unique_ptr<VarnicSensor> sensor, int channel = 0)
    {
        // Made on first use and then shared, so that a second sensor can be put on another channel
        // of the same interface. The driver is set before the interface is listed.
        if (!interface) {
            interface = new SamplingInterface(&log);
            interface->driver = NewDriver();
            Root().AddInterface(interface, {});
        }
        VarnicSensor* raw = sensor.release();
        VarnicInterfaceChannel* port = interface->Channel(channel);
        // The link is made by hand in both directions, channel to sensor and sensor to channel,
        // and the channel is marked as plugged, without which IsConnected would give false.
        port->SetPlugState(true);
        port->SetSensor(raw);
        raw->AddChannel(port);
        return raw;
    }
    bool Feed(VarnicSensor& sensor, const QByteArray& bytes)
    {
        // The block on the heap at its exact size, so that a read past it is caught.
        std::unique_ptr<quint8[]> copy(new quint8[std::size_t(bytes.size())]);
        std::memcpy(copy.get(), bytes.constData(), std::size_t(bytes.size()));
        // The false marks a block of a run, unlike the single reads of ReadSingleValue: it raises
        // points and advances the sample count.
        return sensor.ProcessRawData(copy.get(), bytes.size(), false);
    }

    SamplingInterface* interface = nullptr;
};

TEST_F(SensorSamplingTest, BlockOfWholeRecordsBecomesPoints)
{
    auto sensor = Sensor(TwoFieldSensor(500));
    ASSERT_EQ(sensor->GetRecordLength(), 6);
    StreamRecorder first(*sensor->FindMeasurementById(1));
    StreamRecorder second(*sensor->FindMeasurementById(2));
    sensor->PrepareSampling();

    // Three whole records and two spare bytes, 3 * 6 + 2 = 20. The low byte comes first, so 1100
    // reads as 0x11 and 02000001 as 0x01000002. The trailing 7777 does not fill a record and gives
    // no point.
    const QByteArray bytes = QByteArray::fromHex("1100"
                                                 "01000001"
                                                 "2200"
                                                 "02000001"
                                                 "3300"
                                                 "03000001"
                                                 "7777");
    ASSERT_EQ(bytes.size(), 20);
    EXPECT_TRUE(Feed(*sensor, bytes));
    EXPECT_EQ(sensor->GetSampleCount(), 3);
    EXPECT_EQ(first.Values(), (QVector<double>{0x11, 0x22, 0x33}));
    EXPECT_EQ(first.Times(), (QVector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(second.Values(), (QVector<double>{0x01000001, 0x01000002, 0x01000003}));

    // Three samples have been counted, so this fourth record is stamped 3 * 0.5 s = 1.5 s.
    EXPECT_TRUE(Feed(*sensor, bytes.left(6)));
    EXPECT_EQ(first.Times().last(), 1.5) << "the next block goes on from the sample count";
}

TEST_F(SensorSamplingTest, SensorWithoutRawFieldsConvertsNothing)
{
    auto sensor = Sensor(QStringLiteral(
        "<Sensor ID=\"500\"><Measurement ID=\"1\" Type=\"Constant\" Value=\"1\"/></Sensor>"));
    StreamRecorder stream(*sensor->FindMeasurementById(1));
    // A Constant measurement reads no raw bytes, so there is no record to cut the block into. The
    // call returns false, raises nothing and leaves the sample count at 0.
    EXPECT_FALSE(Feed(*sensor, QByteArray(4, '\0')));
    EXPECT_TRUE(stream.runs.isEmpty());
    EXPECT_EQ(sensor->GetSampleCount(), 0);
}

TEST_F(SensorSamplingTest, DecimationKeepsItsPhaseAcrossBlocks)
{
    auto sensor = Sensor(
        QStringLiteral("<Sensor ID=\"500\" DefaultRate=\"2Hz\">"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"4\"/></Sensor>"));
    StreamRecorder stream(*sensor->FindMeasurementById(1));
    sensor->PrepareSampling();
    // One record in three is kept, counted across blocks. The first block keeps 1 and 4, and its
    // record 5 is the second of an open group. The next block's 1 completes that group, so 2 and 5
    // are kept there.
    sensor->SetDecimation(3);
    QByteArray block;
    // Each record is its number in one byte followed by three zero bytes: for 1 the text is
    // 01000000, which reads as 1 with the low byte first.
    for (int record = 1; record <= 5; ++record)
        block += QByteArray::fromHex("0" + QByteArray::number(record) + "000000");

    Feed(*sensor, block);
    EXPECT_EQ(stream.Values(), (QVector<double>{1, 4}));
    EXPECT_EQ(sensor->GetSampleCount(), 2);
    Feed(*sensor, block);
    EXPECT_EQ(stream.Values(), (QVector<double>{1, 4, 2, 5}));
    EXPECT_EQ(sensor->GetSampleCount(), 4);
    // Times follow the kept points, not the raw records: ten records were fed, but the four points
    // lie 0.5 s apart.
    EXPECT_EQ(stream.Times(), (QVector<double>{0.0, 0.5, 1.0, 1.5}));

    // The tenth record opened a group, so if the phase ran on, the next record would be dropped.
    // That it comes through shows that PrepareSampling resets the phase.
    sensor->PrepareSampling();
    Feed(*sensor, block.left(4));
    EXPECT_EQ(stream.Values().last(), 1.0) << "a new run starts a new group";
}

TEST_F(SensorSamplingTest, FirstSampleAtT1IsStampedOnePeriodIn)
{
    auto sensor = Sensor(TwoFieldSensor(500, QStringLiteral("FirstSampleAtT1=\"1\"")));
    StreamRecorder stream(*sensor->FindMeasurementById(1));
    sensor->SetTimeOffset(0.0);
    // Returns true for a sensor with FirstSampleAtT1 and moves its first point from 0 to one
    // period, 0.5 s. For the plain sensor below it returns false, and the first point is stamped
    // with the time offset itself.
    EXPECT_TRUE(sensor->PrepareSampling());
    Feed(*sensor, QByteArray(6, '\1'));
    EXPECT_EQ(stream.Times(), (QVector<double>{0.5}));

    auto plain = Sensor(TwoFieldSensor(500));
    EXPECT_FALSE(plain->PrepareSampling());
    plain->SetTimeOffset(0.125);
    StreamRecorder offset(*plain->FindMeasurementById(1));
    Feed(*plain, QByteArray(6, '\1'));
    EXPECT_EQ(offset.Times(), (QVector<double>{0.125}));
}

TEST_F(SensorSamplingTest, PeriodIsRefusedWhileSamplingUnlessTheOutputFlagIsSet)
{
    VarnicSensor* sensor = Attach(Sensor(TwoFieldSensor(500)));
    ASSERT_TRUE(sensor->IsConnected());
    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> changed(
        Root().SensorSamplePeriodChanged);
    ASSERT_EQ(Root().StartSampling(false), 0);
    ASSERT_TRUE(sensor->IsSampling());

    // 1 is the refusal and 0 is success. GetPeriod(true) gives the period in use and
    // GetPeriod(false) the one asked for, and a refused call must change neither.
    EXPECT_EQ(sensor->SetPeriod(0.1), 1);
    EXPECT_EQ(sensor->GetPeriod(true), 0.5);
    EXPECT_EQ(sensor->GetPeriod(false), 0.5);
    EXPECT_EQ(changed.Count(), 0);

    QList<bool> restarting;
    // Both hooks note whether the root reports a restart while it stops and starts the interface.
    // Two true entries mean that the period change wrapped exactly one stop and one start in the
    // restart state.
    interface->onStop = [&] { restarting << Root().TriggerState().IsRestartInProgress(); };
    interface->onStart = [&] { restarting << Root().TriggerState().IsRestartInProgress(); };
    Root().TriggerState().SetOutputFlag(true);
    EXPECT_EQ(sensor->SetPeriod(0.1), 0);
    EXPECT_EQ(sensor->GetPeriod(true), 0.1);
    EXPECT_EQ(interface->bursts.last(), true) << "the output flag asks for burst periods";
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(restarting, (QList<bool>{true, true})) << "one stop and one start";
    EXPECT_FALSE(Root().TriggerState().IsRestartInProgress());
    EXPECT_TRUE(Root().IsSampling());
    // The hooks hold a reference to the local list, so they are removed before the final stop and
    // before that list goes out of scope.
    interface->onStop = nullptr;
    interface->onStart = nullptr;
    Root().StopSampling(false, false);
}

TEST_F(SensorSamplingTest, InterfaceHasTheLastWordOnThePeriod)
{
    VarnicSensor* sensor = Attach(Sensor(TwoFieldSensor(500)));
    auto* linked = new VarnicSensor;
    interface->Channel(1)->SetSensor(linked);
    interface->linked = {linked};
    // Doubling makes the two readings differ: the request stays 0.1 and the period in use becomes
    // 0.2. The linked sensor gets the converted value in both readings, not the original request.
    interface->convert = [](VarnicSensor*, double period) { return period * 2; };
    EXPECT_EQ(sensor->SetPeriod(0.1), 0);
    EXPECT_EQ(sensor->GetPeriod(true), 0.2);
    EXPECT_EQ(sensor->GetPeriod(false), 0.1);
    EXPECT_EQ(linked->GetPeriod(true), 0.2) << "linked sensors share the period";
    EXPECT_EQ(linked->GetPeriod(false), 0.2);

    // A result of 0 cannot be used as a period, so the sensor takes the 0.5 s of its 2 Hz default
    // and not the requested 0.3.
    interface->convert = [](VarnicSensor*, double) { return 0.0; };
    sensor->SetPeriod(0.3);
    EXPECT_EQ(sensor->GetPeriod(true), 0.5) << "an impossible period falls back to the default";

    // Id 23008 keeps a period of 1 s. The call still returns 0 for success, but the requested 0.01
    // shows up in neither reading.
    auto fixed = Sensor(TwoFieldSensor(23008));
    EXPECT_EQ(fixed->SetPeriod(0.01), 0);
    EXPECT_EQ(fixed->GetPeriod(true), 1.0);
    EXPECT_EQ(fixed->GetPeriod(false), 1.0);

    // With no interface to convert it, the request is used as it stands.
    auto alone = Sensor(TwoFieldSensor(500));
    alone->SetPeriod(0.25);
    EXPECT_EQ(alone->GetPeriod(true), 0.25);
}

TEST_F(SensorSamplingTest, DigitalAdaptersTakeAFixedPeriodUnlessAPortAsksOtherwise)
{
    ScriptedAdapterPorts* ports = AdapterPorts();
    ASSERT_TRUE(ports);
    // The expected period depends on the adapter's id and its connection, while each row asks for
    // 0.2. Over a link, 266 and 2055 get 0.02 and 1128 gets 0.01. Without one, 266 gets 0.005 on
    // the tunnelled transport and 0.001 on the direct one.
    const struct {
        int id;
        bool overLink;
        int transport; // 0: no USB driver
        double period;
    } cases[] = {
        {266, true, 0, 0.02},
        {2055, true, 0, 0.02},
        {1128, true, 0, 0.01},
        {266, false, UsbDriver::TunnelledTransport, 0.005},
        {266, false, UsbDriver::DirectTransport, 0.001},
        {1129, false, 0, 0.001},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.id);
        auto* carrier = new SamplingInterface(nullptr);
        carrier->overLink = row.overLink;
        carrier->driver = row.transport ? NewDriver(row.transport) : nullptr;
        Root().AddInterface(carrier, {});
        VarnicSensor* adapter = carrier->PlaceSensor(0, row.id);
        // Must be set before SetPeriod, because the shared interface finds an adapter's ports
        // through this pointer, and it is the empty ports that keep the period fixed.
        ports->adapter = adapter;
        EXPECT_EQ(adapter->SetPeriod(0.2), 0);
        EXPECT_EQ(adapter->GetPeriod(true), row.period);
        EXPECT_EQ(adapter->GetPeriod(false), row.period);
    }

    // After the loop this is the adapter of the last row, 1129. Casting const away is allowed
    // because the object came from PlaceSensor as a non-const pointer.
    auto* adapter = const_cast<VarnicSensor*>(ports->adapter);
    VarnicSensor* probe = ports->PlaceSensor(2, 21131);
    ASSERT_EQ(ports->ChannelOfAdapter(adapter, 2)->GetSensor(), probe);
    // The same request as in the loop, where it gave this adapter 0.001.
    adapter->SetPeriod(0.2);
    EXPECT_EQ(adapter->GetPeriod(true), 0.2) << "a port's sensor lets the adapter follow";
}

TEST_F(SensorSamplingTest, LimitsOfThePeriod)
{
    auto sensor = Sensor(TwoFieldSensor(20302, QStringLiteral("MaxRate=\"10Hz\" MinRate=\"0s\"")));
    // MaxRate alone would give 1 / 10 Hz = 0.1 s, so the 1e-7 shows that id 20302 has a limit of
    // its own.
    EXPECT_EQ(sensor->GetMaxPeriod(false, false), 1e-7);
    EXPECT_EQ(sensor->GetMinPeriod(), 0.0);

    VarnicSensor* attached = Attach(
        Sensor(TwoFieldSensor(500, QStringLiteral("MaxRate=\"10Hz\" MaxBurstRate=\"100Hz\""))));
    // Adding 1 shows which results passed through the interface. With the first argument false the
    // burst limit 1 / 100 Hz = 0.01 comes back unconverted. With true, the 0.1 from MaxRate
    // becomes 1.1.
    interface->convert = [](VarnicSensor*, double period) { return period + 1; };
    EXPECT_EQ(attached->GetMaxPeriod(false, true), 0.01);
    EXPECT_EQ(attached->GetMaxPeriod(true, false), 1.1);
    // Without a MinRate the base is 1000000 s, to which the conversion adds its 1.
    EXPECT_EQ(attached->GetMinPeriod(), 1000001.0) << "no minimum rate asks for a long period";
}

TEST_F(SensorSamplingTest, ConnectionNeedsAPluggedChannel)
{
    // A sensor with this id counts as connected without any channel, until it is suspended. The
    // sensor with id 500 has no channel either and is not connected.
    auto timer = Sensor(TwoFieldSensor(VarnicSensor::UnattachedSensorId));
    EXPECT_TRUE(timer->IsConnected());
    auto other = Sensor(TwoFieldSensor(500));
    EXPECT_FALSE(other->IsConnected());
    timer->SetSuspended(true);
    EXPECT_FALSE(timer->IsConnected());

    VarnicSensor* attached = Attach(Sensor(TwoFieldSensor(500)));
    EXPECT_TRUE(attached->IsConnected());
    interface->Channel(0)->SetPlugState(false);
    EXPECT_FALSE(attached->IsConnected());
}

TEST_F(SensorSamplingTest, MaskSwitchesMeasurementsOnlyWhenItChanges)
{
    VarnicSensor* sensor =
        Attach(Sensor(QStringLiteral("<Sensor ID=\"500\">"
                                     "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                     "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                     "<Measurement ID=\"3\" Type=\"LinearConv\" Inputs=\"2\"/>"
                                     "<SupportedCmd ID=\"64\" Size=\"2\"/></Sensor>")));
    MeasurementRecorder enabled(Root().MeasurementEnabled);
    MeasurementRecorder disabled(Root().MeasurementDisabled);
    // Bit 0 belongs to measurement 1 and bit 1 to measurement 2. Measurement 3 is computed from
    // measurement 2 and follows it, so it is enabled here although bit 2 is clear.
    interface->mask = 3;
    sensor->RefreshMeasurementMask();
    EXPECT_EQ(enabled.Count(), 3);
    for (VarnicMeasurement* measurement : sensor->Measurements())
        EXPECT_TRUE(measurement->IsAvailable());

    sensor->ApplyMeasurementMask();
    EXPECT_EQ(enabled.Count() + disabled.Count(), 3) << "an unchanged mask raises nothing";

    // Clears bit 1, which disables measurement 2 and, through its input, measurement 3. The events
    // come in that order, the input before the measurement computed from it.
    interface->mask = 1;
    sensor->ApplyMeasurementMask();
    ASSERT_EQ(disabled.Count(), 2);
    EXPECT_EQ(disabled.Raises()[0].args.Measurement, sensor->FindMeasurementById(2));
    EXPECT_EQ(disabled.Raises()[1].args.Measurement, sensor->FindMeasurementById(3));
    EXPECT_FALSE(sensor->FindMeasurementById(3)->IsAvailable());
    EXPECT_TRUE(sensor->FindMeasurementById(1)->IsAvailable());
}

TEST_F(SensorSamplingTest, PlugStateEnablesEveryMeasurement)
{
    VarnicSensor* sensor = Attach(Sensor(TwoFieldSensor(500)));
    MeasurementRecorder enabled(Root().MeasurementEnabled);
    MeasurementRecorder disabled(Root().MeasurementDisabled);
    // Unplugging the only channel disconnects the sensor. UpdateMeasurementsEnabled then carries
    // this over to the two measurements, with one event for each.
    interface->Channel(0)->SetPlugState(false);
    sensor->UpdateMeasurementsEnabled();
    EXPECT_EQ(disabled.Count(), 2);
    EXPECT_FALSE(sensor->Measurements().first()->IsAvailable());
    interface->Channel(0)->SetPlugState(true);
    sensor->UpdateMeasurementsEnabled();
    EXPECT_EQ(enabled.Count(), 2);
}

TEST_F(SensorSamplingTest, ZeroTaresTheOffsetMeasurementsFromSingleReads)
{
    VarnicSensor* sensor = Attach(Sensor(QStringLiteral(
        "<Sensor ID=\"500\" SupportsTareCmd=\"1\">"
        "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"1\" OffsetZero=\"1\"/></Sensor>")));
    // Every single read delivers the value 7. The offset is added to a reading, so zeroing needs 7
    // + (-7) = 0, which is why -7 is expected below.
    interface->record = QByteArray(1, '\x07');
    VarnicMeasurement* measurement = sensor->Measurements().first();
    StreamRecorder stream(*measurement);

    EXPECT_TRUE(sensor->Zero());
    // The tare command is sent with the channel's id, not its index.
    EXPECT_EQ(interface->tared, (QList<int>{interface->Channel(0)->GetId()}));
    EXPECT_EQ(interface->singleReads, 2);
    EXPECT_TRUE(stream.runs.isEmpty()) << "single reads raise no data";
    EXPECT_EQ(sensor->GetSampleCount(), 0) << "the single reads do not count as samples";
    EXPECT_EQ(measurement->GetOffsetZero(), -7.0);
    EXPECT_EQ(measurement->GetCurrentValue(), 0.0);

    // Clearing the zero takes the offset away again, so the value returns from 0 to the raw 7.
    EXPECT_TRUE(sensor->ClearZero());
    EXPECT_EQ(measurement->GetCurrentValue(), 7.0);

    auto loose = Sensor(TwoFieldSensor(500));
    EXPECT_FALSE(loose->Zero()) << "no interface";
}
