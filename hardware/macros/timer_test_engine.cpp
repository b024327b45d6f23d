// Matching digital events against a timer test's sequence of expected events.
#include "hardware/macros/timer_test_engine.h"

#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include <QDebug>

#include <algorithm>

namespace {

int ChannelIdOf(const VarnicInterfaceChannel* channel)
{
    // A missing channel counts as ID 0, which ApplyDirection then compares like a real ID.
    return channel ? channel->GetId() : 0;
}

int KindOf(const VarnicInterfaceChannel* channel)
{
    const VarnicInterface* interface = channel->GetInterface();
    return interface ? interface->GetKind() : 0;
}

bool LostTogether(const TimerTestEngine::TestItem& a, const TimerTestEngine::TestItem& b)
{
    // The interface address alone is not enough, because a later interface may be allocated at the
    // same address; the creation number at the time of the loss tells the two apart.
    return a.lostFrom == b.lostFrom && a.lostAfter == b.lostAfter;
}

} // namespace

TimerTestEngine::TimerTestEngine(VarnicMeasurement* owner) : measurement(owner) {}

void TimerTestEngine::Clear()
{
    // The assignment resets every member to its default, the owner included, so the owner is saved
    // and handed to the new value.
    VarnicMeasurement* owner = measurement;
    *this = TimerTestEngine(owner);
}

bool TimerTestEngine::SetTests(const QString& text)
{
    Clear();
    const QString upper = text.toUpper();
    // Letters and values come in pairs, and a last letter without a value is ignored. B0U0 expects
    // channel 0 to be blocked and then unblocked: edges at 1.0 and 1.25 s give an interval of
    // 0.25.
    for (int i = 0; i + 1 < upper.size(); i += 2) {
        const QChar letter = upper[i];
        const QChar valueChar = upper[i + 1];
        const int value = valueChar == QLatin1Char('*') ? -1 : valueChar.unicode() - '0';
        switch (letter.unicode()) {
        case 'B':
            tests.push_back({BlockedEdge, value, nullptr, true});
            break;
        case 'U':
            tests.push_back({UnblockedEdge, value, nullptr, true});
            break;
        case 'C':
            tests.push_back({PulseCount, value, nullptr, true});
            break;
        case 'Z':
            tests.push_back({EitherEdge, value, nullptr, true});
            break;
        case 'A':
            restartAfter = value;
            break;
        case 'G':
            direction = value;
            break;
        case 'I':
            parity = value;
            break;
        case 'K':
            chain = value != 0;
            break;
        case 'N':
            letterN = value != 0;
            break;
        case 'Q':
            learnChannels = value != 0;
            break;
        case 'S':
            stopAfter = value;
            break;
        case 'T':
            timeKind = value;
            break;
        case 'Y':
            resultKind = value;
            break;
        default:
            qDebug().noquote() << QStringLiteral("SetTests: Unrecognized test '%1'").arg(letter);
            break;
        }
    }
    return true;
}

double TimerTestEngine::ResultTime() const
{
    switch (timeKind) {
    case 1:
        return firstTime;
    case 2:
        return (firstTime + lastTime) / 2.0;
    default:
        return lastTime;
    }
}

void TimerTestEngine::ForgetLearnedChannels()
{
    if (!learnChannels)
        return;
    for (TestItem& item : tests) {
        item.channel = nullptr;
        // A null channel on a bound item matches any channel, so clearing the pointer alone would
        // let the item accept every gate before its own is learned.
        item.bound = false;
    }
}

void TimerTestEngine::Restart()
{
    // Only the progress of the run is reset; the tests, the settings and the last result stay.
    // Step also comes here in mid-run once restartAfter completions are reached.
    position = 0;
    firstTime = lastTime = interval = 0.0;
    completions = 0;
    learnedCount = 0;
    ForgetLearnedChannels();
}

void TimerTestEngine::ResetRun()
{
    Restart();
}

