// The device record over a fake interface: versions by product, build dates and version text,
// the unique id's places, boot state and progress.
#include "tests/firmware/firmware_fixture.h"

#include "firmware/varnic_firmware_device.h"

namespace FirmwareTests {
namespace {

using TestSupport::FakeInterfaceDriver;

// Builds single firmware records over fake USB and Bluetooth LE drivers and checks what they
// report. The fixture's Record() binds the drivers, ReadVersions() asks them and fills Versions(),
// and Ids() reduces that list to firmware ids, in order, so that a product can be compared at
// once. The unique id tests write through a record, then compare it with the fake's raw words and
// the static reader. The progress test reads no versions and watches the manager's status events
// instead.
QList<int> Ids(const VarnicFirmwareDevice& record)
{
    QList<int> ids;
    for (const FirmwareVersionEntry& entry : record.Versions())
        ids.append(entry.firmwareId);
    return ids;
}

using FirmwareDeviceTest = FirmwareTest;

TEST_F(FirmwareDeviceTest, VersionsByProduct)
{
    // Version parts compare as numbers: 1.10 lists the logic entry 3 and 1.9 does not. Mode 'B'
    // alone does not mean boot: a datalogger at 1.2 in 'B' still reports false, while one at 2.0
    // reports true and lists 8 in place of 1.
    const struct {
        const char* name;
        int product;
        char mode;
        int major;
        int minor;
        int revision;
        QList<int> ids;
        bool boot;
    } cases[] = {
        {"datalogger 1.10 has its logic", 2, 'F', 1, 10, 1, {1, 3}, false},
        {"datalogger 1.9", 2, 'F', 1, 9, 1, {1}, false},
        {"datalogger 2.0 in boot", 2, 'B', 2, 0, 1, {8}, true},
        {"datalogger 1.x never boots", 2, 'B', 1, 2, 1, {1}, false},
        {"spectrometer", 32, 'B', 1, 0, 1, {26}, true},
        {"spectrometer revision 2", 32, 'F', 3, 1, 2, {29, 30}, false},
        {"link 1.x", 9, 'F', 1, 4, 1, {11}, false},
        {"link 2.x", 9, 'B', 2, 0, 1, {25}, true},
        {"old adapter", 256, 'F', 1, 0, 1, {0}, false},
        {"unknown product", 200, 'F', 1, 0, 1, {}, false},
    };
    for (const auto& c : cases) {
        FakeInterfaceDriver usb(c.product, c.mode, c.major, c.minor);
        usb.revision = c.revision;
        // Set for every row, also where no second entry is expected: datalogger 1.9 has a CPLD
        // version of 7 too and still lists only id 1.
        usb.cpldVersion = 7;
        usb.secondMajor = 4;
        usb.secondMinor = 2;
        auto record = Record(&usb);
        // Product 200 has to succeed here too: an unknown product is an empty list, not a failed
        // read.
        ASSERT_TRUE(record->ReadVersions()) << c.name;
        EXPECT_EQ(Ids(*record), c.ids) << c.name;
        EXPECT_EQ(record->BootMode(), c.boot) << c.name;
    }

    // The logic entry carries the CPLD version and no date; the bridge module its own status
    // and revision 1.
    FakeInterfaceDriver logger(2, 'F', 1, 10);
    logger.cpldVersion = 7;
    auto withLogic = Record(&logger);
    ASSERT_TRUE(withLogic->ReadVersions());
    // The CPLD number becomes the minor part under a major of 1, so 7 reads as 1.7; the logger's
    // own 1.10 stays out of this entry.
    EXPECT_EQ(withLogic->Versions()[1].deviceVersion, (FirmwareVersion4{1, 7, 0, 0}));
    EXPECT_TRUE(withLogic->Versions()[1].versionText.isEmpty());
    FakeInterfaceDriver spectrometer2(32, 'F', 3, 1);
    spectrometer2.revision = 2;
    spectrometer2.secondMajor = 4;
    spectrometer2.secondMinor = 2;
    auto revised = Record(&spectrometer2);
    ASSERT_TRUE(revised->ReadVersions());
    EXPECT_EQ(revised->Versions()[1].deviceVersion, (FirmwareVersion4{4, 2, 0, 0}));
    EXPECT_EQ(revised->Versions()[1].hardwareRevision, 1);
    EXPECT_EQ(revised->Versions()[0].hardwareRevision, 2);
}

TEST_F(FirmwareDeviceTest, BareControllerHandheldAndBluetoothSensors)
{
    FakeInterfaceDriver bare(0x2131, 'F', 0, 0);
    bare.vendorId = 0x0547;
    auto controller = Record(&bare);
    ASSERT_TRUE(controller->ReadVersions());
    EXPECT_EQ(Ids(*controller), (QList<int>{4, 6}));
    EXPECT_EQ(controller->Versions()[0].deviceVersion, (FirmwareVersion4{}));

    // The handheld in its firmware reads its three components.
    FakeInterfaceDriver handheld(6, 'G', 5, 1);
    // Each word holds the major part in its high 16 bits and the minor in the low ones: 0x00020003
    // is 2.3 and 0x00010009 is 1.9.
    handheld.components[0] = 0x00050001;
    handheld.components[1] = 0x00020003;
    handheld.components[2] = 0x00010009;
    auto kvt = Record(&handheld);
    ASSERT_TRUE(kvt->ReadVersions());
    ASSERT_EQ(Ids(*kvt), (QList<int>{14, 15, 16, 17}));
    EXPECT_EQ(kvt->Versions()[0].deviceVersion, (FirmwareVersion4{5, 1, 0, 0}));
    EXPECT_EQ(kvt->Versions()[1].deviceVersion, (FirmwareVersion4{2, 3, 0, 0}));
    EXPECT_EQ(kvt->Versions()[2].deviceVersion, (FirmwareVersion4{1, 9, 0, 0}));
    EXPECT_FALSE(kvt->Versions()[0].versionText.isEmpty());
    EXPECT_TRUE(kvt->Versions()[1].versionText.isEmpty());
    // Its file system does not answer here: no datasheets.
    EXPECT_EQ(kvt->Versions()[3].deviceVersion, (FirmwareVersion4{}));

    // A wireless sensor over Bluetooth LE alone, and one that does not answer.
    bleKinds[BleStandIn(0)] = 1029;
    bleVersions[BleStandIn(0)] = {1, 4};
    auto sensor = Record(nullptr, BleStandIn(0));
    ASSERT_TRUE(sensor->ReadVersions());
    EXPECT_EQ(Ids(*sensor), QList<int>{1029});
    EXPECT_EQ(sensor->Versions()[0].deviceVersion, (FirmwareVersion4{1, 4, 0, 0}));
    EXPECT_EQ(sensor->Versions()[0].imageFile, QStringLiteral("Rolvex.hex"));
    auto silent = Record(nullptr, BleStandIn(1));
    EXPECT_FALSE(silent->ReadVersions());

    // Over its USB bridge as well: the bridge entry follows, the boot state is the bridge's.
    FakeInterfaceDriver bridge(1029, 'B', 1, 0);
    auto both = Record(&bridge, BleStandIn(0));
    ASSERT_TRUE(both->ReadVersions());
    EXPECT_EQ(Ids(*both), (QList<int>{1029, 31}));
    EXPECT_TRUE(both->BootMode());

    FakeInterfaceDriver mute(32, 'F', 1, 0);
    mute.statusFails = true;
    EXPECT_FALSE(Record(&mute)->ReadVersions());
    EXPECT_FALSE(Record(nullptr)->ReadVersions());
}

TEST_F(FirmwareDeviceTest, EntriesTakeTheirRowsAndTheVersionTextShowsThem)
{
    // Must come before Record(), which builds the manager on its first use.
    WriteVersions("Spectrometer.cyacd 1.2\n");
    FakeInterfaceDriver usb(32, 'B', 1, 0);
    usb.buildText = "build 7 May 2 2024";
    auto record = Record(&usb);
    ASSERT_TRUE(record->ReadVersions());
    const FirmwareVersionEntry entry = record->Versions().first();
    EXPECT_EQ(entry.imageFile, QStringLiteral("Spectrometer.cyacd"));
    // The fixture's translate puts a key in angle brackets unless it is one of the two formats, so
    // this shows which key was looked up.
    EXPECT_EQ(entry.displayName, QStringLiteral("<SpectrometerFirmware>"));
    EXPECT_EQ(entry.requiredVersion, (FirmwareVersion4{1, 2, 0, 0}));
    EXPECT_EQ(entry.versionText, QStringLiteral("May 2 2024"));
    EXPECT_EQ(record->GetVersionText(),
              QStringLiteral("<SpectrometerFirmware> 1.0 (May 2 2024)\n<BootMode>"));

    // A text without a month leaves the date empty, and the version text then takes the format
    // without a date. Mode 'F' drops the boot mode line.
    usb.buildText = "no date here";
    usb.mode = 'F';
    ASSERT_TRUE(record->ReadVersions());
    ASSERT_TRUE(record->ReadBootState());
    EXPECT_EQ(record->GetVersionText(), QStringLiteral("<SpectrometerFirmware> 1.0"));
}

TEST_F(FirmwareDeviceTest, BuildDateStartsAtTheFirstMonthInCalendarOrder)
{
    // Months are tried from January on, not by their place in the text: in the first row Jan wins,
    // giving "Jan 2", although Dec stands earlier. A month's letters inside a longer word, as in
    // "Mayday", do not count.
    const struct {
        const char* text;
        const char* date;
    } cases[] = {{"F Dec 1 2020 Jan 2", "Jan 2"},
                 {"v1 Feb 29 2024", "Feb 29 2024"},
                 {"Mayday", ""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(VarnicFirmwareDevice::ExtractBuildDate(QLatin1String(c.text)),
                  QLatin1String(c.date))
            << c.text;
}

TEST_F(FirmwareDeviceTest, UniqueIdsGoWhereEachProductKeepsThem)
{
    // The fixture's clock stands at 5000, and a new id carries that time above its low byte: 5000
    // * 256 is 1280000, or 0x138800.
    const quint32 expectedId = quint32(5000 * 256);
    // Program storage: an erased word takes the new id, a zero word fails, a set word stays.
    const struct {
        quint32 held;
        bool ok;
        // Zero means that no fixed id is expected: the erased word gets a new one, which is only
        // checked for agreement between the storage, the record and the reader.
        quint32 id;
    } storage[] = {{0xFFFFFFFF, true, 0}, {0, false, 0}, {0x12345678, true, 0x12345678}};
    for (const auto& c : storage) {
        FakeInterfaceDriver usb(3, 'F', 1, 0);
        FakeInterfaceDriver::PutWord(usb.stored->storage, 0xFFFC, c.held);
        auto record = Record(&usb);
        ASSERT_TRUE(record->ReadVersions());
        EXPECT_EQ(record->WriteUniqueId(), c.ok) << c.held;
        if (!c.ok)
            continue;
        const quint32 id = FakeInterfaceDriver::Word(usb.stored->storage, 0xFFFC);
        EXPECT_EQ(record->UniqueId(), id);
        if (c.id != 0) {
            EXPECT_EQ(id, c.id);
        }
        EXPECT_EQ(VarnicFirmwareDevice::ReadUniqueId(&usb), id);
    }

    // The spectrometer of revision 1 takes the id by the service command and reads it back from
    // memory; revision 2 keeps it in memory; 1.x dataloggers only in 'F' or 'B'.
    FakeInterfaceDriver spectrometer(32, 'F', 1, 0);
    auto first = Record(&spectrometer);
    ASSERT_TRUE(first->ReadVersions());
    ASSERT_TRUE(first->WriteUniqueId());
    EXPECT_TRUE(spectrometer.actions.contains(QStringLiteral("unique id")));
    EXPECT_EQ(VarnicFirmwareDevice::ReadUniqueId(&spectrometer), first->UniqueId());
    EXPECT_EQ(first->UniqueId() & 0xFFFFFF00u, expectedId);

    FakeInterfaceDriver revised(32, 'F', 1, 0);
    revised.revision = 2;
    auto second = Record(&revised);
    ASSERT_TRUE(second->ReadVersions());
    ASSERT_TRUE(second->WriteUniqueId());
    EXPECT_EQ(FakeInterfaceDriver::Word(revised.stored->memory, 0x20005FF0), second->UniqueId());
    // Nothing here moves the clock between the two writes, so the time part alone could not keep
    // the ids apart.
    EXPECT_NE(second->UniqueId(), first->UniqueId());

    FakeInterfaceDriver logger(2, 'M', 1, 0);
    auto manufacturing = Record(&logger);
    ASSERT_TRUE(manufacturing->ReadVersions());
    EXPECT_FALSE(manufacturing->WriteUniqueId());
    EXPECT_EQ(VarnicFirmwareDevice::ReadUniqueId(&logger), 0u);

    FakeInterfaceDriver unknown(200, 'F', 1, 0);
    EXPECT_FALSE(Record(&unknown)->WriteUniqueId());
    // Zero is the reader's answer for no id, given for a null driver as for the logger in mode
    // 'M'.
    EXPECT_EQ(VarnicFirmwareDevice::ReadUniqueId(nullptr), 0u);
}

TEST_F(FirmwareDeviceTest, ProgressMapsIntoTheStepsRangeAndFinishEndsTheUpdate)
{
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    auto record = Record(&usb);
    // A step's percentages are scaled into this range: 50 gives 20 + 70 * 50 / 100 = 55, and 100
    // gives 90.
    record->SetProgressRange(20, 90);
    record->RaiseProgress(50);
    EXPECT_EQ(record->Progress(), 55);
    // Set between the two events, so only the second is answered with a cancel; the record keeps
    // that answer for CancelRequested().
    listener.cancel = true;
    record->RaiseProgress(100);
    EXPECT_EQ(listener.Percents(), (QList<int>{55, 90}));
    EXPECT_TRUE(record->CancelRequested());

    record->SetState(VarnicFirmwareDevice::Resumed);
    record->SetCurrentFirmware(26);
    record->Finish(true);
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Failed);
    EXPECT_TRUE(listener.statuses.last().done);
    EXPECT_TRUE(listener.statuses.last().failed);
    // The closing event reports the full 100, not the 90 that the range would give.
    EXPECT_EQ(listener.statuses.last().percent, 100);
    // The window's last label names the firmware, as every one before it.
    EXPECT_EQ(listener.statuses.last().firmwareName, QStringLiteral("<SpectrometerFirmware>"));
    EXPECT_EQ(listener.statuses.last().firmwareId, 26);
    // A record not under update keeps its state.
    record->SetState(VarnicFirmwareDevice::Declined);
    record->Finish(false);
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Declined);
}

} // namespace
} // namespace FirmwareTests
