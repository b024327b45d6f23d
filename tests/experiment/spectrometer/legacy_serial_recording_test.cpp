// The legacy serial interfaces on the program's road: the USB-to-serial adapter arrives, the
// hardware root finds a Brevo or a Corvi behind it through the drivers' own detection (a Corvi
// from ROM takes the patch program and the RAM firmware of the firmware folder), and a voltage
// sensor chosen for the first analog input records the input's sine with nothing marking the
// input plugged by hand.
#include "backends/brevo_interface.h"
#include "backends/corvi_interface.h"
#include "backends/legacy_interfaces.h"
#include "backends/usb_serial_adapter_ports.h"
#include "foundation/settings.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/serial_probes.h"
#include "platform/devices/simulated_legacy_serial.h"
#include "tests/experiment/spectrometer/recording_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

using Platform::SimulatedCorvi;
using Platform::SimulatedSerialBrevo;
using Platform::SimulatedUsbSerialAdapter;

namespace {

constexpr int kLegacySerialVoltageSensorId = 230;

double LegacySerialSine(double seconds)
{
    return 2.5 * std::sin(2.0 * M_PI * 5.0 * seconds);
}

// An S-record file (24-bit addresses) of the bytes from the address on, 32 bytes a line.
QByteArray LegacySerialSRecords(quint32 address, const QByteArray& bytes)
{
    QByteArray text;
    const auto line = [&text](char type, const QByteArray& body) {
        QByteArray record(1, char(body.size() + 1));
        record += body;
        unsigned sum = 0;
        for (char byte : record)
            sum += quint8(byte);
        record.append(char(~sum));
        text += QByteArray("S") + type + record.toHex().toUpper() + "\r\n";
    };
    for (int offset = 0; offset < bytes.size(); offset += 32) {
        const quint32 at = address + quint32(offset);
        QByteArray body;
        body.append(char(at >> 16)).append(char(at >> 8)).append(char(at));
        line('2', body + bytes.mid(offset, 32));
    }
    QByteArray end;
    end.append(char(address >> 16)).append(char(address >> 8)).append(char(address));
    line('8', end);
    return text;
}

class LegacySerialRecording : public SpectrometerTest::RecordingRig {
protected:
    void SetUp() override
    {
        RecordingRig::SetUp();
        ZHardwareServices withPorts = HardwareServices();
        withPorts.usbSerialPorts = &adapterPorts;
        portServices = std::make_unique<ZHardwareServicesScope>(withPorts);
        probes = std::make_unique<ZSerialProbesScope>();
        RegisterLegacyInterfaces();
        StartControl();
        ASSERT_TRUE(resources.isValid());
        ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("Firmware")));
    }
    void TearDown() override
    {
        StopControl();
        if (!deviceId.isEmpty())
            host->Unplug(deviceId);
        RecordingRig::TearDown();
        probes.reset();
        portServices.reset();
    }

    void WriteFirmware(const QByteArray& image)
    {
        QFile file(resources.path() + QStringLiteral("/Firmware/CorviRam.S28"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(LegacySerialSRecords(SimulatedCorvi::LoadAddress, image));
    }

    // The interface the root made of the adapter's port, with the firmware folder of this test
    // in place while it looked; the voltage sensor chosen for the first input.
    VarnicInterface* Arrive(const std::shared_ptr<Platform::SimulatedSerialPeer>& peer)
    {
        const QString previous = GetCommonResourcePath();
        SetCommonResourcePath(resources.path());
        adapter = std::make_shared<SimulatedUsbSerialAdapter>(peer);
        deviceId = host->Plug(adapter);
        Root().IdleProcess();
        SetCommonResourcePath(previous);
        if (Root().Interfaces().size() != 1)
            return nullptr;
        VarnicInterface* interface = Root().Interfaces().first();
        sensor = interface->AddSensorToChannel(interface->Channels()[0], kLegacySerialVoltageSensorId,
                                               false);
        return interface;
    }

    // Records at 10 ms until the run holds the count, then stops.
    std::vector<RecordedPoint> Record(SimulatedBrevo& sampler, int count)
    {
        sampler.SetClock([this] { return nowUs.load(); });
        sampler.SetSignal(
            [](int input, double seconds) { return input == 0 ? LegacySerialSine(seconds) : 0.0; });
        VarnicMeasurement* potential = sensor->Measurements().first();
        settings->SetActiveSensor(QUuid(), false);
        settings->SetCommonSamplingRate(SamplingRate(0.01, 256));
        ZNumberedObjectID run;
        if (!control->StartRecording(run))
            return {};
        const bool filled = TestSupport::WaitUntil([&] {
            nowUs += 20000;
            Root().PollAllInterfaces();
            const ZDataSet* set = SetOfRun(potential, 1);
            return set && int(set->GetCount()) >= count;
        });
        control->StopCollection();
        EXPECT_TRUE(filled);
        EXPECT_FALSE(Root().IsSampling());
        return RecordedPoints(potential, 1);
    }

    static void ExpectSine(const std::vector<RecordedPoint>& points)
    {
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double t = 0.01 * double(k);
            EXPECT_NEAR(points[k].time, t, 1e-9) << k;
            // Within the half step of the instrument's 16-bit word.
            EXPECT_NEAR(points[k].value, LegacySerialSine(t), 0.5 / 3276.8 + 1e-9) << k;
        }
    }

    UsbSerialAdapterPorts adapterPorts;
    std::unique_ptr<ZHardwareServicesScope> portServices;
    std::unique_ptr<ZSerialProbesScope> probes;
    QTemporaryDir resources;
    std::shared_ptr<SimulatedUsbSerialAdapter> adapter;
    QString deviceId;
    VarnicSensor* sensor = nullptr;
    std::atomic<qint64> nowUs{1000000};
};

} // namespace