void TimerTestEngine::BindChannels(bool force)
{
    const VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    for (TestItem& item : tests) {
        // In learning mode the items start without channels, whatever the sensor offers, and get
        // them from LearnChannel as gates are blocked.
        if (learnChannels) {
            item.channel = nullptr;
            item.bound = false;
            continue;
        }
        if (!sensor || (!force && item.channel))
            continue;
        const QVector<VarnicInterfaceChannel*> channels = sensor->GetChannels();
        // A negative number means any channel and so leaves the pointer null. A number past the
        // sensor's list leaves the item as it was.
        if (item.channelNumber < 0)
            item.channel = nullptr;
        else if (item.channelNumber < channels.size())
            item.channel = channels[item.channelNumber];
    }
}

void TimerTestEngine::AddTest(int type, VarnicInterfaceChannel* itemChannel)
{
    // Here channelNumber holds the channel's ID and not an index into the sensor's list;
    // SetTestChannel later looks the item up by it.
    tests.push_back({type, ChannelIdOf(itemChannel), itemChannel, true});
}

bool TimerTestEngine::GetTest(int index, VarnicInterfaceChannel*& itemChannel, int& type) const
{
    if (index < 0 || index >= int(tests.size()))
        return false;
    itemChannel = tests[std::size_t(index)].channel;
    type = tests[std::size_t(index)].type;
    return true;
}

void TimerTestEngine::SetTestChannel(int channelNumber, VarnicInterfaceChannel* itemChannel)
{
    if (!itemChannel)
        return;
    for (TestItem& item : tests) {
        if (item.channelNumber != channelNumber)
            continue;
        item.channel = itemChannel;
        // The item now answers to the new channel's ID, so a later call must pass that one to move
        // it again.
        item.channelNumber = itemChannel->GetId();
        item.takenBack = false;
        // Only a lost item is bound again; one that still waits to learn its channel stays
        // unbound.
        if (item.lost) {
            item.lost = false;
            item.bound = true;
        }
    }
}

void TimerTestEngine::ForgetChannel(const VarnicInterfaceChannel* gone)
{
    if (!gone)
        return;
    for (TestItem& item : tests) {
        if (item.channel != gone)
            continue;
        // The ID, the kind and the interface are read from the channel itself, so this must run
        // while the channel and its interface still exist.
        item.channelNumber = gone->GetId();
        item.channel = nullptr;
        // With the channel null, a bound item would start to match every channel; unbound, it
        // matches nothing until a channel takes it over.
        item.bound = false;
        item.lost = true;
        item.lostKind = KindOf(gone);
        item.lostAfter = VarnicInterfaceChannel::LastCreationNumber();
        item.lostFrom = reinterpret_cast<std::uintptr_t>(gone->GetInterface());
        item.takenBack = false;
    }
}

bool TimerTestEngine::TakeBackChannel(VarnicInterfaceChannel* channel)
{
    if (!channel)
        return false;
    const VarnicInterface* back = channel->GetInterface();
    // The loss this interface already stands for, when it took a channel back before.
    const TestItem* standsFor = nullptr;
    for (const TestItem& item : tests) {
        if (item.takenBack && item.channel && item.channel->GetInterface() == back)
            standsFor = &item;
    }
    bool taken = false;
    for (TestItem& item : tests) {
        // The creation number keeps out channels that already existed at the loss: with lostAfter
        // 12, only channel 13 or a later one may step in, not one of a similar interface that
        // stayed connected.
        if (!item.lost || item.channelNumber != channel->GetId() ||
            item.lostKind != KindOf(channel) || channel->CreationNumber() <= item.lostAfter)
            continue;
        if (standsFor && !LostTogether(item, *standsFor))
            continue;
        // Another interface that came back already stands for the one this item lost.
        const bool claimed = std::any_of(tests.begin(), tests.end(), [&](const TestItem& other) {
            return other.takenBack && other.channel && other.channel->GetInterface() != back &&
                   LostTogether(other, item);
        });
        if (claimed)
            continue;
        item.channel = channel;
        item.lost = false;
        item.bound = true;
        item.takenBack = true;
        // From here on this interface stands for that one loss. If two like interfaces went and
        // both had a channel 1, the first channel 1 to return serves the items of one of them, and
        // the items of the other wait for the next interface.
        standsFor = &item;
        taken = true;
    }
    return taken;
}

bool TimerTestEngine::HasLostChannel() const
{
    return std::any_of(tests.begin(), tests.end(), [](const TestItem& item) { return item.lost; });
}

