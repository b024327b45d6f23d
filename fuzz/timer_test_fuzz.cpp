// Timer tests as a datasheet's TimerTest attribute writes them, offered a stream of digital
// events. Promise: the timer-test macro yields a point exactly when the engine's Step answers
// true for the event, and otherwise leaves its point as it was.
//
// Input: a length byte and the TimerTest string, then events of a type byte (any value, so
// unknown types are offered too), a channel byte (one of three channels, or none), a time and
// a 32-bit count; a type byte of 0xFF resets the run instead.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/macros/timer_test_engine.h"
#include "hardware/model/varnic_interface_channel.h"

#include <array>
#include <cstring>

namespace {

constexpr int kChannels = 3;

// Binds the items by their numbers, as a sensor on the three channels would.
void Bind(TimerTestEngine& engine, const std::array<VarnicInterfaceChannel, kChannels>& channels)
{
    for (TimerTestEngine::TestItem& item : engine.tests) {
        if (!engine.learnChannels && item.channelNumber >= 0 && item.channelNumber < kChannels)
            item.channel =
                const_cast<VarnicInterfaceChannel*>(&channels[std::size_t(item.channelNumber)]);
    }
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const QString tests = QString::fromLatin1(input.ShortBytes());

    std::array<VarnicInterfaceChannel, kChannels> channels;
    for (int i = 0; i < kChannels; ++i)
        channels[std::size_t(i)].SetId(i * 7 % 5);

    VarnicMeasurementMacro macro;
    FUZZ_CHECK(macro.AttachTimerTest(tests));
    TimerTestEngine twin;
    twin.SetTests(tests);
    Bind(*macro.timerTest, channels);
    Bind(twin, channels);

    while (!input.Empty()) {
        const std::uint8_t type = input.Byte();
        if (type == 0xFF) {
            macro.timerTest->ResetRun();
            twin.ResetRun();
            continue;
        }
        const int channel = input.Byte() % (kChannels + 1);
        MacroDigitalEvent event;
        event.type = type % 8;
        event.channel = channel < kChannels ? &channels[std::size_t(channel)] : nullptr;
        event.time = input.Number();
        event.count = int(input.U32());

        const double xBefore = macro.x;
        const double yBefore = macro.y;
        MacroContext().digitalEvent = &event;
        macro.Process();
        MacroContext().digitalEvent = nullptr;
        const bool accepted = twin.Step(event);
        FUZZ_CHECK(macro.valid == accepted);
        if (!accepted)
            FUZZ_CHECK(SameBits(macro.x, xBefore) && SameBits(macro.y, yBefore));
        FUZZ_CHECK(macro.timerTest->position >= 0 &&
                   macro.timerTest->position <= int(macro.timerTest->tests.size()));
    }
    return 0;
}