TEST_F(LegacySerialRecording, ABrevoBehindTheAdapterIsDetectedAndRecordsItsFirstInput)
{
    ASSERT_NE(settings, nullptr);
    auto brevo = std::make_shared<SimulatedSerialBrevo>();
    TestSupport::LogCapture log;
    VarnicInterface* interface = Arrive(brevo);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), BrevoInterface::Kind);
    EXPECT_TRUE(log.Has(QStringLiteral("Detected Brevo on serial port")));
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(interface->IsChannelPlugged(interface->Channels()[0]));

    const std::vector<RecordedPoint> points = Record(brevo->Instrument(), 50);
    ASSERT_GE(points.size(), 50u);
    ExpectSine(points);
    EXPECT_EQ(brevo->Instrument().LastConfiguration().inputs, QList<int>{0});
    EXPECT_FALSE(brevo->Instrument().IsSampling());
}

// The adapter is unplugged after a run and plugged in again: the Brevo comes back as the
// interface it was, with the voltage sensor the user chose still on its first input, the first
// run stays in the measurement it was recorded into, and the next run joins it there.
TEST_F(LegacySerialRecording, ARunOutlivesTheAdapterUnpluggedAndPluggedInAgain)
{
    ASSERT_NE(settings, nullptr);
    auto brevo = std::make_shared<SimulatedSerialBrevo>();
    VarnicInterface* interface = Arrive(brevo);
    ASSERT_NE(interface, nullptr);
    ASSERT_NE(sensor, nullptr);
    VarnicMeasurement* potential = sensor->Measurements().first();
    const QUuid measured = potential->GetUuid();
    const std::vector<RecordedPoint> first = Record(brevo->Instrument(), 50);
    ASSERT_GE(first.size(), 50u);

    host->Unplug(deviceId);
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    ASSERT_EQ(Root().Interfaces().first(), interface) << "the Brevo went with its adapter";
    EXPECT_FALSE(interface->IsConnected());
    ZData::ISensorMeasurement* kept = ZDataRepository::Instance()->FindSensorMeasurement(measured);
    ASSERT_NE(kept, nullptr) << "the run's measurement went with the adapter";

    adapter = std::make_shared<SimulatedUsbSerialAdapter>(brevo);
    deviceId = host->Plug(adapter);
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    EXPECT_EQ(Root().Interfaces().first(), interface);
    EXPECT_TRUE(interface->IsConnected());
    EXPECT_EQ(interface->Channels()[0]->GetSensor(), sensor) << "the user's sensor is kept";
    EXPECT_EQ(ZDataRepository::Instance()->FindSensorMeasurement(measured), kept);
    EXPECT_EQ(kept->GetHardwareMeasurement(), potential);

    brevo->Instrument().SetClock([this] { return nowUs.load(); });
    ZNumberedObjectID second;
    ASSERT_TRUE(control->StartRecording(second));
    const bool filled = TestSupport::WaitUntil([&] {
        nowUs += 20000;
        Root().PollAllInterfaces();
        const ZDataSet* set = SetOfRun(potential, 2);
        return set && set->GetCount() >= 50;
    });
    control->StopCollection();
    EXPECT_TRUE(filled);
    const std::vector<RecordedPoint> again = RecordedPoints(potential, 1);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(again[k].value, first[k].value) << k;
}

