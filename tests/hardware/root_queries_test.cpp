// The root's lists in their orders, its lookups, and the names and texts it keeps.
#include "tests/hardware/hardware_fixture.h"

using namespace HardwareTest;

class RootQueriesTest : public HardwareFixture {};

TEST_F(RootQueriesTest, UnconnectedSensorsComeFirstButAreNotDisplayed)
{
    ScriptedInterface* first = AddListed(4);
    ScriptedInterface* second = AddListed(16);
    VarnicSensor* onSecond = second->PlaceSensor(0, 300);
    VarnicSensor* adapter = first->PlaceSensor(1, 266);
    VarnicSensor* plain = first->PlaceSensor(0, 200);
    auto* loose = new VarnicSensor;
    loose->SetId(100);
    Root().AddUnconnectedSensor(loose);
    // Adding the same sensor a second time must leave one entry, which is why loose appears once
    // in each list below that holds unconnected sensors.
    Root().AddUnconnectedSensor(loose);
    auto* timer = new VarnicSensor;
    timer->SetId(101);
    timer->SetPhotogateTimer(true);
    Root().AddUnconnectedSensor(timer);
    // Disabling plain takes it out of GetActiveSensors; it keeps its place in the display order
    // and in the full lists.
    plain->SetEnabled(false);

    using List = QList<Kestrom::ISensor*>;
    // The placed sensors were created in the reverse of this order, so the check holds only if the
    // list goes by interface and then by channel index: plain on channel 0, adapter on channel 1,
    // then onSecond from the second interface.
    EXPECT_EQ(Root().GetAllSensors(), (List{loose, timer, plain, adapter, onSecond}));
    EXPECT_EQ(Root().GetSensorsInDisplayOrder(), (List{plain, adapter, onSecond}));
    EXPECT_EQ(Root().GetActiveSensors(), (List{adapter, onSecond}));
    EXPECT_EQ(Root().GetNonDigitalSensors(), (List{plain, onSecond}));
    EXPECT_EQ(Root().GetAllNonDigitalSensors(), (List{loose, timer, plain, onSecond}));
    // The filters differ by one step each: sensor 266 is missing from both non-digital lists, and
    // the photogate timer, which passes that filter, is dropped here as well.
    EXPECT_EQ(Root().GetAllPlainSensors(), (List{loose, plain, onSecond}));
    EXPECT_EQ(Root().GetUnconnectedSensors(), (List{loose, timer}));
    EXPECT_EQ(Root().GetSensorById(266), adapter);
    EXPECT_EQ(Root().FindSensorByUuid(onSecond->GetUuid()), onSecond);
    EXPECT_EQ(Root().FindSensorByUuid(QUuid()), nullptr);
    EXPECT_EQ(Root().GetChannelsOfSensor(adapter),
              QList<Kestrom::IInterfaceChannel*>{first->Channel(1)});
    EXPECT_EQ(Root().GetChannelsWithSensorId(300),
              QList<Kestrom::IInterfaceChannel*>{second->Channel(0)});
    EXPECT_FALSE(Root().HasDuplicateSensorId(300));
    // The second sensor with id 300 goes on the other interface, so the duplicate has to be found
    // across the whole root and not within one interface.
    first->PlaceSensor(2, 300);
    EXPECT_TRUE(Root().HasDuplicateSensorId(300));
}

TEST_F(RootQueriesTest, SpecialSensorIsFoundEvenInNoList)
{
    // Until a special sensor is set, its id finds nothing; the lookup does not create one.
    EXPECT_EQ(Root().GetSensorById(33002), nullptr);
    auto* special = new VarnicSensor;
    special->SetId(VarnicSensor::SpecialSensorId);
    Root().SetSpecialSensor(special);
    EXPECT_EQ(Root().GetSensorById(33002), special);
    EXPECT_EQ(Root().GetSensorById(4711), nullptr);
    // The id lookup has its own path to the special sensor, so code that walks GetAllSensors will
    // not meet it.
    EXPECT_TRUE(Root().GetAllSensors().isEmpty());
}

TEST_F(RootQueriesTest, MeasurementsFollowTheSensorOrderWithoutInternalOnes)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* attached = interface->PlaceSensor(0, 200);
    auto* a = new VarnicMeasurement;
    auto* hidden = new VarnicMeasurement;
    hidden->SetInternal(true);
    attached->AddMeasurement(a);
    attached->AddMeasurement(hidden);
    auto* loose = new VarnicSensor;
    auto* b = new VarnicMeasurement;
    loose->AddMeasurement(b);
    Root().AddUnconnectedSensor(loose);
    // Unconnected sensors lead the sensor order, so b comes before a although a was added first;
    // hidden is left out because it is marked internal.
    EXPECT_EQ(Root().GetAllMeasurements(), (QList<Kestrom::IMeasurement*>{b, a}));
}

TEST_F(RootQueriesTest, NoSensorTurnedOnHoldsForNoSensorsAndAllOff)
{
    EXPECT_TRUE(Root().NoSensorTurnedOn());
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* sensor = interface->PlaceSensor(0, 200);
    // A newly placed sensor counts as turned on, so one sensor is enough to make the answer false.
    EXPECT_FALSE(Root().NoSensorTurnedOn());
    sensor->SetUserTurnedOn(false);
    EXPECT_TRUE(Root().NoSensorTurnedOn());
}

