// The root's settings element beyond the interfaces: its empty form, forced creation of saved
// kinds, the custom timers' element, the devices and scanners a load lets go, and the adapters
// checked once loading is over.
#include "calculator/kernels/derivative_settings.h"
#include "hardware/root/varnic_digital_interface.h"
#include "tests/hardware/attachment_fixture.h"
#include "tests/hardware/fake_scanners.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>
#include <QTextStream>

using namespace HardwareTest;

namespace {

constexpr int kSettingsPortsKind = 22;

QDomElement NewHardwareElement(QDomDocument& document)
{
    QDomElement element = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(element);
    return element;
}

QDomElement ParseSettings(QDomDocument& document, const QString& text)
{
    EXPECT_TRUE(document.setContent(text)) << text.toStdString();
    return document.documentElement();
}

QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        names.append(child.tagName());
    return names;
}

} // namespace

class HardwareSettingsTest : public AttachmentFixture {
protected:
    QByteArray CatalogueText() const override
    {
        QByteArray text = AttachmentFixture::CatalogueText();
        text.replace("  </Sensors>", "    <Sensor ID=\"21000\" Tag=\"Timers\"/>\n  </Sensors>");
        return text;
    }

    void SetUp() override
    {
        AttachmentFixture::SetUp();
        ZInterfaceFactory::Instance().Register(kSettingsPortsKind, [this](int kind, int) {
            return new PortsInterface(kind, 4, VarnicInterfaceChannel::TypeQJDigital, &log);
        });
        InstallServices([this](ZHardwareServices& installed) {
            installed.scanners = &scanners;
            installed.usbSerialPorts = &serialPorts;
        });
    }

    FakeScanners scanners;
    FakeUsbSerialPorts serialPorts;
};

TEST_F(HardwareSettingsTest, AnEmptyRootSavesItsVersionDerivativeSettingsAndNoSensors)
{
    QDomDocument document;
    QDomElement hardware = NewHardwareElement(document);
    EXPECT_FALSE(Root().SaveSettings(hardware));

    EXPECT_EQ(hardware.attribute(QStringLiteral("Version")), QStringLiteral("1"));
    EXPECT_EQ(ChildNames(hardware), (QStringList{"KestromSettings", "UnconnectedSensor"}));
    EXPECT_FALSE(hardware.firstChildElement(QStringLiteral("UnconnectedSensor")).hasChildNodes());

    QDomDocument reference;
    QDomElement expected = reference.createElement(QStringLiteral("KestromSettings"));
    reference.appendChild(expected);
    ZDerivativeSettings().Save(expected);
    QString savedText;
    QTextStream saved(&savedText);
    saved << hardware.firstChildElement(QStringLiteral("KestromSettings"));
    QString expectedText;
    QTextStream wanted(&expectedText);
    wanted << expected;
    saved.flush();
    wanted.flush();
    EXPECT_EQ(savedText, expectedText) << "only what the derivative settings write";
}

TEST_F(HardwareSettingsTest, SavedKindsAreForcedAndTheTimersNeverReachTheFactory)
{
    Root().CreateInterface(13, 0);
    ASSERT_EQ(Root().CurrentHardwareType(), 13);
    QList<int> factoryCalls;
    for (int kind : {9, 15}) {
        auto previous = ZInterfaceFactory::Instance().Table().value(kind);
        ZInterfaceFactory::Instance().Register(kind, [&, previous](int created, int subtype) {
            factoryCalls.append(created);
            return previous ? previous(created, subtype) : nullptr;
        });
    }
    QDomDocument document;
    const QDomElement hardware = ParseSettings(
        document, QStringLiteral("<Hardware Version=\"1\">"
                                 "<Interface Type=\"9\"/>"
                                 "<Interface Type=\"15\"><Channel Index=\"0\"><Sensor ID=\"21000\">"
                                 "<Measurement Name=\"Lap\"><EventList/></Measurement>"
                                 "</Sensor></Channel></Interface>"
                                 "<Interface Type=\"77\"/>"
                                 "</Hardware>"));

    EXPECT_FALSE(Root().LoadSettings(hardware));

    EXPECT_EQ(factoryCalls, QList<int>{9}) << "kinds 15 and 77 create nothing through it";
    ASSERT_EQ(Root().Interfaces().size(), 1) << "the kind-13 interface went";
    EXPECT_EQ(Root().Interfaces().first()->GetKind(), 9);
    EXPECT_EQ(Root().Interfaces().first()->GetSubType(), 0);
    const QList<Kestrom::ICustomTimer*> timers =
        Root().GetVarnicDigitalInterface()->GetCustomTimers();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.first()->GetMeasurement()->GetName(), QStringLiteral("Lap"));
}