TEST_F(LegacySerialRecording, ACorviFromRomLoadsThePatchAndTheFoldersFirmwareThenRecords)
{
    ASSERT_NE(settings, nullptr);
    QByteArray image(600, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13 + 1);
    WriteFirmware(image);
    auto corvi = std::make_shared<SimulatedCorvi>();
    TestSupport::LogCapture log;
    VarnicInterface* interface = Arrive(corvi);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), CorviInterface::Kind);
    EXPECT_TRUE(log.Has(QStringLiteral("Corvi successfully connected.")));
    // The patch set the adapter's speed; the firmware ran from RAM as the folder gave it.
    EXPECT_EQ(corvi->RunningBaud(), 125000);
    EXPECT_EQ(corvi->Running(), SimulatedCorvi::Program::Ram);
    EXPECT_EQ(corvi->ExecutedFirmware(), image);
    ASSERT_NE(sensor, nullptr);

    const std::vector<RecordedPoint> points = Record(corvi->Sampler(), 50);
    ASSERT_GE(points.size(), 50u);
    ExpectSine(points);
}

TEST_F(LegacySerialRecording, ACorviAlreadyInRamConnectsAtTheAdaptersSpeedWithoutADownload)
{
    auto corvi = std::make_shared<SimulatedCorvi>(true, 125000);
    VarnicInterface* interface = Arrive(corvi);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), CorviInterface::Kind);
    EXPECT_TRUE(corvi->ExecutedFirmware().isEmpty());
}

TEST_F(LegacySerialRecording, ACorviThatCannotBeLoadedBecomesNoInterface)
{
    struct Case {
        const char* name;
        bool firmware;
        bool badEcho;
        QString logged;
    };
    const Case cases[] = {
        {"no firmware file", false, false, QStringLiteral("Failed to read Corvi firmware at ")},
        {"a wrong echo", true, true, QStringLiteral("Failed to download Corvi patch code")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(resources.path() + QStringLiteral("/Firmware/CorviRam.S28"));
        if (c.firmware)
            WriteFirmware(QByteArray(64, 'x'));
        auto corvi = std::make_shared<SimulatedCorvi>();
        corvi->SetBadEcho(c.badEcho);
        TestSupport::LogCapture log;
        EXPECT_EQ(Arrive(corvi), nullptr);
        bool found = false;
        for (const QString& text : log.Texts())
            found = found || text.contains(c.logged);
        EXPECT_TRUE(found) << log.Texts().join('|').toStdString();
        EXPECT_NE(corvi->Running(), SimulatedCorvi::Program::Ram);
        host->Unplug(deviceId);
        deviceId.clear();
        Root().IdleProcess();
    }
}
