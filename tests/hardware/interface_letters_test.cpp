// Letters that tell interfaces apart, the carts' colour qualifiers and their colours.
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;

namespace {

QStringList Names(const QList<VarnicInterface*>& interfaces)
{
    QStringList names;
    for (VarnicInterface* interface : interfaces)
        names << interface->GetDisplayName();
    return names;
}

} // namespace

class InterfaceLettersTest : public HardwareFixture {};

TEST_F(InterfaceLettersTest, OneInterfaceHasNoLetterTwoAreAAndB)
{
    ScriptedInterface* first = AddListed(7);
    first->SetName(QStringLiteral("stale"));
    Root().AssignInterfaceLetters();
    EXPECT_EQ(first->GetDisplayName(), QString());
    ScriptedInterface* second = AddListed(16);
    EXPECT_EQ(Names({first, second}), (QStringList{"A", "B"}));
    Root().RemoveInterface(first, false, false);
    EXPECT_EQ(second->GetDisplayName(), QString());
    delete first;
}

TEST_F(InterfaceLettersTest, LettersContinueWithADoubleLetter)
{
    QList<VarnicInterface*> interfaces;
    for (int i = 0; i < 28; ++i)
        interfaces << AddListed(4);
    const QStringList names = Names(interfaces);
    EXPECT_EQ(names.first(), QStringLiteral("A"));
    EXPECT_EQ(names[25], QStringLiteral("Z"));
    EXPECT_EQ(names[26], QStringLiteral("AA"));
    EXPECT_EQ(names[27], QStringLiteral("AB"));
}

TEST_F(InterfaceLettersTest, ExcludedKindsNeitherGetLettersNorCount)
{
    ScriptedInterface* lettered = AddListed(7);
    lettered->SetName(QStringLiteral("kept?"));
    QList<VarnicInterface*> excluded;
    for (int kind : {23, 12, 11, 1, 2, 14, 15, 0}) {
        auto* interface = new ScriptedInterface(kind, nullptr, false);
        interface->SetName(QStringLiteral("untouched"));
        Root().AddInterface(interface, {});
        excluded << interface;
    }
    EXPECT_EQ(lettered->GetDisplayName(), QString());
    for (VarnicInterface* interface : excluded)
        EXPECT_EQ(interface->GetDisplayName(), QStringLiteral("untouched"));
}

TEST_F(InterfaceLettersTest, CartsCountTowardsLettersAndGetQualifiers)
{
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> moved(
        Root().SensorLocationChanged);
    ScriptedInterface* interface = AddListed(7);
    VarnicSensor* sensor = interface->PlaceSensor(0, 100);
    ScriptedInterface* cart = AddListed(1029, 1);
    EXPECT_EQ(interface->GetDisplayName(), QStringLiteral("A"));
    EXPECT_EQ(cart->GetDisplayName(), QStringLiteral("Red"));
    ASSERT_GE(moved.Count(), 1);
    EXPECT_EQ(moved.Raises().front().args.Sensor, sensor);

    ScriptedInterface* secondRed = AddListed(1029, 1);
    ScriptedInterface* thirdRed = AddListed(1029, 1);
    EXPECT_EQ(Names({cart, secondRed, thirdRed}), (QStringList{"Red 1", "Red 2", "Red 3"}));
    ScriptedInterface* unpainted = AddListed(1029, 0);
    EXPECT_EQ(unpainted->GetDisplayName(), QStringLiteral("Blue"));
}

TEST_F(InterfaceLettersTest, FirstCartOfTheOtherColourPaintsBothColours)
{
    ScriptedInterface* red1 = AddListed(1029, 1);
    ScriptedInterface* red2 = AddListed(1029, 1);
    ScriptedInterface* unpainted = AddListed(1029, 0);
    quint32 colour = 0;
    EXPECT_FALSE(red1->GetPreferredColor(colour)) << "one colour only: nothing painted";

    ScriptedInterface* blue1 = AddListed(1029, 2);
    Root().AssignCartColours(blue1);
    for (ScriptedInterface* red : {red1, red2}) {
        ASSERT_TRUE(red->GetPreferredColor(colour));
        EXPECT_EQ(colour, 0xFFFF0000u);
    }
    ASSERT_TRUE(blue1->GetPreferredColor(colour));
    EXPECT_EQ(colour, 0xFF0000FFu);

    red1->SetPreferredColor(0x12345678u);
    ScriptedInterface* blue2 = AddListed(1029, 2);
    Root().AssignCartColours(blue2);
    ASSERT_TRUE(blue2->GetPreferredColor(colour));
    EXPECT_EQ(colour, 0xFF0000FFu);
    red1->GetPreferredColor(colour);
    EXPECT_EQ(colour, 0x12345678u) << "the second blue cart repaints nothing else";
    EXPECT_FALSE(unpainted->GetPreferredColor(colour));
    EXPECT_FALSE(Root().AssignCartColours(red1));
}

TEST_F(InterfaceLettersTest, CreatingACartNamesAndPaintsIt)
{
    ScriptedInterface* red = AddListed(1029, 1);
    auto* created = static_cast<VarnicInterface*>(Root().CreateInterface(1029, 2));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetSubType(), 2) << "wireless kinds receive their subtype";
    EXPECT_EQ(created->GetDisplayName(), QStringLiteral("Blue"));
    quint32 colour = 0;
    ASSERT_TRUE(red->GetPreferredColor(colour));
    EXPECT_EQ(colour, 0xFFFF0000u);
}
