// The Bluetooth module upgrade against a simulated iWRAP module behind the simulated TindraLink
// Air's UART relay: boot mode and the line's settings, BCSP link establishment, DFU preparation
// from each state the module may be in, the blocks of the download, the finishing waits and
// progress, the module back at the new version, and files refused before the module is touched.
#include "backends/pelmor_device.h"
#include "firmware/bluetooth_module_dfu.h"
#include "firmware/bluetooth_module_settings.h"
#include "platform/devices/simulated_classic_module.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/firmware/dfu_file.h"
#include "tests/support/firmware/simulated_device_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace ModuleDfuTests {

using Platform::SimulatedClassicModule;
using Platform::SimulatedPelmorInterface;
using DfuRequest = SimulatedClassicModule::DfuRequest;

constexpr quint8 kGetStatus = 3;
constexpr quint8 kDnload = 1;

class ModuleDfuTest : public ::testing::Test {
protected:
    ModuleDfuTest()
        : sim(std::make_shared<SimulatedPelmorInterface>(
              SimulatedPelmorInterface::Product::TindraLinkAir, false)),
          module(std::make_shared<SimulatedClassicModule>()), driver(sim)
    {
        sim->AttachClassicModule(module);
        device.SetDriver(&driver);
    }

    // The upgrade over the file's bytes; false when the file is refused.
    bool Open(const QByteArray& file)
    {
        EXPECT_TRUE(folder.Write(QStringLiteral("module.dfu"), file));
        dfu = std::make_unique<BluetoothModuleDfu>(&device);
        dfu->SetSleep([this](int ms) {
            sleeps.append(ms);
            clock.Advance(ms);
        });
        progress = std::make_unique<TestSupport::EventRecorder<int>>(*dfu);
        return dfu->OpenImage(folder.FilePath(QStringLiteral("module.dfu")));
    }

    QList<int> Progress() const
    {
        QList<int> values;
        for (const auto& raise : progress->Raises())
            values.append(raise.value);
        return values;
    }

    QList<DfuRequest> RequestsOf(quint8 request) const
    {
        QList<DfuRequest> found;
        for (const DfuRequest& r : module->DfuRequests()) {
            if (r.request == request && (r.requestType & 0x60) == 0x20)
                found.append(r);
        }
        return found;
    }

    // (request, value) of every DFU request, in order.
    QList<QPair<int, int>> Sequence() const
    {
        QList<QPair<int, int>> sequence;
        for (const DfuRequest& r : module->DfuRequests())
            sequence.append({r.requestType << 8 | r.request, r.value});
        return sequence;
    }

    // The interface requests that set the module's line, as "parity N", "mode N" and "uart"
    // with the bytes written, in order.
    QStringList LineRequests() const
    {
        QStringList lines;
        for (const auto& request : sim->Requests()) {
            if (request.request != 0xFB || request.in)
                continue;
            if (request.index == 0x2700)
                lines.append(QStringLiteral("parity %1").arg(request.value));
            else if (request.index == 0x2800)
                lines.append(QStringLiteral("mode %1").arg(request.value));
            else if (request.index == 0x1400 && request.data.startsWith("BOOT"))
                lines.append(QString::fromLatin1(request.data));
        }
        return lines;
    }

    int SleptMs() const { return std::accumulate(sleeps.begin(), sleeps.end(), 0); }

    // The upgrade's time-outs run on this clock; its waits move it.
    TestSupport::FakeClock clock;
    TestSupport::TempFolder folder;
    std::shared_ptr<SimulatedPelmorInterface> sim;
    std::shared_ptr<SimulatedClassicModule> module;
    TestSupport::SimulatedDeviceDriver driver;
    PelmorDevice device;
    std::unique_ptr<BluetoothModuleDfu> dfu;
    std::unique_ptr<TestSupport::EventRecorder<int>> progress;
    QList<int> sleeps;
};

