// The root's settings element: its version, the derivative settings inside it, and the interfaces
// and sensors an opened document brings back under their saved identities.
#include "calculator/kernels/derivative_settings.h"
#include "foundation/locale_settings.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "tests/hardware/attachment_fixture.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>

using namespace HardwareTest;

namespace {

// The version "x" is not a number, so a load from this element leaves SettingsVersion at 0. The
// element has no children, which makes it the empty settings case as well. The caller supplies the
// document, so it outlives the returned element.
QDomElement ParseHardware(QDomDocument& document)
{
    EXPECT_TRUE(document.setContent(QStringLiteral("<Hardware Version=\"x\"/>")));
    return document.documentElement();
}

} // namespace

class RootDerivativeSettingsTest : public HardwareFixture {};

TEST_F(RootDerivativeSettingsTest, SettingsElementRoundTripsThem)
{
    IDerivativeSettings* held = Root().GetDerivativeSettings();
    ASSERT_NE(held, nullptr);
    // Later steps read the results through held, so the pointer has to stay the same across
    // SetDerivativeSettings and LoadSettings; both must write into this record and not swap it.
    EXPECT_EQ(held, Root().GetDerivativeSettings()) << "the root hands out its own record";
    held->SetAlgorithm(1);
    held->SetSpan(13);
    held->SetAdaptive(true);

    QDomDocument document;
    QDomElement hardware = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(hardware);
    Root().SaveSettings(hardware);
    EXPECT_EQ(hardware.attribute(QStringLiteral("Version")), QStringLiteral("1"));
    // The settings sit two levels down, Hardware, then KestromSettings, then Derivative. A missing
    // level gives a null element instead of an error, so the ASSERT below catches either one.
    const QDomElement derivative = hardware.firstChildElement(QStringLiteral("KestromSettings"))
                                       .firstChildElement(QStringLiteral("Derivative"));
    ASSERT_FALSE(derivative.isNull());

    // Default settings are written over the record first. Without this the values 1, 13 and true
    // would still be there from the setters, and the load could do nothing and pass.
    ZDerivativeSettings fresh;
    Root().SetDerivativeSettings(fresh);
    // The span seen through held drops from 13 to the default 5, which shows that the values were
    // copied into the root's own record.
    EXPECT_EQ(held->GetSpan(), 5);
    // The recorder has to exist before LoadSettings, since it counts only what is raised after it
    // subscribes.
    TestSupport::EventRecorder<Kestrom::IKestrom&> loaded(Root().SettingsLoaded);
    Root().LoadSettings(hardware);
    EXPECT_EQ(held->GetAlgorithm(), 1);
    EXPECT_EQ(held->GetSpan(), 13);
    EXPECT_TRUE(held->GetAdaptive());
    EXPECT_EQ(Root().SettingsVersion(), 1);
    EXPECT_EQ(loaded.Count(), 1);
}

TEST_F(RootDerivativeSettingsTest, SettingsWithoutTheChildKeepTheRecord)
{
    // 21 differs from the default span of 5, so a load that reset the record for want of a
    // Derivative element would show up here.
    Root().GetDerivativeSettings()->SetSpan(21);
    QDomDocument document;
    Root().LoadSettings(ParseHardware(document));
    EXPECT_EQ(Root().GetDerivativeSettings()->GetSpan(), 21);
    EXPECT_EQ(Root().SettingsVersion(), 0);
}

namespace {

// The factory registration, the AddPorts calls and the saved Type attribute must agree on this
// kind; otherwise the load would build something other than a PortsInterface.
constexpr int kRestoredKind = 22;

// Holds a sensor's identity as plain values. The tests compare after a load has replaced the
// sensors, when pointers to the old ones can no longer be used.
struct SavedSensor {
    int id = 0;
    QUuid uuid;
    QList<QUuid> measurements;
    QList<int> channels;
};

// Copies ids in the sensor's own order of measurements and channels, so call it while the sensor
// is still alive, that is, before LoadSettings.
SavedSensor Describe(const VarnicSensor* sensor)
{
    SavedSensor saved;
    saved.id = sensor->GetId();
    saved.uuid = sensor->GetUuid();
    for (const VarnicMeasurement* measurement : sensor->Measurements())
        saved.measurements.append(measurement->GetUuid());
    for (const VarnicInterfaceChannel* channel : sensor->GetChannels())
        saved.channels.append(channel->GetId());
    return saved;
}

// Both lists are compared in order, so a sensor whose two inputs or measurements came back swapped
// counts as different.
bool operator==(const SavedSensor& a, const SavedSensor& b)
{
    return a.id == b.id && a.uuid == b.uuid && a.measurements == b.measurements &&
           a.channels == b.channels;
}

} // namespace

