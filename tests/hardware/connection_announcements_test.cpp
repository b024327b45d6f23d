// Announcing an interface's channels and sensors as connected or gone, and the question whether
// a logging device's data is to be downloaded when it connects.
#include "platform/key_state.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

class ShiftKey : public Platform::IKeyStateProvider {
public:
    explicit ShiftKey(bool held) : m_held(held) { Platform::SetKeyStateProvider(this); }
    ~ShiftKey() override { Platform::SetKeyStateProvider(nullptr); }
    bool IsKeyHeld(Qt::Key key) const override { return key == Qt::Key_Shift && m_held; }

private:
    bool m_held;
};

} // namespace

class ConnectionAnnouncementsTest : public HardwareFixture {};

TEST_F(ConnectionAnnouncementsTest, OccupiedAndFollowedChannelsAreAnnouncedInOrder)
{
    ScriptedInterface* interface = AddListed(4);
    // The third argument makes the sensor span two channels, so it occupies 0 and 1 and the next
    // free one is 2.
    interface->PlaceSensor(0, 100, 2);
    RecordingTimer timer;
    interface->Channel(2)->AddFollower(&timer);
    interface->PlaceSensor(3, 266);
    QStringList events;
    // Subscribed after the sensors are placed, so the list holds only what AnnounceChannels
    // raises.
    RootEventLog watcher(Root(), events);

    Root().AnnounceChannels(interface, true);
    // A sensor on two channels is announced for each of them; a followed channel without a
    // sensor only as a channel; channel order throughout.
    EXPECT_EQ(events,
              (QStringList{"SensorConnected 100", "ChannelConnected 0", "SensorConnected 100",
                           "ChannelConnected 1", "ChannelConnected 2", "SensorConnected 266",
                           "ChannelConnected 3"}));
    events.clear();
    // The sensor comes before its channel when leaving too; the order is not reversed.
    Root().AnnounceChannels(interface, false);
    EXPECT_EQ(events, (QStringList{"SensorDisconnected 100", "ChannelDisconnected 0",
                                   "SensorDisconnected 100", "ChannelDisconnected 1",
                                   "ChannelDisconnected 2", "SensorDisconnected 266",
                                   "ChannelDisconnected 3"}));
}

TEST_F(ConnectionAnnouncementsTest, TheDownloadQuestionComesOnlyForDataWorthAsking)
{
    ZLogStatus status;
    bool readable = true;
    // The lambda refers to status and readable by reference, so each row below changes what the
    // installed service answers.
    InstallServices([&](ZHardwareServices& services) {
        services.readLogStatus = [&](VarnicBLEDriver*, ZLogStatus& out) {
            out = status;
            return readable;
        };
    });
    ScriptedInterface* interface = AddListed(1029);
    interface->secondDriver = LinkStandIn();
    ScriptedInterface* wired = AddListed(7);

    // Logging is reason enough to ask, even with nothing stored. Stored data alone is not: either
    // the device asks for it or the user holds Shift. A failed read means no question, whatever
    // the status says.
    const struct {
        const char* what;
        ZLogStatus status;
        bool readable;
        bool shift;
        bool asked;
    } cases[] = {
        {"nothing stored", {false, 0, false}, true, false, false},
        {"stored, device does not ask", {false, 64, false}, true, false, false},
        {"stored, device asks", {false, 64, true}, true, false, true},
        {"stored, user holds Shift", {false, 64, false}, true, true, true},
        {"Shift with nothing stored", {false, 0, false}, true, true, false},
        {"logging, nothing stored yet", {true, 0, false}, true, false, true},
        {"failed read", {true, 64, true}, false, false, false},
    };
    EventRecorder<Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs&> question(
        Root().ConnectAndHarvestDataQuery);
    for (const auto& c : cases) {
        status = c.status;
        readable = c.readable;
        // Lives for one row, so the next row installs its own key state after this one is gone.
        ShiftKey shift(c.shift);
        question.Clear();
        // Preset to the opposite of the expected value, so the check fails if the call leaves it
        // unwritten.
        bool asked = !c.asked;
        // Without a subscriber that answers, the preset yes stands.
        EXPECT_TRUE(Root().QueryConnectAndHarvest(interface, false, asked)) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(question.Count(), c.asked ? 1 : 0) << c.what;
        if (c.asked) {
            EXPECT_EQ(question.Last().args.Interface, interface);
            EXPECT_EQ(question.Last().args.Answer, 1);
            EXPECT_EQ(question.Last().args.Flag, 0);
        }

        // An interface without a Bluetooth LE link is never asked about.
        bool wiredAsked = true;
        // Polling is requested here, yet the count stays 0: without the link the answer is given
        // before any poll.
        EXPECT_TRUE(Root().QueryConnectAndHarvest(wired, true, wiredAsked)) << c.what;
        EXPECT_FALSE(wiredAsked);
        EXPECT_EQ(wired->connectionPolls, 0);
    }
}

TEST_F(ConnectionAnnouncementsTest, TheAnswerIsReadFromItsLowByteAfterThePoll)
{
    InstallServices([](ZHardwareServices& services) {
        services.readLogStatus = [](VarnicBLEDriver*, ZLogStatus& out) {
            // Logging alone makes the question come, so every row below reaches the handler.
            out.logging = true;
            return true;
        };
    });
    ScriptedInterface* interface = AddListed(1029);
    interface->secondDriver = LinkStandIn();
    qint16 answer = 0;
    // Neither 0 nor 1, so a question that never came would not match a row.
    int pollsBeforeQuestion = -1;
    EventRecorder<Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs&> question(
        Root().ConnectAndHarvestDataQuery);
    question.OnRaise([&](Kestrom::IKestrom&, Kestrom::ConnectAndHarvestDataQueryEventArgs& args) {
        // Read inside the handler, because a count taken after the call could not tell whether the
        // poll came before the question.
        pollsBeforeQuestion = interface->connectionPolls;
        args.Answer = answer;
    });

    // 0x0100 is not zero, but its low byte is, so it means no; 0x01FF has the low byte 0xFF and
    // means yes. The poll flag varies alongside to show that the answer does not depend on it.
    const struct {
        qint16 answer;
        bool poll;
        bool result;
    } cases[] = {
        {0, true, false}, {0x0100, false, false}, {0x0001, true, true}, {0x01FF, false, true}};
    for (const auto& c : cases) {
        answer = c.answer;
        interface->connectionPolls = 0;
        bool asked = false;
        EXPECT_EQ(Root().QueryConnectAndHarvest(interface, c.poll, asked), c.result) << c.answer;
        EXPECT_TRUE(asked);
        EXPECT_EQ(pollsBeforeQuestion, c.poll ? 1 : 0) << c.answer;
    }
}