TEST(ModuleDfuSuffix, CrcRegisterIsNotInvertedAtTheEnd)
{
    // The usual CRC-32 of "123456789" is 0xCBF43926; the suffix keeps the register before the
    // final inversion.
    EXPECT_EQ(BluetoothModuleDfu::SuffixCrc("123456789", 9), 0x340BC6D9u);
    EXPECT_TRUE(BluetoothModuleDfu::CheckSuffix(TestSupport::DfuSuffix(QByteArray())));
}

TEST_F(ModuleDfuTest, TwoFullBlocksAndAnEmptyOneBringTheModuleBackAtTheNewVersion)
{
    const QByteArray image = TestSupport::ModuleImage(2046, "5.1.0 build 1200");
    const QByteArray file = TestSupport::DfuSuffix(image);
    ASSERT_EQ(file.size(), 2062);
    ASSERT_TRUE(Open(file));
    EXPECT_EQ(dfu->ImageSize(), 2046);
    TestSupport::LogCapture log;
    ASSERT_TRUE(dfu->Run());
    EXPECT_EQ(dfu->CurrentState(), BluetoothModuleDfu::Complete);

    // In its application the module is detached and reset into its loader, then downloaded.
    const QList<QPair<int, int>> expected = {
        {0xA100 | kGetStatus, 0}, {0x2100, 5000},          {0xA100 | kGetStatus, 0},
        {0x4107, 0},              {0xA100 | kGetStatus, 0}, {0xA100 | kGetStatus, 0},
        {0x2100 | kDnload, 0},
        {0xA100 | kGetStatus, 0}, {0x2100 | kDnload, 1},    {0xA100 | kGetStatus, 0},
        {0x2100 | kDnload, 2},
    };
    EXPECT_EQ(Sequence(), expected);
    const QList<DfuRequest> blocks = RequestsOf(kDnload);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].dataSize, 1023);
    EXPECT_EQ(blocks[1].dataSize, 1023);
    EXPECT_EQ(blocks[2].dataSize, 0);
    EXPECT_EQ(blocks[2].length, 0);
    EXPECT_EQ(module->DownloadedImage(), image);
    EXPECT_EQ(module->CompletedUpgrades(), 1);
    EXPECT_FALSE(module->InBcsp());

    // Boot mode asked with parity off, BCSP at even parity with the interface off the line,
    // and at the end the line is the interface's again without parity.
    EXPECT_EQ(LineRequests(), (QStringList{QStringLiteral("parity 0"),
                                           QStringLiteral("BOOT 0001\r\n"),
                                           QStringLiteral("parity 2"), QStringLiteral("mode 0"),
                                           QStringLiteral("parity 0"), QStringLiteral("mode 1")}));

    QList<int> progressExpected = {0, 25};
    for (int i = 0; i < 60; ++i)
        progressExpected.append(50 + i / 2);
    for (int i = 0; i < 40; ++i)
        progressExpected.append(80 + i / 2);
    progressExpected.append(100);
    EXPECT_EQ(Progress(), progressExpected);
    EXPECT_EQ(sleeps.count(1000), 100);
    EXPECT_TRUE(log.Has(QStringLiteral("Link established, beginning download\r\n")));
    EXPECT_TRUE(log.Has(QStringLiteral("Download complete, storing...\r\n")));
    EXPECT_TRUE(log.Has(QStringLiteral("BT Upgrade Complete!\r\n")));

    // Asked in iWRAP, the module names the firmware it was given.
    BluetoothModuleSettings settings(&device);
    settings.SetSleep([](int) {});
    ASSERT_TRUE(settings.ReadInfo());
    EXPECT_EQ(settings.PackedVersion(), 5101200);
}

// A file of its suffix alone would send only the final empty block and claim new firmware: it
// is refused, and the module hears nothing.
TEST_F(ModuleDfuTest, ASuffixOnlyFileIsRefusedAndSendsNothing)
{
    EXPECT_FALSE(Open(TestSupport::DfuSuffix(QByteArray())));
    EXPECT_FALSE(dfu->Run());
    EXPECT_TRUE(RequestsOf(kDnload).isEmpty());
    EXPECT_TRUE(module->Commands().isEmpty());
    EXPECT_EQ(module->CompletedUpgrades(), 0);
}