class RootHardwareSetupTest : public AttachmentFixture {
protected:
    void SetUp() override
    {
        AttachmentFixture::SetUp();
        // A load builds interfaces through the factory, so this registration is what turns a saved
        // Type of 22 into a PortsInterface with four channels. The lambda reaches the log through
        // this fixture and must not run after the fixture is gone.
        ZInterfaceFactory::Instance().Register(kRestoredKind, [this](int kind, int) {
            return new PortsInterface(kind, 4, VarnicInterfaceChannel::TypeQJDigital, &log);
        });
    }
};

// A document opened while the same device is connected: the connected interface and its sensors
// give way to the saved ones, whose measurements are announced under the saved ids, so the data
// recorded with them finds them again; the device comes back to the restored interface later.
TEST_F(RootHardwareSetupTest, OpeningRebuildsTheSavedInterfaceUnderItsSavedIds)
{
    PortsInterface* saved = AddPorts(kRestoredKind, 4);
    saved->SetSubType(2);
    VarnicSensor* thermo = saved->AddSensorToChannel(saved->Channel(0), Ids::Thermo, false);
    // The two-input sensor starts on channel 2 and takes channel 3 as well, leaving channel 1 free
    // for a probe without a sensor. The document thus holds a one-input sensor, a lone probe and a
    // two-input sensor.
    VarnicSensor* pair = saved->AddSensorToChannel(saved->Channel(2), Ids::Pair, false);
    ASSERT_NE(thermo, nullptr);
    ASSERT_NE(pair, nullptr);
    saved->Channel(1)->SetProbeQuietly(Ids::Probe, QStringLiteral("ProbeB"));
    // Ids are copied out here because the first LoadSettings removes this interface and its
    // sensors; saved, thermo and pair must not be used after it.
    const QUuid interfaceId = saved->GetUuid();
    const QList<SavedSensor> sensors{Describe(thermo), Describe(pair)};
    ASSERT_EQ(sensors[1].channels, (QList<int>{2, 3}));

    QDomDocument document;
    QDomElement hardware = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(hardware);
    Root().SaveSettings(hardware);
    const QDomElement interfaceElement = hardware.firstChildElement(QStringLiteral("Interface"));
    // No sensor was set aside in this test, yet the save must still write an UnconnectedSensor
    // element.
    EXPECT_FALSE(hardware.firstChildElement(QStringLiteral("UnconnectedSensor")).isNull());
    EXPECT_EQ(interfaceElement.attribute(QStringLiteral("Type")).toInt(), kRestoredKind);
    EXPECT_EQ(interfaceElement.attribute(QStringLiteral("EUID")), interfaceId.toString());

    // Opened in a later session: the connected interface holds sensors under other ids.
    for (int load = 0; load < 2; ++load) {
        // Everything recorded is local to one pass, so the counts start again at zero. The first
        // pass replaces the connected interface, the second the one restored by the first, and
        // both must end in the same state.
        QList<QUuid> announced;
        bool settingsLoaded = false;
        TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementAddedEventArgs&> added(
            Root().MeasurementAdded);
        added.OnRaise([&](Kestrom::IKestrom&, Kestrom::MeasurementAddedEventArgs& args) {
            EXPECT_FALSE(settingsLoaded) << "measurements are announced before the load ends";
            announced.append(args.Measurement->GetUuid());
        });
        TestSupport::EventRecorder<Kestrom::IKestrom&> loaded(Root().SettingsLoaded);
        loaded.OnRaise([&](Kestrom::IKestrom&) { settingsLoaded = true; });
        TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementRemovedEventArgs&>
            removed(Root().MeasurementRemoved);

        Root().LoadSettings(hardware);

        ASSERT_EQ(Root().Interfaces().size(), 1) << "load " << load;
        auto* restored = dynamic_cast<PortsInterface*>(Root().Interfaces().first());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->GetUuid(), interfaceId);
        EXPECT_EQ(restored->GetSubType(), 2);
        EXPECT_FALSE(restored->IsConnected()) << "the device comes back by the next search";
        EXPECT_EQ(restored->Channel(1)->GetProbeId(), Ids::Probe);
        ASSERT_NE(restored->Channel(0)->GetSensor(), nullptr);
        ASSERT_NE(restored->Channel(2)->GetSensor(), nullptr);
        // Both channels must share one sensor object. Two sensors built from the same element
        // would double its measurements under the same ids.
        EXPECT_EQ(restored->Channel(3)->GetSensor(), restored->Channel(2)->GetSensor());
        EXPECT_TRUE(Describe(restored->Channel(0)->GetSensor()) == sensors[0]);
        EXPECT_TRUE(Describe(restored->Channel(2)->GetSensor()) == sensors[1]);
        // The order counts too: the measurements of the sensor on channel 0 come first, then those
        // of the one on channel 2.
        EXPECT_EQ(announced, sensors[0].measurements + sensors[1].measurements);
        EXPECT_EQ(removed.Count(), sensors[0].measurements.size() + sensors[1].measurements.size())
            << "the sensors of the interface in use leave first";
        EXPECT_EQ(loaded.Count(), 1);
        EXPECT_FALSE(Root().IsLoadingSettings());
    }
}

