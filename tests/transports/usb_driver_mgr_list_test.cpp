// The list of driver managers: which managers Init creates and in what order, and how each
// operation is forwarded to them.
#include "tests/support/scripted_usb.h"
#include "tests/transports/usb_events.h"
#include "transports/usb_driver_mgr_list.h"
#include "transports/varnic_usb_driver.h"

#include <QStringList>
#include <gtest/gtest.h>

using TestSupport::ScriptedIoControl;

namespace {

// A tunnelled device with a fixed product id and name. What it doesn't override keeps the base
// answers, so its vendor id is 0.
class FakeDriver : public UsbDriver {
public:
    FakeDriver(int productId, QString name) : m_productId(productId), m_name(std::move(name)) {}
    int ProductId() const override { return m_productId; }
    QString DeviceName() const override { return m_name; }
    int TransportKind() const override { return TunnelledTransport; }

private:
    int m_productId;
    QString m_name;
};

// A tunnelled manager stand-in: one driver, reported at its first enumeration; it writes
// what it is asked into a shared journal.
class FakeMgr : public UsbDriverMgr {
public:
    // Members are initialised in declaration order, and the driver's name is built from m_name
    // because the parameter has been moved from by then. m_name must stay declared before
    // m_driver. "ble" gives a driver called "ble-device".
    FakeMgr(QString name, int productId, std::shared_ptr<QStringList> journal)
        : m_name(std::move(name)), m_journal(std::move(journal)),
          m_driver(productId, m_name + QStringLiteral("-device"))
    {
    }
    // Destruction is journalled too, which lets a test see when and in what order the list drops
    // its managers.
    ~FakeMgr() override { m_journal->append(m_name + QStringLiteral(" destroyed")); }

    bool Enumerate(UsbDriverEventHandler* handler) override
    {
        m_journal->append(m_name + QStringLiteral(" enumerate"));
        if (!m_reported && handler)
            handler->OnDriverAdded(&m_driver);
        // Set even when there was no handler, so an enumeration without one uses up the single
        // report.
        m_reported = true;
        return true;
    }
    bool CloseDrivers(UsbDriverEventHandler*, UsbDriver*) override
    {
        m_journal->append(m_name + QStringLiteral(" close"));
        return true;
    }
    bool ReleaseDrivers(UsbDriverEventHandler*, UsbDriver*) override
    {
        m_journal->append(m_name + QStringLiteral(" release"));
        return true;
    }
    // Appends to the vector without clearing it; emptying old contents is left to the list that
    // calls this. A product id of -1 matches every driver.
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId) override
    {
        if (productId == -1 || productId == m_driver.ProductId())
            out.push_back(&m_driver);
        return true;
    }
    UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name) override
    {
        m_journal->append(m_name + QStringLiteral(" open ") + name);
        if (name != m_driver.DeviceName() && name != QStringLiteral("shared-name"))
            return nullptr;
        // A successful open is reported each time, whether or not an enumeration has already
        // reported the driver.
        if (handler)
            handler->OnDriverAdded(&m_driver);
        return &m_driver;
    }

private:
    QString m_name;
    std::shared_ptr<QStringList> m_journal;
    FakeDriver m_driver;
    bool m_reported = false;
};

class UsbDriverMgrListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factories are kept statically and capture this fixture, so they must be removed
        // again in TearDown. They are only called by Init, which is why a test can still replace
        // them beforehand.
        UsbDriverMgrList::RegisterWispletUsbDriverMgr(
            [this] { return std::make_unique<FakeMgr>(QStringLiteral("wisplet"), 11, journal); });
        UsbDriverMgrList::RegisterBleUsbDriverMgr(
            [this] { return std::make_unique<FakeMgr>(QStringLiteral("ble"), 32, journal); });
        // A device for each direct manager, so that their presence shows in what is reported.
        usbDevice = usb.Plug(0x0945, 0x0009);
        kernelDevice = objects.Add(VarnicUsbDriverMgr::DeviceObjectName(0));
    }

    void TearDown() override
    {
        // The list goes first, so its managers are destroyed while the scripted devices still
        // exist. The factories are then cleared because they point to a fixture about to
        // disappear.
        list.reset();
        UsbDriverMgrList::RegisterWispletUsbDriverMgr(nullptr);
        UsbDriverMgrList::RegisterBleUsbDriverMgr(nullptr);
    }

    // Scripts one descriptor read that yields the given product. Only the low byte of the id is
    // used and the high byte is fixed at 0, so ids must stay below 0x100.
    void ExpectKernelDevice(quint16 product)
    {
        ScriptedIoControl read;
        read.code = VarnicUsbDriver::GetDeviceDescriptorCode;
        read.outputLength = 18;
        // The 18 bytes are 8 fixed ones, the vendor 0x0945 as 45 09, the product as two bytes and
        // 6 more fixed ones. For 0x21 the product bytes are 21 00.
        read.reply = QByteArray::fromHex("1201000200000040 4509") + QByteArray(1, char(product)) +
                     QByteArray::fromHex("00 000101020001");
        kernelDevice->Expect(read);
    }

    // Takes the ids stored with the events, in arrival order, and makes no difference between
    // added and removed.
    QVector<int> ReportedProducts() const
    {
        QVector<int> products;
        for (const UsbEvent& event : handler.events)
            products.append(event.productId);
        return products;
    }

    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    TestSupport::ScriptedUsb usb;
    TestSupport::ScriptedDeviceObjects objects;
    std::shared_ptr<TestSupport::ScriptedUsbDevice> usbDevice;
    std::shared_ptr<TestSupport::ScriptedDeviceObject> kernelDevice;
    RecordingUsbHandler handler;
    std::unique_ptr<UsbDriverMgrList> list = std::make_unique<UsbDriverMgrList>();
};

} // namespace

