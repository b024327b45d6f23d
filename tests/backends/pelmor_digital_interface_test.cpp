// The shared digital adapter interface's slots: port channels appended per adapter and re-used
// by a later adapter of the same size, channel look-ups, the photogate spacing check, and the
// saved "Adapter" elements.
#include "backends/pelmor_digital_interface.h"
#include "foundation/label_utils.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "tests/support/log_capture.h"
#include "tests/support/spectrometer/spectrometer_rig.h"

#include <QDomDocument>

#include <memory>

namespace DigitalInterfaceTests {

// A host interface whose factory calibration answer the test chooses.
class CalibrationHost : public VarnicInterface {
public:
    bool ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values) override
    {
        asked.append(qMakePair(channelIndex, count));
        values += answer;
        return !answer.isEmpty();
    }
    QList<double> answer;
    QList<QPair<int, int>> asked;
};

// A connected host interface with one channel, on which an adapter is plugged.
class AdapterHost : public VarnicInterface {
public:
    AdapterHost()
    {
        auto* channel = new VarnicInterfaceChannel(this);
        channel->SetId(0);
        AppendChannel(channel);
    }
    bool IsConnected() override { return true; }
    void Carry(VarnicSensor* adapter)
    {
        adapter->SetInterface(this);
        adapter->AddChannel(Channels().first());
        Channels().first()->SetSensor(adapter);
    }
};

class DigitalInterfaceTest : public SpectrometerTest::SpectrometerFixture {
protected:
    VarnicSensor* Adapter(int id)
    {
        sensors.push_back(std::make_unique<VarnicSensor>());
        sensors.back()->SetId(id);
        return sensors.back().get();
    }
    QStringList ChannelNames() const
    {
        QStringList names;
        for (VarnicInterfaceChannel* channel : digital->Channels())
            names << channel->GetDisplayName();
        return names;
    }

    std::vector<std::unique_ptr<VarnicSensor>> sensors;
    std::unique_ptr<PelmorDigitalInterface> digital = std::make_unique<PelmorDigitalInterface>();
};

} // namespace DigitalInterfaceTests

using namespace DigitalInterfaceTests;

TEST_F(DigitalInterfaceTest, AdaptersTakePortChannelsAndAFreedSlotIsReused)
{
    VarnicSensor* first = Adapter(1129);
    VarnicSensor* second = Adapter(1128);
    digital->AddAdapter(first, 0);
    digital->AddAdapter(second, 1);
    EXPECT_EQ(ChannelNames(), QStringList({"Digital 1", "Digital 2", "Digital 3", "Digital 4"}));
    EXPECT_EQ(digital->AdapterCount(), 2);
    int port = -1;
    EXPECT_EQ(digital->AdapterForChannel(3, port), second);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(digital->AdapterForChannel(4, port), nullptr);
    EXPECT_EQ(digital->ChannelOfAdapter(second, 0), digital->Channels()[2]);
    EXPECT_EQ(digital->ChannelOfAdapter(second, 2), nullptr);
    EXPECT_EQ(digital->AdapterOfSensor(digital->Channels()[1]), first);

    // The first leaves; a third of the same size takes its slot and channels.
    digital->ClearAdapter(first);
    EXPECT_EQ(digital->AdapterCount(), 1);
    VarnicSensor* third = Adapter(1129);
    digital->AddAdapter(third, 2);
    EXPECT_EQ(digital->IndexOfAdapter(third), 0);
    EXPECT_EQ(digital->Channels().size(), 4);
    EXPECT_EQ(digital->ChannelsOfAdapter(third),
              QList<VarnicInterfaceChannel*>({digital->Channels()[0], digital->Channels()[1]}));

    // A four-port adapter gets four new channels; other sensors and repeats are refused.
    VarnicSensor* photogate = Adapter(266);
    digital->AddAdapter(photogate, 0);
    digital->AddAdapter(photogate, 0);
    digital->AddAdapter(Adapter(1001), 0);
    EXPECT_EQ(digital->Channels().size(), 8);
    EXPECT_EQ(digital->EntryCount(), 3);
    EXPECT_EQ(digital->IndexOfAdapter(photogate), 2);
}

TEST_F(DigitalInterfaceTest, PhotogateSpacingMustLieStrictlyBetweenItsLimits)
{
    CalibrationHost host;
    VarnicSensor* photogate = Adapter(266);
    photogate->SetInterface(&host);
    digital->AddAdapter(photogate, 3);
    const struct {
        QList<double> answer;
        bool accepted;
        const char* line;
    } cases[] = {
        {{0.015}, true, nullptr},
        {{0.0169}, true, nullptr},
        {{0.013}, false, "Invalid factory calibration value from the Ostrel\n"},
        {{0.017}, false, "Invalid factory calibration value from the Ostrel\n"},
        {{}, false, "Failed to read factory calibration data from the Ostrel\n"},
    };
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        host.answer = c.answer;
        double spacing = -1.0;
        EXPECT_EQ(digital->ReadPhotogateSpacing(photogate, spacing), c.accepted);
        EXPECT_DOUBLE_EQ(spacing, c.accepted ? c.answer.first() : -1.0);
        if (c.line) {
            EXPECT_TRUE(log.Has(QString::fromLatin1(c.line)));
        }
    }
    EXPECT_EQ(host.asked.first(), qMakePair(3, 1));
    photogate->SetInterface(nullptr);
}