TEST_F(HardwareSettingsTest, TimersRoundTripAndASecondLoadKeepsOneSet)
{
    PortsInterface* ports = AddPorts(kSettingsPortsKind, 4);
    auto* timer = Root().GetVarnicDigitalInterface()->AddCustomTimer(QStringLiteral("Gate"));
    ASSERT_NE(timer, nullptr);
    ports->Channel(1)->AddFollower(timer);
    timer->AddTest(ports->Channel(1), 2);
    QDomDocument document;
    QDomElement hardware = NewHardwareElement(document);
    Root().SaveSettings(hardware);
    QDomElement last = hardware.lastChildElement(QStringLiteral("Interface"));
    EXPECT_EQ(last.attribute(QStringLiteral("Type")), QStringLiteral("15"));
    EXPECT_EQ(hardware.elementsByTagName(QStringLiteral("Interface")).size(), 2);

    for (int load = 0; load < 2; ++load) {
        Root().LoadSettings(hardware);
        ASSERT_EQ(Root().Interfaces().size(), 1) << "load " << load;
        VarnicDigitalInterface* digital = Root().GetVarnicDigitalInterface();
        const QList<Kestrom::ICustomTimer*> timers = digital->GetCustomTimers();
        ASSERT_EQ(timers.size(), 1) << "load " << load;
        Kestrom::IInterfaceChannel* channel = nullptr;
        int type = 0;
        ASSERT_TRUE(timers[0]->GetTest(0, channel, type));
        EXPECT_EQ(channel, Root().Interfaces().first()->GetChannels().at(1)) << "load " << load;
        EXPECT_EQ(type, 2);
        EXPECT_EQ(Root().GetAllSensors().count(digital->TimerSensor()), 1);
    }
}

TEST_F(HardwareSettingsTest, LoadingLetsEveryDeviceAndScannerHandlerGo)
{
    Root().OnDriverAdded(NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:s"), 256));
    ASSERT_EQ(Root().SerialPorts().size(), 1u);
    ISerialPort* port = Root().SerialPorts().front();
    QDomDocument document;
    Root().LoadSettings(ParseSettings(document, QStringLiteral("<Hardware/>")));
    EXPECT_TRUE(Root().SerialPorts().empty());
    EXPECT_EQ(serialPorts.destroyed, QList<ISerialPort*>{port});
    EXPECT_TRUE(CountingUsbManager::released.contains(nullptr));
    EXPECT_EQ(scanners.log.filter(QStringLiteral("DetachEventHandlers")).size(), 2);
}

TEST_F(HardwareSettingsTest, AnEmptyAdapterIsReportedAfterLoadingOrDroppedWhenQuiet)
{
    RegisterAdapterInterface();
    QDomDocument document;
    const QDomElement hardware = ParseSettings(
        document,
        QStringLiteral("<Hardware><UnconnectedSensor><Sensor ID=\"%1\"/><Sensor ID=\"%2\"/>"
                       "</UnconnectedSensor></Hardware>")
            .arg(Ids::SwitchAdapter)
            .arg(Ids::Unknown));
    for (bool quiet : {false, true}) {
        // A new document each time: a load keeps the unconnected sensors it finds.
        Root().ResetHardware();
        Root().SetQuietLoad(quiet);
        QStringList order;
        TestSupport::EventRecorder<Kestrom::IKestrom&> loaded(Root().SettingsLoaded);
        loaded.OnRaise([&](Kestrom::IKestrom&) { order.append(QStringLiteral("loaded")); });
        TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> unoccupied(
            Root().UnoccupiedAdapterAdded);
        unoccupied.OnRaise([&](Kestrom::IKestrom&, Kestrom::SensorEventArgs& args) {
            order.append(QStringLiteral("unoccupied %1").arg(args.Sensor->GetId()));
        });

        Root().LoadSettings(hardware);

        const QList<Kestrom::ISensor*> unconnected = Root().GetUnconnectedSensors();
        if (quiet) {
            EXPECT_EQ(order, QStringList{"loaded"});
            EXPECT_TRUE(unconnected.isEmpty()) << "removed instead";
        } else {
            EXPECT_EQ(
                order,
                (QStringList{"loaded", QStringLiteral("unoccupied %1").arg(Ids::SwitchAdapter)}));
            ASSERT_EQ(unconnected.size(), 1) << "an id without datasheet is skipped";
            EXPECT_EQ(unconnected.first()->GetId(), Ids::SwitchAdapter);
        }
        EXPECT_FALSE(Root().IsLoadingSettings());
    }
    Root().SetQuietLoad(false);
}
