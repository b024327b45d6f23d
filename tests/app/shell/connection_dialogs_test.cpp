// The connection warning and the wireless spectrometer choice, offscreen through their QML over
// a hardware root whose Bluetooth scanners answer from the test: the warning closes by itself
// for a spectrometer only, the choice lists spectrometers with the remembered one first, Connect
// goes through an interface of the device's kind, and the scan runs while the choice exists.
#include "app/core/page_services.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/dialogs/qml_connection_dialogs.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/hardware/fake_scanners.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "transports/usb_driver_mgr_list.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QMainWindow>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace ShellTest;
using namespace TestSupport;

namespace {

// A spectrometer interface that records the devices it is asked to connect to.
class ChooserInterface : public VarnicInterface {
public:
    explicit ChooserInterface(int kind) { SetKind(kind); }
    bool ConnectToDevice(const QString& deviceName) override
    {
        connectedTo.append(deviceName);
        return connectAnswer;
    }
    QString GetConnectionName() override { return connectionName; }

    QStringList connectedTo;
    QString connectionName;
    bool connectAnswer = true;
};

DeviceDescription Found(const char* name, int kind)
{
    DeviceDescription device;
    device.name = QString::fromLatin1(name);
    device.kind = kind;
    return device;
}

class ConnectionDialogsTest : public ShellFixture {
protected:
    ConnectionDialogsTest()
    {
        languages.Select(QStringLiteral("enu"));
        window.setGeometry(0, 0, 1024, 700);
        window.show();
        for (int kind : {12, 20, 27, 5})
            ZInterfaceFactory::Instance().Register(kind, [this](int kind, int) {
                auto* interface = new ChooserInterface(kind);
                created.append(interface);
                return interface;
            });
        ZHardwareServices services = HardwareServices();
        services.usbManagers = &managers;
        services.scanners = &scanners;
        m_services = std::make_unique<ZHardwareServicesScope>(services);
        VarnicHardware::CreateInstance(false);
    }
    ~ConnectionDialogsTest() override
    {
        PageServices::SetController(nullptr);
        VarnicHardware::DestroyInstance();
        m_services.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    int Run(ZAppDialog& dialog, const std::function<void(ZAppDialog*)>& act,
            const std::function<bool(ZAppDialog*)>& ready = {})
    {
        std::unique_ptr<QObject> driver(WhenDialogOpen(act, ready));
        const int result = dialog.exec();
        driver.release();
        return result;
    }

    static QVariant FrameProperty(ZAppDialog& dialog, const char* name)
    {
        return FindItem(&dialog, QStringLiteral("zAppDialog"))->property(name);
    }

    // The device names the chooser shows, top to bottom.
    static QStringList ListedNames(ZAppDialog* dialog)
    {
        QList<QQuickItem*> rows;
        for (QObject* object : FindObjects(dialog, QStringLiteral("deviceName")))
            if (auto* item = qobject_cast<QQuickItem*>(object))
                rows.append(item);
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList names;
        for (QQuickItem* row : rows)
            names << row->property("text").toString();
        return names;
    }

    // Ready once the list holds that many rows, or after a while in any case, so that a list
    // that never fills fails its checks instead of waiting for ever.
    static std::function<bool(ZAppDialog*)> Lists(int count)
    {
        auto deadline = std::make_shared<QDeadlineTimer>(30000);
        return [count, deadline](ZAppDialog* dialog) {
            return ListedNames(dialog).size() >= count || deadline->hasExpired();
        };
    }

    // A controller that remembers the device of the experiment's first run.
    void RememberDevice(SpectrometerController& controller, const QString& name)
    {
        QDomDocument document;
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        QDomElement element = document.createElement(QStringLiteral("Controller"));
        element.setAttribute(QStringLiteral("RecordedSpecDevID"), 20);
        element.setAttribute(QStringLiteral("RecordedSpecDevName"), name);
        workspace.appendChild(element);
        controller.Load(workspace);
        ASSERT_EQ(controller.GetSavedDeviceName(), name);
        PageServices::SetController(&controller);
    }

    QQmlEngine engine;
    QMainWindow window;
    HardwareTest::FakeScanners scanners;
    UsbDriverMgrList managers;
    ZInterfaceFactoryScope factory;
    QList<ChooserInterface*> created;

private:
    std::unique_ptr<ZHardwareServicesScope> m_services;
};

TEST_F(ConnectionDialogsTest, TheWarningClosesByItselfForASpectrometerOnly)
{
    const struct {
        int kind;
        int result;
    } cases[] = {{12, 1}, {20, 1}, {27, 1}, {5, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        FakeInterface connected;
        connected.kind = c.kind;
        QmlDialogs::SpectrometerConnectionWarningBox warning(true, QStringLiteral("Not found"),
                                                            &engine, &window);
        ASSERT_TRUE(warning.IsInitialized());
        int closingWith = 0;
        const int result = Run(warning, [&](ZAppDialog* shown) {
            Kestrom::InterfaceEventArgs args(&connected);
            Root().InterfaceConnected.Raise(Root(), args);
            closingWith = FindItem(shown, QStringLiteral("zAppDialog"))->property("finalResult").toInt();
            // Anything else stays open until the user closes it.
            if (c.result == -1)
                PressEscape(shown);
        });
        EXPECT_EQ(closingWith, c.result == 1 ? 1 : -1);
        EXPECT_EQ(result, c.result);
    }
    // The warning is gone, and so is its subscription.
    FakeInterface late;
    late.kind = 20;
    Kestrom::InterfaceEventArgs args(&late);
    Root().InterfaceConnected.Raise(Root(), args);
}

TEST_F(ConnectionDialogsTest, NotFoundOffersTheWirelessChoiceAndALostConnectionDoesNot)
{
    QmlDialogs::SpectrometerConnectionWarningBox notFound(true, QStringLiteral("Not found"),
                                                         &engine, &window);
    EXPECT_EQ(FrameProperty(notFound, "title").toString(),
              StringText(STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND));
    EXPECT_EQ(FrameProperty(notFound, "message").toString(), QStringLiteral("Not found"));
    QString buttonText;
    EXPECT_EQ(Run(notFound,
                  [&](ZAppDialog* shown) {
                      QQuickItem* choose = FindItem(shown, QStringLiteral("chooseButton"));
                      buttonText = choose->property("text").toString();
                      ClickItem(shown, choose);
                  }),
              QmlDialogs::SpectrometerConnectionWarningBox::ChooseWirelessResult);
    EXPECT_EQ(buttonText, StringText(STR_DEVICE_ERROR_DIALOG_CHOOSE_BUTTON));

    QmlDialogs::SpectrometerConnectionWarningBox lost(false, QStringLiteral("Lost"), &engine,
                                                     &window);
    EXPECT_EQ(FrameProperty(lost, "title").toString(),
              StringText(STR_DEVICE_ERROR_DIALOG_TITLE_LOST));
    bool chooseVisible = true;
    EXPECT_EQ(Run(lost,
                  [&](ZAppDialog* shown) {
                      chooseVisible = FindItem(shown, QStringLiteral("chooseButton"))->isVisible();
                      ClickItem(shown, FindItem(shown, QStringLiteral("closeButton")));
                  }),
              -1);
    EXPECT_FALSE(chooseVisible);
}

// Alpha, Beta and Gamma found in that order, Beta remembered: Beta comes first and the others
// keep their order; other kinds of device never show. Each row connects its own device through
// a new interface of that device's kind, as none exists yet.
TEST_F(ConnectionDialogsTest, TheRememberedSpectrometerIsListedFirstAndEachRowConnectsItsDevice)
{
    scanners.dongle.devices = {Found("Alpha", 20), Found("Thermometer", 5), Found("Beta", 12),
                               Found("Gamma", 27)};
    SpectrometerController controller;
    RememberDevice(controller, QStringLiteral("Beta"));
    const struct {
        int row;
        const char* device;
        int kind;
    } cases[] = {{0, "Beta", 12}, {1, "Alpha", 20}, {2, "Gamma", 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        VarnicHardware::DestroyInstance();
        VarnicHardware::CreateInstance(false);
        created.clear();
        QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
        ASSERT_TRUE(chooser.IsInitialized());
        QStringList listed;
        bool connectEnabledAtFirst = true;
        const int result = Run(
            chooser,
            [&](ZAppDialog* shown) {
                listed = ListedNames(shown);
                QQuickItem* connect = FindItem(shown, QStringLiteral("connectButton"));
                connectEnabledAtFirst = connect->isEnabled();
                ClickItem(shown, FindItem(shown, QStringLiteral("deviceRow%1").arg(c.row)));
                ClickItem(shown, connect);
            },
            Lists(3));
        EXPECT_EQ(listed, (QStringList{"Beta", "Alpha", "Gamma"}));
        EXPECT_FALSE(connectEnabledAtFirst);
        EXPECT_EQ(result, SpectrometerConnectionWarningBoxData::ConnectionPassed);
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(created[0]->GetKind(), c.kind);
        EXPECT_EQ(created[0]->connectedTo, QStringList{QString::fromLatin1(c.device)});
    }
}

// The interface already connected to the device is used again; without one, any spectrometer
// interface; a refused connection answers ConnectionFailed.
TEST_F(ConnectionDialogsTest, ConnectUsesTheInterfaceOfThatDeviceElseAnySpectrometer)
{
    scanners.dongle.devices = {Found("Alpha", 20), Found("Beta", 20)};
    auto* other = static_cast<ChooserInterface*>(Root().CreateInterface(27, 0));
    auto* holder = static_cast<ChooserInterface*>(Root().CreateInterface(20, 0));
    holder->connectionName = QStringLiteral("Beta");
    const struct {
        int row;
        ChooserInterface* through;
        bool accepts;
        int result;
    } cases[] = {
        {1, holder, true, SpectrometerConnectionWarningBoxData::ConnectionPassed},
        {0, other, true, SpectrometerConnectionWarningBoxData::ConnectionPassed},
        {0, other, false, SpectrometerConnectionWarningBoxData::ConnectionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        other->connectedTo.clear();
        holder->connectedTo.clear();
        c.through->connectAnswer = c.accepts;
        QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
        const int result = Run(
            chooser,
            [&](ZAppDialog* shown) {
                ClickItem(shown, FindItem(shown, QStringLiteral("deviceRow%1").arg(c.row)));
                ClickItem(shown, FindItem(shown, QStringLiteral("connectButton")));
            },
            Lists(2));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(c.through->connectedTo.size(), 1);
        EXPECT_EQ(other->connectedTo.size() + holder->connectedTo.size(), 1);
    }
    EXPECT_EQ(created.size(), 2) << "no interface is made while one can be used";
}

TEST_F(ConnectionDialogsTest, TheScanRunsWhileTheChoiceExistsAndNewDevicesAppear)
{
    scanners.dongle.startAnswer = true;
    scanners.dongle.devices = {Found("Alpha", 20)};
    {
        QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
        EXPECT_TRUE(scanners.log.contains(QStringLiteral("dongle StartScan")));
        EXPECT_FALSE(scanners.log.filter(QStringLiteral("StopScan")).size());
        QStringList before;
        QStringList after;
        bool connectEnabled = false;
        bool deselected = false;
        const int result = Run(chooser, [&](ZAppDialog* shown) {
            before = ListedNames(shown);
            // The selection survives the refresh; clicking the chosen row again clears it.
            ClickItem(shown, FindItem(shown, QStringLiteral("deviceRow0")));
            scanners.dongle.devices.append(Found("Beta", 12));
            EXPECT_TRUE(WaitUntil([&] { return ListedNames(shown).size() == 2; }));
            after = ListedNames(shown);
            QQuickItem* connect = FindItem(shown, QStringLiteral("connectButton"));
            connectEnabled = connect->isEnabled();
            ClickItem(shown, FindItem(shown, QStringLiteral("deviceRow0")));
            deselected = !connect->isEnabled();
            PressEscape(shown);
        }, Lists(1));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(before, QStringList{"Alpha"});
        EXPECT_EQ(after, (QStringList{"Alpha", "Beta"}));
        EXPECT_TRUE(connectEnabled);
        EXPECT_TRUE(deselected);
        EXPECT_FALSE(scanners.log.filter(QStringLiteral("StopScan")).size());
    }
    EXPECT_TRUE(scanners.log.filter(QStringLiteral("StopScan")).size());
    EXPECT_TRUE(created.isEmpty());
}

// A choice that stays empty because the Bluetooth LE bridge cannot serve this copy of the
// program says why; one that only waits for devices, or lists some, says nothing.
TEST_F(ConnectionDialogsTest, AnEmptyChoiceSaysWhyNothingCanComeIntoIt)
{
    const struct {
        BleBridgeState state;
        bool listsOne;
        int reason; // 0: nothing said
    } cases[] = {
        {BleBridgeState::Serving, false, 0},
        {BleBridgeState::HeldByAnotherCopy, false, STR_BLE_IN_USE_BY_ANOTHER_COPY_MESSAGE},
        {BleBridgeState::NotRunning, false, STR_BLE_BRIDGE_NOT_RUNNING_MESSAGE},
        {BleBridgeState::NotRunning, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.listsOne);
        scanners.bridgeState = c.state;
        scanners.bridge.devices.clear();
        if (c.listsOne)
            scanners.bridge.devices = {Found("Alpha", 20)};
        QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
        QString said;
        bool shown = false;
        Run(chooser, [&](ZAppDialog* dialog) {
            if (QQuickItem* reason = FindItem(dialog, QStringLiteral("noDevicesText"))) {
                said = reason->property("text").toString();
                shown = reason->isVisible();
            } else {
                ADD_FAILURE() << "the choice has no place to say why it is empty";
            }
            PressEscape(dialog);
        }, Lists(c.listsOne ? 1 : 0));
        EXPECT_EQ(said, c.reason ? StringText(c.reason) : QString());
        EXPECT_EQ(shown, c.reason != 0);
    }
}

// From the keyboard: Return takes the warning's "Choose Wireless Interface" where it offers one
// and closes the lost-connection form; in the choice the arrow keys pick a device in the list,
// which has the focus first, and Return connects it.
TEST_F(ConnectionDialogsTest, TheKeyboardAnswersTheWarningAndTheChoice)
{
    const auto pressReturn = [](QString* focused) {
        return [focused](ZAppDialog* shown) {
            *focused = FocusedItemName(shown);
            ClosingWatch watch(shown);
            PressKey(shown, Qt::Key_Return);
            if (!watch.HasClosed())
                emit shown->ForceClose(-1000);
        };
    };
    QString focused;
    QmlDialogs::SpectrometerConnectionWarningBox notFound(true, QStringLiteral("Not found"),
                                                         &engine, &window);
    EXPECT_EQ(Run(notFound, pressReturn(&focused)),
              QmlDialogs::SpectrometerConnectionWarningBox::ChooseWirelessResult);
    EXPECT_EQ(focused, QStringLiteral("chooseButton"));
    QmlDialogs::SpectrometerConnectionWarningBox lost(false, QStringLiteral("Lost"), &engine,
                                                     &window);
    EXPECT_EQ(Run(lost, pressReturn(&focused)), -1);
    EXPECT_EQ(focused, QStringLiteral("closeButton"));

    scanners.dongle.startAnswer = true;
    scanners.dongle.devices = {Found("Alpha", 20), Found("Beta", 20)};
    QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
    QString first;
    bool returnWithoutChoice = true;
    bool listMarked = false;
    QString chosenFocus;
    const int result = Run(chooser, [&](ZAppDialog* shown) {
        first = FocusedItemName(shown);
        QQuickItem* mark = FindItem(shown, QStringLiteral("deviceListFocusMark"));
        listMarked = mark && mark->isVisible();
        // Nothing chosen yet: Return connects nothing.
        {
            ClosingWatch watch(shown);
            PressKey(shown, Qt::Key_Return);
            returnWithoutChoice = watch.HasClosed();
        }
        PressKey(shown, Qt::Key_Down);
        PressKey(shown, Qt::Key_Down);
        chosenFocus = FocusedItemName(shown);
        ClosingWatch watch(shown);
        PressKey(shown, Qt::Key_Return);
        if (!watch.HasClosed())
            emit shown->ForceClose(-1000);
    }, Lists(2));
    EXPECT_EQ(first, QStringLiteral("deviceList"));
    EXPECT_TRUE(listMarked);
    EXPECT_FALSE(returnWithoutChoice);
    // The second row is current and has the focus.
    EXPECT_EQ(chosenFocus, QStringLiteral("deviceRow1"));
    EXPECT_EQ(result, SpectrometerConnectionWarningBoxData::ConnectionPassed);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0]->connectedTo, QStringList{"Beta"});
}

// After the Bluetooth LE bridge ended, the choice's scan starts it again: the choice then waits
// for the devices and fills itself, and never tells the user that the helper program is not
// running and to close the window and choose again.
TEST_F(ConnectionDialogsTest, AChoiceThatStartsTheEndedBridgeAgainWaitsForItsDevices)
{
    scanners.bridgeState = BleBridgeState::NotRunning;
    scanners.bridge.onStartScan = [this] { scanners.bridgeState = BleBridgeState::Serving; };
    QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
    QQuickItem* reason = FindItem(&chooser, QStringLiteral("noDevicesText"));
    ASSERT_NE(reason, nullptr);
    QStringList said{reason->property("text").toString()};
    QObject::connect(reason, &QQuickItem::visibleChanged, reason, [&said, reason] {
        said << reason->property("text").toString();
    });
    QStringList listed;
    const int result = Run(chooser, [&](ZAppDialog* shown) {
        said << reason->property("text").toString();
        // The bridge reports the spectrometer in range a moment later.
        scanners.bridge.devices = {Found("Spectrometer VS-0001", 20)};
        EXPECT_TRUE(WaitUntil([&] { return ListedNames(shown).size() == 1; }));
        listed = ListedNames(shown);
        PressEscape(shown);
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(scanners.log.contains(QStringLiteral("bridge StartScan")));
    EXPECT_FALSE(said.contains(StringText(STR_BLE_BRIDGE_NOT_RUNNING_MESSAGE))) << said.join('|').toStdString();
    EXPECT_EQ(listed, QStringList{"Spectrometer VS-0001"});
}

TEST_F(ConnectionDialogsTest, TheChooserTextsComeFromTheStringTable)
{
    QmlDialogs::SpectrometerChooseWirelessDeviceDialog chooser(&engine, &window);
    EXPECT_EQ(FrameProperty(chooser, "title").toString(),
              StringText(STR_DEVICE_CHOOSER_DIALOG_TITLE));
    QString header;
    QString connect;
    Run(chooser, [&](ZAppDialog* shown) {
        header = FindItem(shown, QStringLiteral("deviceColumnHeader"))->property("text").toString();
        connect = FindItem(shown, QStringLiteral("connectButton"))->property("text").toString();
        PressEscape(shown);
    });
    EXPECT_EQ(header, StringText(STR_DEVICE_CHOOSER_DIALOG_LIST_HEADER));
    EXPECT_EQ(connect, StringText(STR_DEVICE_CHOOSER_DIALOG_CONNECT_BUTTON));

    SpectrometerConnectionWarningBoxData data;
    EXPECT_EQ(data.GetDevicePortName(0), QString()) << "nothing listed yet";
    EXPECT_FALSE(data.ConnectToWisplet(0));
    EXPECT_FALSE(data.ConnectToWisplet(-1));
    EXPECT_EQ(data.GetNoDevicesString(), QString());
}

} // namespace