TEST(UsbDriverMgrListInstance, IsOneListForTheProcess)
{
    EXPECT_EQ(&UsbDriverMgrList::Instance(), &UsbDriverMgrList::Instance());
}

TEST_F(UsbDriverMgrListTest, WirelessOnlyGivesExactlyTheTwoTunnelledManagers)
{
    EXPECT_TRUE(list->Init(true));
    EXPECT_TRUE(list->Enumerate(&handler));
    EXPECT_EQ(*journal, (QStringList{"wisplet enumerate", "ble enumerate"}));
    EXPECT_EQ(ReportedProducts(), (QVector<int>{11, 32}));
    // The two devices are present, so zero openings prove that no direct manager looked for them,
    // rather than that there was nothing to find.
    EXPECT_EQ(usb.OpenCount(usbDevice), 0);
    EXPECT_EQ(kernelDevice->TimesOpened(), 0);
}

TEST_F(UsbDriverMgrListTest, TheFourManagersReportAndListInTheirOrder)
{
    ExpectKernelDevice(0x21);
    EXPECT_TRUE(list->Init(false));
    list->Enumerate(&handler);
    // The order is that of the managers: 9 from the USB device, 0x21 from the kernel device, then
    // the two tunnels.
    EXPECT_EQ(ReportedProducts(), (QVector<int>{9, 0x21, 11, 32}));

    // Starts with two stale entries to show that the list empties the vector first: the result has
    // four entries, not six.
    std::vector<UsbDriver*> drivers{nullptr, nullptr};
    EXPECT_TRUE(list->ListDrivers(drivers, -1));
    ASSERT_EQ(drivers.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(drivers[std::size_t(i)], handler.events[i].driver);

    EXPECT_TRUE(list->ListDrivers(drivers, 32));
    EXPECT_EQ(drivers, std::vector<UsbDriver*>{handler.events[3].driver});
    EXPECT_TRUE(list->ListDrivers(drivers, 0x21));
    EXPECT_EQ(drivers, std::vector<UsbDriver*>{handler.events[1].driver});
    // A product nobody has is still a success, and it clears the result of the previous query.
    EXPECT_TRUE(list->ListDrivers(drivers, 5));
    EXPECT_TRUE(drivers.empty());
}

TEST_F(UsbDriverMgrListTest, ASecondInitDestroysTheManagersWithoutReporting)
{
    ExpectKernelDevice(0x21);
    list->Init(false);
    list->Enumerate(&handler);
    ASSERT_EQ(handler.events.size(), 4);
    // Drops the enumeration entries so that only the destruction remains to be compared.
    journal->clear();

    list->Init(true);
    EXPECT_EQ(handler.events.size(), 4);
    EXPECT_TRUE(handler.Removed().isEmpty());
    // The managers go in the reverse of their creation order. The handler hears nothing, so its
    // holder must not use the old driver pointers after a second Init.
    EXPECT_EQ(*journal, (QStringList{"ble destroyed", "wisplet destroyed"}));
    EXPECT_EQ(kernelDevice->OpenHandles(), 0);
    std::vector<UsbDriver*> drivers;
    list->ListDrivers(drivers, -1);
    EXPECT_EQ(drivers.size(), 2u); // the new tunnelled managers' own drivers
}

TEST_F(UsbDriverMgrListTest, OpenByNameStopsAtTheFirstManagerThatKnowsTheName)
{
    list->Init(true);
    EXPECT_EQ(list->OpenByName(&handler, QStringLiteral("nobody-knows")), nullptr);
    EXPECT_TRUE(handler.events.isEmpty());

    // The first manager doesn't know this name and returns null, which makes the list go on to the
    // second.
    UsbDriver* ble = list->OpenByName(&handler, QStringLiteral("ble-device"));
    ASSERT_TRUE(ble);
    EXPECT_EQ(ble->ProductId(), 32);

    journal->clear();
    UsbDriver* first = list->OpenByName(&handler, QStringLiteral("shared-name"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ProductId(), 11);
    // Both managers would accept this name, but the second has no entry: the search ends at the
    // first success.
    EXPECT_EQ(*journal, QStringList{"wisplet open shared-name"});
    // One event for each successful open; the failed search added none.
    EXPECT_EQ(handler.events.size(), 2);
}

TEST_F(UsbDriverMgrListTest, ClosingAndReleasingGoToEveryManagerInOrder)
{
    list->Init(true);
    EXPECT_TRUE(list->CloseDrivers(&handler, nullptr));
    // A null handler is passed on like any other argument and doesn't stop the forwarding.
    EXPECT_TRUE(list->ReleaseDrivers(nullptr, nullptr));
    EXPECT_EQ(*journal,
              (QStringList{"wisplet close", "ble close", "wisplet release", "ble release"}));
}

TEST_F(UsbDriverMgrListTest, WithoutRegisteredTunnelsOnlyTheDirectManagersExist)
{
    // Replaces the factories set by SetUp before Init could use them, so a wireless-only list has
    // no managers at all.
    UsbDriverMgrList::RegisterWispletUsbDriverMgr(nullptr);
    UsbDriverMgrList::RegisterBleUsbDriverMgr(nullptr);
    list->Init(true);
    list->Enumerate(&handler);
    EXPECT_TRUE(handler.events.isEmpty());

    ExpectKernelDevice(0x22);
    list->Init(false);
    list->Enumerate(&handler);
    EXPECT_EQ(ReportedProducts(), (QVector<int>{9, 0x22}));
    EXPECT_TRUE(journal->isEmpty());
}
