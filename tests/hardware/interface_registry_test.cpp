// Interfaces entering and leaving the root by hand: creation and listing, finding by kind,
// subtype and connection name, removal and parking, the cart's accessory output, removed
// outputs and the shared digital adapter interface.
#include "tests/hardware/hardware_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

// A back-end that lists the outputs of its channels, as back-ends with outputs do.
class OutputInterface : public ScriptedInterface {
public:
    explicit OutputInterface(int kind) : ScriptedInterface(kind, nullptr) {}
    QList<Kestrom::IOutput*> GetOutputs() override
    {
        QList<Kestrom::IOutput*> outputs;
        for (VarnicInterfaceChannel* channel : Channels()) {
            if (channel->GetOutput())
                outputs.append(channel->GetOutput());
        }
        return outputs;
    }
};

} // namespace

class InterfaceRegistryTest : public HardwareFixture {};

TEST_F(InterfaceRegistryTest, CreatedInterfacesAreListedExceptTheSharedAdapterInterface)
{
    RegisterAdapterInterface();
    ZInterfaceFactory::Instance().Register(
        11, [](int kind, int) { return new ScriptedInterface(kind, nullptr); });
    QStringList events;
    RootEventLog watcher(Root(), events);

    VarnicInterface* shared = Root().CreateAndListInterface(1, 0, true);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, Root().GetPelmorDigitalInterface(false));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(Root().CurrentHardwareType(), 0);

    VarnicInterface* generator = Root().CreateAndListInterface(11, 0, true);
    EXPECT_EQ(events, QStringList{"InterfaceAdded 11"});
    EXPECT_EQ(Root().CurrentHardwareType(), 0);
    EXPECT_TRUE(Root().Interfaces().contains(generator));

    Root().CreateAndListInterface(7, 0, false);
    EXPECT_EQ(Root().CurrentHardwareType(), 7);
    EXPECT_EQ(Root().CreateAndListInterface(99, 0, true), nullptr);
}

TEST_F(InterfaceRegistryTest, FindingAnInterfaceByKindSubtypeAndName)
{
    ScriptedInterface* first = AddListed(7, 1);
    first->driver = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("WL:1"));
    ScriptedInterface* second = AddListed(7, 2);
    second->driver = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("WL:1"));
    ScriptedInterface* idle = AddListed(4, 5, false);

    // Same name, other subtype: the later one is remembered.
    EXPECT_EQ(Root().FindInterface(7, 3, QStringLiteral("WL:1")), second);
    // The matching subtype is taken at once.
    EXPECT_EQ(Root().FindInterface(7, 1, QStringLiteral("WL:1")), first);
    // A disconnected interface matches any name.
    EXPECT_EQ(Root().FindInterface(4, 5, QStringLiteral("anything")), idle);

    // An empty name makes a new interface; that one, still without a device, then matches a
    // name no connected interface has.
    const int before = Root().Interfaces().size();
    Kestrom::IInterface* made = Root().FindInterface(7, 1, QString());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, first);
    EXPECT_EQ(Root().Interfaces().size(), before + 1);
    EXPECT_EQ(Root().FindInterface(7, 1, QStringLiteral("WL:2")), made);
    EXPECT_EQ(Root().Interfaces().size(), before + 1);
}

TEST_F(InterfaceRegistryTest, RemovedInterfacesLeaveTheListAndParkOnlyWhenAsked)
{
    ScriptedInterface* kept = AddListed(4);
    ScriptedInterface* parked = AddListed(7);
    QStringList events;
    RootEventLog watcher(Root(), events);
    log.clear();

    Root().RemoveInterface(parked, true, true);
    EXPECT_EQ(events, QStringList{"InterfaceRemoved 7"});
    EXPECT_EQ(log, (QStringList{"SetDriver 7", "SetDriver 7"}));
    EXPECT_EQ(parked->driver, nullptr);
    EXPECT_EQ(Root().ParkedInterfaces(), QList<VarnicInterface*>{parked});
    EXPECT_EQ(Root().Interfaces(), QList<VarnicInterface*>{kept});

    // Not listed any more: a second removal does nothing.
    events.clear();
    Root().RemoveInterface(parked, true, true);
    EXPECT_TRUE(events.isEmpty());

    // Added again, it is no longer parked.
    Root().AddInterface(parked, {});
    EXPECT_TRUE(Root().ParkedInterfaces().isEmpty());
    EXPECT_FALSE(Root().UnparkInterface(parked));

    // Removed without disconnecting, it keeps its device and the caller owns it.
    ScriptedInterface* loose = AddListed(16);
    UsbDriver* device = loose->driver;
    Root().RemoveInterface(loose, false, true);
    EXPECT_EQ(loose->driver, device);
    EXPECT_EQ(Root().ParkedInterfaces().size(), 0);
    delete loose;
}