TEST_F(DigitalInterfaceTest, UnregisteredAdaptersDecodeNothing)
{
    const quint8 bytes[7] = {0, 0, 0, 0, 1, 0, 0};
    EXPECT_FALSE(digital->DecodeTimingRecords(Adapter(1129), bytes, 7, false));
    VarnicSensor* registered = Adapter(1129);
    digital->AddAdapter(registered, 0);
    digital->ClearAdapter(registered);
    EXPECT_FALSE(digital->DecodeTimingRecords(registered, bytes, 7, false));
}

TEST_F(DigitalInterfaceTest, AdapterElementsAreSavedAndOldDocumentsGetTwoPortSlots)
{
    digital->AddAdapter(Adapter(1129), 0);
    digital->AddAdapter(Adapter(266), 1);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Interface"));
    document.appendChild(element);
    digital->Save(element);
    QStringList adapters;
    for (QDomElement a = element.firstChildElement(QStringLiteral("Adapter")); !a.isNull();
         a = a.nextSiblingElement(QStringLiteral("Adapter")))
        adapters << a.attribute(QStringLiteral("Index")) + "/" +
                        a.attribute(QStringLiteral("Size"));
    EXPECT_EQ(adapters, QStringList({"0/2", "2/4"}));

    // A document without adapter elements: one empty two-port slot per two channels.
    QDomDocument old;
    QDomElement legacy = old.createElement(QStringLiteral("Interface"));
    old.appendChild(legacy);
    QDomElement channel = old.createElement(QStringLiteral("Channel"));
    channel.setAttribute(QStringLiteral("Index"), 3);
    legacy.appendChild(channel);
    auto restored = std::make_unique<PelmorDigitalInterface>();
    restored->Load(legacy);
    EXPECT_EQ(restored->Channels().size(), 4);
    EXPECT_EQ(restored->EntryCount(), 2);
    EXPECT_EQ(restored->AdapterCount(), 0);
}

TEST_F(DigitalInterfaceTest, PortLongNamesJoinTheChosenTypeAndTheShortName)
{
    const QString previousPattern = VarnicHardware::ProbeNamePattern();
    VarnicHardware::GetInstance()->SetProbeNamePattern(QStringLiteral("<%1>"));
    struct Case {
        int adapterId;
        // Ports whose long name goes into the root's channel-label pattern.
        QList<bool> patterned;
    };
    const Case cases[] = {
        {2055, {true, true, false, true}},
        {266, {true, true, false, true}},
        {1129, {false, false}},
    };
    const int probe = 1001;
    for (const Case& c : cases) {
        digital = std::make_unique<PelmorDigitalInterface>();
        VarnicSensor* adapter = Adapter(c.adapterId);
        digital->AddAdapter(adapter, 0);
        ASSERT_EQ(digital->Channels().size(), c.patterned.size());
        for (VarnicInterfaceChannel* channel : digital->Channels())
            channel->SetProbeQuietly(probe, QString());
        // A port without a chosen type keeps no long name.
        digital->Channels().last()->SetProbeQuietly(0, QString());
        digital->RenamePortChannels();

        for (int p = 0; p + 1 < c.patterned.size(); ++p) {
            VarnicInterfaceChannel* channel = digital->Channels()[p];
            const QString plain =
                FormatLabelWithUnits(HardwareStrings().SensorName(probe), channel->GetTag(), false);
            EXPECT_FALSE(plain.isEmpty());
            EXPECT_EQ(channel->GetProbeName(),
                      c.patterned[p] ? QStringLiteral("<%1>").arg(plain) : plain)
                << c.adapterId << " port " << p;
        }
        EXPECT_EQ(digital->Channels().last()->GetProbeName(), QString()) << c.adapterId;
    }
    VarnicHardware::GetInstance()->SetProbeNamePattern(previousPattern);
}