bool TimerTestEngine::GetTestChannelId(int index, int& channelId) const
{
    if (index < 0 || index >= int(tests.size()))
        return false;
    const TestItem& item = tests[std::size_t(index)];
    if (item.channel) {
        channelId = item.channel->GetId();
        return true;
    }
    if (!item.lost)
        return false;
    // For a lost item channelNumber holds the ID of the deleted channel, stored by ForgetChannel.
    channelId = item.channelNumber;
    return true;
}

void TimerTestEngine::LearnChannel(VarnicInterfaceChannel* eventChannel)
{
    // A channel that an item already holds is not counted again. So if channel 5 is blocked twice
    // and then channel 7, channel 5 goes to the items numbered 0 and channel 7 to those numbered
    // 1.
    for (const TestItem& item : tests) {
        if (item.channel == eventChannel)
            return;
    }
    for (TestItem& item : tests) {
        if (item.channelNumber == learnedCount) {
            item.channel = eventChannel;
            item.bound = true;
        }
    }
    ++learnedCount;
}

void TimerTestEngine::ApplyDirection()
{
    if (direction == 0 || tests.size() < 2)
        return;
    const int first = ChannelIdOf(tests.front().channel);
    const int last = ChannelIdOf(tests.back().channel);
    // Direction 1 makes the interval negative when the sequence ends on a lower channel ID than it
    // began with: from ID 3 to ID 1, 0.25 becomes -0.25. Direction 2 does the opposite, and equal
    // IDs change nothing.
    if ((direction == 1 && last < first) || (direction == 2 && first < last))
        interval = -interval;
}

void TimerTestEngine::SetResult(const MacroDigitalEvent& event)
{
    switch (resultKind) {
    case 0:
        result = interval;
        break;
    case 1:
        result = lastTime;
        break;
    case 2:
        result = firstTime;
        break;
    case 3:
        result = completions;
        break;
    case 4:
        result = event.type == BlockedEdge ? 1.0 : 0.0;
        break;
    case 5:
        result = (firstTime + lastTime) / 2.0;
        break;
    default:
        result = 0.0;
        break;
    }
}

// Advances through the tests by one matching edge at a time. An edge that does not match is
// ignored and leaves the position where it is.
bool TimerTestEngine::Step(const MacroDigitalEvent& event)
{
    if (stopAfter > 0 && completions >= stopAfter)
        return false;
    // A chained test needs a second item to start the next sequence with.
    if (tests.empty() || (chain && tests.size() == 1))
        return false;
    if (position < 0 || position >= int(tests.size()))
        position = 0;
    const TestItem& item = tests[std::size_t(position)];

    // Pulse counts do not move the position. The channel must be the very one of the current item,
    // so a null channel is no wildcard here as it is for edges.
    if (event.type == PulseCount) {
        lastTime = event.time;
        result = event.count;
        return item.type == PulseCount && item.channel == event.channel;
    }
    if (event.type != BlockedEdge && event.type != UnblockedEdge)
        return false;

    if (restartAfter > 0 && completions >= restartAfter)
        Restart();
    // Learning comes before matching, so that the edge that introduces a channel can itself match
    // the item just bound to it.
    if (learnChannels && event.type == BlockedEdge && event.channel)
        LearnChannel(event.channel);

    // Restart may have moved the position back to 0 and learning may have bound the item, so the
    // expected item is looked up afresh.
    const TestItem& expected = tests[std::size_t(position)];
    const bool matches = (expected.type == EitherEdge || expected.type == event.type) &&
                         expected.bound && (!expected.channel || expected.channel == event.channel);
    if (!matches)
        return false;

    if (position == 0)
        firstTime = event.time;
    ++position;
    if (position < int(tests.size()))
        return false;

    position = 0;
    ++completions;
    lastTime = event.time;
    interval = lastTime - firstTime;
    ApplyDirection();
    // The result must be taken before the chained call, which overwrites firstTime with this
    // event's time. Chained blocked edges at 1.0, 1.5 and 2.1 s give intervals of 0.5 and 0.6.
    SetResult(event);
    // The completing event also opens the next sequence; the outcome of that is not a result.
    if (chain)
        Step(event);
    if (parity == 0)
        return true;
    // Lets every other completion through: parity 1 passes the even ones (2, 4), parity 2 the odd
    // ones (1, 3).
    return ((parity ^ completions) & 1) != 0;
}
