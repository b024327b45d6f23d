// The timer-test engine: turns a stream of gate edges and pulse counts into timing results by
// matching them against a sequence of expected events, described by a TimerTest letter string
// or built up item by item for a custom timer.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class VarnicInterfaceChannel;
class VarnicMeasurement;
struct MacroDigitalEvent;

class TimerTestEngine {
public:
    static constexpr int EitherEdge = -1;
    static constexpr int BlockedEdge = 1;
    static constexpr int UnblockedEdge = 2;
    static constexpr int PulseCount = 3;

    // One expected event. channelNumber is the index in the sensor's channel list, or in
    // learning mode the ordinal of the learned channel; -1 means any channel, as does a null
    // channel.
    struct TestItem {
        int type = 0;
        int channelNumber = 0;
        VarnicInterfaceChannel* channel = nullptr;
        bool bound = false;
        // The channel was deleted with its interface: the item keeps the channel's id in
        // channelNumber and matches nothing until a channel takes it over.
        bool lost = false;
        // Of a lost channel: its interface's kind, and the last channel made before it went.
        int lostKind = 0;
        std::uint64_t lostAfter = 0;
        // Which interface the lost channel went with, as an identity only (never followed): with
        // lostAfter it tells the channels of one interface from those of another that went at
        // the same time. Kept once the item took a channel back, so that each interface that
        // comes back stands for one interface that went.
        std::uintptr_t lostFrom = 0;
        bool takenBack = false;
    };

    explicit TimerTestEngine(VarnicMeasurement* owner = nullptr);

    // Reads a TimerTest string; unknown letters are logged and skipped.
    bool SetTests(const QString& text);
    // Offers one event; true when it yields a result.
    bool Step(const MacroDigitalEvent& event);
    double ResultTime() const;
    // Start of a run.
    void ResetRun();
    // Binds the items to the sensor's channels: every item with force, else only those without
    // a channel.
    void BindChannels(bool force);
    // Empties the tests and restores every default.
    void Clear();
    void AddTest(int type, VarnicInterfaceChannel* itemChannel);
    bool GetTest(int index, VarnicInterfaceChannel*& itemChannel, int& type) const;
    // Moves the items that refer to channelNumber to the channel.
    void SetTestChannel(int channelNumber, VarnicInterfaceChannel* itemChannel);
    // The channel is about to be deleted: no item may keep pointing to it.
    void ForgetChannel(const VarnicInterfaceChannel* gone);
    bool HasLostChannel() const;
    // The device of a deleted interface came back with new channels: the items that lost a
    // channel of the same ID on an interface of the same kind take this one, if it was made
    // after they lost theirs. Interfaces of one kind are not told apart by their channels, so
    // the channels of one interface that comes back go only to items that lost their channels
    // with one and the same interface, and no other interface's channels go to those: two
    // items that tested two gates never end up on one. True when an item took the channel.
    bool TakeBackChannel(VarnicInterfaceChannel* channel);
    // The id of the item's channel, also of one that was deleted; false for an item without.
    bool GetTestChannelId(int index, int& channelId) const;

    VarnicMeasurement* measurement = nullptr;
    std::vector<TestItem> tests;
    int position = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    double interval = 0.0;
    bool chain = false;
    bool letterN = true;
    bool learnChannels = false;
    int direction = 0;
    int learnedCount = 0;
    int stopAfter = 0;
    int restartAfter = 0;
    int completions = 0;
    int resultKind = 0;
    int timeKind = 0;
    int parity = 0;
    double result = 0.0;

private:
    void ForgetLearnedChannels();
    void Restart();
    void LearnChannel(VarnicInterfaceChannel* eventChannel);
    void ApplyDirection();
    void SetResult(const MacroDigitalEvent& event);
};