TEST_F(ModuleDfuTest, PreparationFromTheStatesTheModuleMayBeIn)
{
    const struct {
        const char* name;
        bool startInLoader;
        int loaderState;
        QList<QPair<int, int>> start;
    } cases[] = {
        {"already idle in its loader: no detach", true, 2,
         {{0xA100 | kGetStatus, 0}, {0xA100 | kGetStatus, 0}, {0x2100 | kDnload, 0}}},
        {"in error: cleared and aborted first", true, 10,
         {{0xA100 | kGetStatus, 0},
          {0x2104, 0},
          {0x2106, 0},
          {0xA100 | kGetStatus, 0},
          {0xA100 | kGetStatus, 0},
          {0x2100 | kDnload, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module = std::make_shared<SimulatedClassicModule>();
        module->SetStartInDfuMode(c.startInLoader);
        module->SetLoaderState(c.loaderState);
        sim->AttachClassicModule(module);
        const QByteArray image = TestSupport::ModuleImage(1500, "5.0.2 build 901");
        ASSERT_TRUE(Open(TestSupport::DfuSuffix(image)));
        ASSERT_TRUE(dfu->Run());
        EXPECT_EQ(Sequence().mid(0, c.start.size()), c.start);
        EXPECT_TRUE(RequestsOf(0).isEmpty());
        EXPECT_EQ(module->DownloadedImage(), image);
        EXPECT_EQ(module->CompletedUpgrades(), 1);
    }
}

TEST_F(ModuleDfuTest, NoLinkWithinTenSecondsFailsInit)
{
    module->SetSilentInBoot(true);
    ASSERT_TRUE(Open(TestSupport::DfuSuffix(TestSupport::ModuleImage(100, "5.0.2"))));
    TestSupport::LogCapture log;
    EXPECT_FALSE(dfu->Run());
    EXPECT_TRUE(log.Has(QStringLiteral("Error!!!: Init failed\r\n")));
    EXPECT_GT(SleptMs(), 10000);
    EXPECT_LT(SleptMs(), 10100);
    EXPECT_TRUE(module->DfuRequests().isEmpty());
    EXPECT_EQ(dfu->CurrentState(), BluetoothModuleDfu::LinkEstablishment);
}

// Requests that hang until their own time-out count towards the upgrade's: ten seconds of the
// clock end the link wait, however few waits of the upgrade's own they hold.
TEST_F(ModuleDfuTest, TimeSpentInHangingRequestsCountsTowardsTheTimeOuts)
{
    class HangingDriver : public TestSupport::SimulatedDeviceDriver {
    public:
        HangingDriver(std::shared_ptr<Platform::SimulatedUsbDevice> device,
                      TestSupport::FakeClock& clock)
            : SimulatedDeviceDriver(std::move(device)), m_clock(clock)
        {
        }
        bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer,
                             int length, int* actual) override
        {
            m_clock.Advance(5000);
            ++requests;
            return SimulatedDeviceDriver::VendorRequestIn(request, value, index, buffer, length,
                                                          actual);
        }
        int requests = 0;

    private:
        TestSupport::FakeClock& m_clock;
    };
    module->SetSilentInBoot(true);
    HangingDriver hanging(sim, clock);
    device.SetDriver(&hanging);
    ASSERT_TRUE(Open(TestSupport::DfuSuffix(TestSupport::ModuleImage(100, "5.0.2"))));
    hanging.requests = 0;
    TestSupport::LogCapture log;
    const std::int64_t start = clock.NowMs();
    EXPECT_FALSE(dfu->Run());
    EXPECT_TRUE(log.Has(QStringLiteral("Error!!!: Init failed\r\n")));
    // Counted by its waits alone, the link wait would take a thousand such requests.
    EXPECT_LT(clock.NowMs() - start, 60000);
    EXPECT_LT(hanging.requests, 12);
}

// A module that refuses the image at the end stays in its loader and reports the error: the
// upgrade fails instead of claiming new firmware.
TEST_F(ModuleDfuTest, AModuleThatRefusesTheImageAtTheEndFailsTheUpgrade)
{
    module->SetStartInDfuMode(true);
    QByteArray image = TestSupport::ModuleImage(1500, "5.0.2 build 901");
    image.replace("WRAP THOR AI", "NO VERSION ON");
    ASSERT_TRUE(Open(TestSupport::DfuSuffix(image)));
    TestSupport::LogCapture log;
    EXPECT_FALSE(dfu->Run());
    EXPECT_TRUE(log.HasFragment(QStringLiteral("The module refused the new firmware")));
    EXPECT_EQ(module->CompletedUpgrades(), 0);
    EXPECT_NE(Progress().last(), 100);
}

TEST_F(ModuleDfuTest, ARepeatedAnswerIsAcknowledgedAgainButNotTakenForTheNextOne)
{
    // The answer to block 0 arrives again while the status after it is awaited: taken as the
    // status, it would carry no status bytes.
    module->SetStartInDfuMode(true);
    module->RepeatPreviousReplyAt(3);
    module->CorruptNextHeader();
    const QByteArray image = TestSupport::ModuleImage(3000, "5.0.2 build 901");
    ASSERT_TRUE(Open(TestSupport::DfuSuffix(image)));
    TestSupport::LogCapture log;
    ASSERT_TRUE(dfu->Run());
    EXPECT_EQ(module->DownloadedImage(), image);
    EXPECT_EQ(RequestsOf(kDnload).size(), 4);
    EXPECT_FALSE(log.HasFragment(QStringLiteral("Status failed")));
}

TEST_F(ModuleDfuTest, AStatusAnswerShorterThanItsCountIsNotTaken)
{
    module->ShortenNextStatusReply();
    ASSERT_TRUE(Open(TestSupport::DfuSuffix(TestSupport::ModuleImage(100, "5.0.2"))));
    TestSupport::LogCapture log;
    EXPECT_FALSE(dfu->Run());
    EXPECT_TRUE(log.Has(QStringLiteral("!!! Error: Packet response timeout\r\n")));
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Can't get status: ")));
    EXPECT_TRUE(RequestsOf(0).isEmpty());
}

TEST_F(ModuleDfuTest, BadFilesAreRefusedBeforeTheModuleIsTouched)
{
    const QByteArray good = TestSupport::DfuSuffix(TestSupport::ModuleImage(600, "5.0.2"));
    QByteArray badCrc = good;
    badCrc[100] = char(badCrc[100] ^ 0x20);
    QByteArray badSignature = good;
    badSignature[good.size() - 8] = 'X';
    QByteArray badLength = good;
    badLength[good.size() - 5] = 17;
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"image changed after the CRC was made", badCrc},
        {"no UFD signature", badSignature},
        {"suffix length not 16", badLength},
        {"shorter than a suffix", good.right(15)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Open(c.file));
        EXPECT_FALSE(dfu->Run());
    }
    // Names that are no file are not opened: a pipe would hold the open until something writes
    // to it, a link to /dev/zero would be read until memory runs out.
    const QString special[] = {TestSupport::MakePipe(folder, QStringLiteral("pipe.dfu")),
                               TestSupport::MakeEndlessLink(folder, QStringLiteral("zero.dfu"))};
    for (const QString& path : special) {
        SCOPED_TRACE(qPrintable(path));
        ASSERT_FALSE(path.isEmpty());
        BluetoothModuleDfu refusing(&device);
        EXPECT_FALSE(refusing.OpenImage(path));
        EXPECT_FALSE(refusing.Run());
    }
    for (const auto& request : sim->Requests())
        EXPECT_TRUE(request.in) << "index " << request.index;
    EXPECT_TRUE(module->Commands().isEmpty());
    EXPECT_TRUE(Open(good));
}

} // namespace ModuleDfuTests