// A sensor brings back its identity and settings; a document in another language keeps the
// current name, and a settings element without a version clears zero-on-start.
TEST_F(RootHardwareSetupTest, SensorElementRoundTripsItsIdentityAndSettings)
{
    // Version 1 is loaded before any interface is added, for two reasons: it puts a settings
    // version in force for the first half, and a load takes away the interfaces in use.
    QDomDocument versioned;
    ASSERT_TRUE(versioned.setContent(QStringLiteral("<Hardware Version=\"1\"/>")));
    Root().LoadSettings(versioned.documentElement());
    PortsInterface* ports = AddPorts(kRestoredKind, 4);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_NE(sensor, nullptr);
    sensor->SetName(QStringLiteral("Left probe"));
    sensor->SetZeroOnStart(false);
    sensor->SetUserTurnedOn(false);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    ASSERT_TRUE(sensor->Save(element));
    EXPECT_EQ(element.attribute(QStringLiteral("ID")).toInt(), Ids::Thermo);
    EXPECT_EQ(element.attribute(QStringLiteral("SensorZeroOnStart")), QStringLiteral("FALSE"));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("UKTimingConfigurationType")));
    EXPECT_EQ(element.elementsByTagName(QStringLiteral("Measurement")).size(),
              sensor->Measurements().size());

    // The forced add makes a second sensor with identifiers of its own, so the equal ids below can
    // come only from Load. Afterwards both sensors carry the same ids.
    VarnicSensor* other = ports->AddSensorToChannel(ports->Channel(1), Ids::Thermo, true);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->Load(element));
    EXPECT_EQ(other->GetUuid(), sensor->GetUuid());
    EXPECT_EQ(other->GetName(), QStringLiteral("Left probe"));
    EXPECT_FALSE(other->IsUserTurnedOn());
    EXPECT_EQ(other->GetPeriod(true), sensor->GetPeriod(true));
    for (int i = 0; i < sensor->Measurements().size(); ++i)
        EXPECT_EQ(other->Measurements()[i]->GetUuid(), sensor->Measurements()[i]->GetUuid());

    // Another language: everything but the name; no settings version: zero-on-start cleared.
    element.setAttribute(QStringLiteral("SensorZeroOnStart"), QStringLiteral("TRUE"));
    element.setAttribute(QStringLiteral("Name"), QStringLiteral("Sonde gauche"));
    // The next LoadSettings takes the interface and sensor with it, so the id is copied first and
    // ports is assigned again afterwards.
    const QUuid savedId = sensor->GetUuid();
    QDomDocument unversioned;
    Root().LoadSettings(ParseHardware(unversioned));
    ASSERT_TRUE(Root().Interfaces().isEmpty());
    ports = AddPorts(kRestoredKind, 4);
    VarnicSensor* foreign = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, true);
    ASSERT_NE(foreign, nullptr);
    const QString current = foreign->GetName();
    // This setting belongs to a process-wide instance. It is put back right after the load, so
    // that the mismatch does not reach later tests.
    ZLocaleSettings::Instance().SetDocumentLanguageMatches(false);
    foreign->Load(element);
    ZLocaleSettings::Instance().SetDocumentLanguageMatches(true);
    EXPECT_EQ(foreign->GetName(), current);
    EXPECT_EQ(foreign->GetUuid(), savedId);
    // The element says TRUE, but the last root load had no numeric version and left
    // SettingsVersion at 0, which overrides the attribute.
    EXPECT_FALSE(foreign->GetZeroOnStart());
}