TEST_F(RootQueriesTest, SeveralWirelessSensorsNeedTwoLinkedWirelessKinds)
{
    // Interfaces of the wireless kinds report a Bluetooth LE link.
    class Linked : public ScriptedInterface {
    public:
        explicit Linked(int kind) : ScriptedInterface(kind, nullptr, false) {}
        VarnicBLEDriver* GetSecondDriver() override
        {
            // A non-null second driver is what stands for a link here. The address is the
            // interface itself, with no VarnicBLEDriver behind it, so code reached from this test
            // must compare the pointer and not call through it.
            return reinterpret_cast<VarnicBLEDriver*>(this);
        }
    };
    Root().AddInterface(new Linked(1279), {});
    Root().AddInterface(new Linked(1024), {});
    // Two linked interfaces are not enough by themselves: the kind has to count too, and of 1279
    // and 1024 not both do. No sensor is placed in this test, so the answer rests on the
    // interfaces.
    EXPECT_FALSE(Root().HasSeveralWirelessSensors());
    Root().AddInterface(new ScriptedInterface(1030, nullptr, false), {});
    EXPECT_FALSE(Root().HasSeveralWirelessSensors()) << "no link";
    Root().AddInterface(new Linked(1278), {});
    EXPECT_TRUE(Root().HasSeveralWirelessSensors());
}

TEST_F(RootQueriesTest, FreeChannelsOfAType)
{
    ScriptedInterface* dalen = AddListed(13);
    ScriptedInterface* brevo = AddListed(9);
    EXPECT_EQ(Root().FindFreeChannelOfType(5), nullptr);
    // Kind 13's analog channels are an extra channel and channels 41-44; kind 9's first is free.
    EXPECT_EQ(Root().FindFreeChannelOfType(2), dalen->Channel(0));
    // A probe alone makes a channel taken, without any sensor on it. The search then passes to the
    // next interface in the list and returns kind 9's channel 0.
    dalen->Channel(0)->SetProbe(100);
    EXPECT_EQ(Root().FindFreeChannelOfType(2), brevo->Channel(0));
    brevo->PlaceSensor(0, 200);
    // Within one interface the search goes on to the next channel of the type: with channel 0
    // occupied by a sensor, channel 1 is returned.
    EXPECT_EQ(Root().FindFreeChannelOfType(2), brevo->Channel(1));
    EXPECT_EQ(Root().FindFreeChannelOfType(1), dalen->Channel(5));
    EXPECT_EQ(Root().FindFreeChannelOfType(0), brevo->Channel(4));
    EXPECT_EQ(Root().FindFreeDigitalAdapterChannel(), nullptr);
}

TEST_F(RootQueriesTest, OutputQueries)
{
    ScriptedInterface* interface = AddListed(9);
    VarnicOutput* output = interface->Channel(3)->GetOutput();
    // The output does exist on channel 3. The lookup by id asks the interface for its outputs and
    // finds none, while FindChannelOfOutput on the next line still reaches it.
    EXPECT_EQ(Root().FindOutputByUuid(output->GetUuid()), nullptr) << "the base lists no outputs";
    EXPECT_EQ(Root().FindChannelOfOutput(output), interface->Channel(3));
    EXPECT_FALSE(Root().HasActiveOutputOfType5());
    ScriptedInterface* other = AddListed(4);
    other->AddOutputChannel(other, 5);
    // AddOutputChannel appends, so last() is the channel just made with output type 5.
    other->Channels().last()->EnableOutput();
    EXPECT_TRUE(Root().HasActiveOutputOfType5());
}

TEST_F(RootQueriesTest, RememberedNames)
{
    const QString name = QStringLiteral("Run 1");
    EXPECT_FALSE(Root().IsNameRemembered(name));
    // The result tells whether the name was already there, not whether the call worked: false the
    // first time, true on the repeat.
    EXPECT_FALSE(Root().RememberName(name));
    EXPECT_TRUE(Root().RememberName(name));
    EXPECT_TRUE(Root().IsNameRemembered(name));
    EXPECT_TRUE(Root().ForgetName(name));
    // Names are held as a set and not counted: after two RememberName calls one ForgetName is
    // enough, and the second finds nothing.
    EXPECT_FALSE(Root().ForgetName(name));
    EXPECT_FALSE(Root().IsNameRemembered(name));
}

TEST_F(RootQueriesTest, ProcessWideValuesOutliveTheRoot)
{
    const QUuid uuid = QUuid::createUuid();
    Root().SetSessionUuid(uuid);
    Root().SetDirectUsbText(QStringLiteral("USB"));
    Root().SetProbeNamePattern(QStringLiteral("%1 gate"));
    // The root is destroyed and made anew, so the three values must be held outside the instance.
    // Each check calls Root() again, because a reference taken before this line would point to the
    // destroyed object.
    VarnicHardware::DestroyInstance();
    VarnicHardware::CreateInstance(true);
    EXPECT_EQ(Root().GetSessionUuid(), uuid);
    EXPECT_EQ(Root().GetDirectUsbText(), QStringLiteral("USB"));
    EXPECT_EQ(Root().GetProbeNamePattern(), QStringLiteral("%1 gate"));
    EXPECT_TRUE(Root().GetReservedList1().isEmpty());
    EXPECT_TRUE(Root().GetSensorValueUnion().isEmpty());
}

TEST_F(RootQueriesTest, LoggingCapableKindFollowsTheCurrentHardwareType)
{
    EXPECT_FALSE(Root().IsLoggingCapableKind());
    Root().CreateInterface(9, 0);
    EXPECT_FALSE(Root().IsLoggingCapableKind());
    // The interface of kind 9 was created earlier and gave false; creating kind 22 after it turns
    // the answer to true, so the earlier kind does not hold it back.
    Root().CreateInterface(22, 0);
    EXPECT_TRUE(Root().IsLoggingCapableKind());
    Root().CreateInterface(1029, 0);
    EXPECT_TRUE(Root().IsLoggingCapableKind());
}
