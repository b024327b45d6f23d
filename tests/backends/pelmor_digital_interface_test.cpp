// The shared digital adapter interface's slots: port channels appended per adapter and re-used
// by a later adapter of the same size, channel look-ups, the photogate spacing check, and the
// saved "Adapter" elements.
#include "backends/pelmor_digital_interface.h"
#include "hardware/model/varnic_interface_channel.h"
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
        adapters << a.attribute(QStringLiteral("Index")) + "/" + a.attribute(QStringLiteral("Size"));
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