TEST_F(DigitalInterfaceTest, RemovingTheSensorsOfAnAdapterLeavesOtherAdaptersAlone)
{
    ZInterfaceFactoryScope scope;
    RegisterDigitalAdapterInterface();
    VarnicHardware& root = *VarnicHardware::GetInstance();
    auto* shared = dynamic_cast<PelmorDigitalInterface*>(root.GetPelmorDigitalInterface(true));
    ASSERT_NE(shared, nullptr);
    VarnicSensor* first = Adapter(1129);
    VarnicSensor* second = Adapter(1128);
    shared->AddAdapter(first, 0);
    shared->AddAdapter(second, 1);
    ASSERT_EQ(shared->Channels().size(), 4);
    QList<VarnicSensor*> placed;
    for (VarnicInterfaceChannel* channel : shared->Channels())
        placed.append(shared->AddSensorToChannel(channel, 1001, false));
    ASSERT_FALSE(placed.contains(nullptr));

    shared->RemoveSensorsOfAdapter(first);
    EXPECT_EQ(shared->Channels()[0]->GetSensor(), nullptr);
    EXPECT_EQ(shared->Channels()[1]->GetSensor(), nullptr);
    EXPECT_EQ(shared->Channels()[2]->GetSensor(), placed[2]);
    EXPECT_EQ(shared->Channels()[3]->GetSensor(), placed[3]);
    // An adapter the interface does not hold changes nothing.
    shared->RemoveSensorsOfAdapter(Adapter(1129));
    EXPECT_EQ(shared->Channels()[2]->GetSensor(), placed[2]);
}

TEST_F(DigitalInterfaceTest, ASensorOnTwoPortsIsReadyOnlyWhenBothPortsArePlugged)
{
    AdapterHost host;
    VarnicSensor* adapter = Adapter(1129);
    host.Carry(adapter);
    ASSERT_TRUE(adapter->IsConnected());
    digital->AddAdapter(adapter, 0);
    ASSERT_EQ(digital->Channels().size(), 2);
    VarnicInterfaceChannel* port0 = digital->Channels()[0];
    VarnicInterfaceChannel* port1 = digital->Channels()[1];
    // A motion probe on both ports of the adapter.
    VarnicSensor* probe = Adapter(1130);
    probe->SetNumInputs(2);
    probe->SetInterface(digital.get());
    probe->AddChannel(port0);
    probe->AddChannel(port1);
    port0->SetSensor(probe);
    port1->SetSensor(probe);

    struct Case {
        bool plugged0;
        bool plugged1;
        bool ready0;
        bool ready1;
    };
    const Case cases[] = {
        {true, true, true, true},
        {true, false, false, false},
        {false, true, false, false},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        port0->SetPlugState(c.plugged0);
        port1->SetPlugState(c.plugged1);
        EXPECT_EQ(digital->IsChannelPlugged(port0), c.ready0) << c.plugged0 << c.plugged1;
        EXPECT_EQ(digital->IsChannelPlugged(port1), c.ready1) << c.plugged0 << c.plugged1;
    }
    for (VarnicInterfaceChannel* channel : digital->Channels())
        channel->DropSensor();
    host.Channels().first()->DropSensor();
}

TEST_F(DigitalInterfaceTest, TheFirstFreePortSkipsFilledPortsAndEmptySlots)
{
    ZInterfaceFactoryScope scope;
    RegisterDigitalAdapterInterface();
    VarnicHardware& root = *VarnicHardware::GetInstance();
    auto* shared = dynamic_cast<PelmorDigitalInterface*>(root.GetPelmorDigitalInterface(true));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->FirstFreeChannel(), nullptr) << "no adapter, no port";
    EXPECT_EQ(root.FindFreeDigitalAdapterChannel(), nullptr);

    VarnicSensor* first = Adapter(1129);
    VarnicSensor* second = Adapter(2055);
    shared->AddAdapter(first, 0);
    shared->AddAdapter(second, 1);
    ASSERT_EQ(shared->Channels().size(), 6);
    const QList<VarnicInterfaceChannel*> channels = shared->Channels();
    const struct {
        // Channel that gets a sensor before the question (-1: none).
        int fill;
        // The adapter whose slot is emptied before the question (null: none).
        VarnicSensor* leaves;
        int expected;
    } steps[] = {
        {-1, nullptr, 0},
        {0, nullptr, 1},
        {1, nullptr, 2},   // the first adapter is full: the second's first port
        {3, nullptr, 2},   // a later port filled first changes nothing
        {2, nullptr, 4},
        {-1, second, -1},  // an emptied slot's free ports are not offered
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.expected);
        if (step.fill >= 0) {
            ASSERT_NE(shared->AddSensorToChannel(channels[step.fill], 1001, false), nullptr);
        }
        if (step.leaves)
            shared->ClearAdapter(step.leaves);
        VarnicInterfaceChannel* expected = step.expected >= 0 ? channels[step.expected] : nullptr;
        EXPECT_EQ(shared->FirstFreeChannel(), expected);
        // The hardware root's question is answered by the adapters' interface.
        EXPECT_EQ(root.FindFreeDigitalAdapterChannel(), expected);
    }
}