TEST_F(InterfaceRegistryTest, TheCartGetsItsNamedAccessoryOutput)
{
    auto* cart = new OutputInterface(VarnicHardware::CartKind);
    cart->driver = NewDriver();
    Root().AddInterface(cart, {});
    auto* other = new OutputInterface(1028);
    Root().AddInterface(other, {});
    EventRecorder<Kestrom::IOutput&, Kestrom::OutputChangedEventArgs&> attached(
        Root().OutputAttached);

    EXPECT_EQ(Root().SetBriskoAccessory(6, cart), nullptr);
    EXPECT_EQ(Root().SetBriskoAccessory(7, other), nullptr);
    EXPECT_EQ(Root().SetBriskoAccessory(7, nullptr), nullptr);
    EXPECT_EQ(cart->GetOutputs().size(), 0);
    EXPECT_EQ(attached.Count(), 0);

    Kestrom::IOutput* output = Root().SetBriskoAccessory(7, cart);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetKind(), 7);
    // The fixture's strings have no entry: the tag itself names the output.
    EXPECT_EQ(output->GetName(), QStringLiteral("BriskoAccessory"));
    ASSERT_EQ(attached.Count(), 1);
    EXPECT_EQ(attached.Last().sender, output);
    EXPECT_EQ(attached.Last().args.Interface, cart);
    EXPECT_TRUE(attached.Last().args.State);
    // A second call uses the output that is there.
    EXPECT_EQ(Root().SetBriskoAccessory(7, cart), output);
    EXPECT_EQ(cart->GetOutputs().size(), 1);
}

TEST_F(InterfaceRegistryTest, RemovedOutputsAreKeptOrDeletedOnce)
{
    auto* cart = new OutputInterface(VarnicHardware::CartKind);
    Root().AddInterface(cart, {});
    Kestrom::IOutput* output = Root().SetBriskoAccessory(7, cart);
    ASSERT_NE(output, nullptr);
    EventRecorder<Kestrom::IOutput&, Kestrom::OutputChangedEventArgs&> removed(
        Root().OutputRemoved);

    EXPECT_FALSE(Root().RemoveOutput(output, true));
    EXPECT_EQ(removed.Count(), 1);
    EXPECT_TRUE(cart->GetOutputs().isEmpty());
    EXPECT_FALSE(Root().RestoreOutput(output));
    ASSERT_EQ(cart->GetOutputs().size(), 1);
    EXPECT_EQ(cart->GetOutputs().first(), output);

    // Removed for good, it is deleted once (the sanitizer sees a second delete) and cannot
    // come back.
    EXPECT_FALSE(Root().RemoveOutput(output, false));
    EXPECT_TRUE(cart->GetOutputs().isEmpty());
    EXPECT_FALSE(Root().RestoreOutput(output));

    Kestrom::IOutput* again = Root().SetBriskoAccessory(7, cart);
    const QUuid uuid = again->GetUuid();
    Root().RemoveOutput(again, true);
    EXPECT_TRUE(Root().DiscardRemovedOutput(uuid));
    EXPECT_FALSE(Root().DiscardRemovedOutput(uuid));
}

TEST_F(InterfaceRegistryTest, AKeptOutputWhoseInterfaceWentCannotBeRestored)
{
    auto* cart = new OutputInterface(VarnicHardware::CartKind);
    Root().AddInterface(cart, {});
    Kestrom::IOutput* output = Root().SetBriskoAccessory(7, cart);
    ASSERT_NE(output, nullptr);
    const QUuid uuid = output->GetUuid();
    Root().RemoveOutput(output, true);
    AddListed(4);

    Root().RemoveInterface(cart, true, false);
    delete cart;
    // Its channel went with the interface: nothing to put the output back on or take it off.
    EXPECT_FALSE(Root().RestoreOutput(output));
    EXPECT_FALSE(Root().RemoveOutput(output, true));
    EXPECT_TRUE(Root().DiscardRemovedOutput(uuid));
}

TEST_F(InterfaceRegistryTest, ADigitalSensorOnAChannelIsHandedToTheAdapterRegistry)
{
    RegisterAdapterInterface();
    ScriptedInterface* interface = AddListed(4);
    interface->PlaceSensor(2, 266);
    EXPECT_FALSE(Root().AttachDigitalSensor(nullptr));
    EXPECT_FALSE(Root().AttachDigitalSensor(interface->Channel(1)));
    EXPECT_TRUE(Root().AttachDigitalSensor(interface->Channel(2)));
    auto* adapters =
        static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(false));
    EXPECT_EQ(adapters->calls, QStringList{"AddAdapter 266 2"});
    // The shared interface was made for it but not listed.
    EXPECT_FALSE(Root().Interfaces().contains(adapters));
}
