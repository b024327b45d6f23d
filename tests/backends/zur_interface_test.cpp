// The function generator back-end against a recording USB driver: the numbers its vendor
// requests carry, the order in which a newly bound instrument receives the settings, the
// outputs following sampling, and the status poll with its events.
#include "backends/zur_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "transports/usb_driver.h"

#include <QSet>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace {

// A 32-bit number travels in the two 16-bit fields of a request, low half in value and high half
// in index. 1234567 is 0x0012D687, so value is 0xD687 and index 0x0012.
struct SentRequest {
    int request;
    quint16 value;
    quint16 index;
};

// Records every vendor request; OUT requests listed in `refused` fail, IN requests answer the
// 4-byte little-endian word scripted for them or fail when none is.
class RecordingGeneratorDriver : public UsbDriver {
public:
    int VendorId() const override { return VarnicVendorId; }
    int ProductId() const override { return 10; }
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        // The whole setting fits in value and index, so an OUT request must come without a data
        // stage.
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0);
        // Recorded before the refusal is decided, so a refused request still shows up in `sent`
        // and tests can tell an attempt from a request never made.
        sent.push_back({request, value, index});
        return !refused.contains(request);
    }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        EXPECT_EQ(value, 0);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(length, 4);
        // Counted ahead of the lookup, so a read that fails still counts as a poll.
        ++reads[request];
        const auto found = words.find(request);
        if (found == words.end())
            return false;
        // Unsigned, so that shifting out the bytes of a negative word is well defined.
        const std::uint32_t word = std::uint32_t(found->second);
        const quint8 bytes[4] = {quint8(word), quint8(word >> 8), quint8(word >> 16),
                                 quint8(word >> 24)};
        std::memcpy(buffer, bytes, 4);
        if (actual)
            *actual = 4;
        return true;
    }

    // The request codes alone, in sending order, so a test can compare a whole sequence at once.
    QList<int> Requests() const
    {
        QList<int> out;
        for (const SentRequest& one : sent)
            out.append(one.request);
        return out;
    }

    std::vector<SentRequest> sent;
    QSet<int> refused;
    std::map<int, std::int32_t> words;
    std::map<int, int> reads;
};

class FunctionGeneratorTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        generator = std::make_unique<ZURInterface>();
        // With no channel the output stays null and the assertion below reports it, instead of an
        // index into an empty list.
        output = generator->Channels().isEmpty() ? nullptr : generator->Channels()[0]->GetOutput();
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override
    {
        // The generator goes before the base fixture takes down what it set up.
        generator.reset();
        SpectrometerFixture::TearDown();
    }

    // Binds the driver and switches the output on, then forgets what that sent.
    void BindEnabled()
    {
        ASSERT_TRUE(generator->SetDriver(&usb));
        ASSERT_TRUE(output->SetEnabled(true));
        usb.sent.clear();
    }

    // Declared ahead of the generator that holds its address: members are destroyed in reverse
    // order, so the driver outlives the generator even if TearDown did not run.
    RecordingGeneratorDriver usb;
    std::unique_ptr<ZURInterface> generator;
    VarnicOutput* output = nullptr;
};

// Every setting in the order a bound instrument receives them.
const QList<int> SettingRequests = {64, 66, 68, 69, 67, 70, 71, 72, 73, 74, 75, 76, 77, 78};

} // namespace

TEST_F(FunctionGeneratorTest, RegisteredForItsKindWithOneOutput)
{
    ZInterfaceFactoryScope scope;
    RegisterFunctionGeneratorInterface();
    std::unique_ptr<VarnicInterface> created(ZInterfaceFactory::Instance().Create(11, 0));
    ASSERT_NE(dynamic_cast<ZURInterface*>(created.get()), nullptr);
    EXPECT_EQ(created->GetKind(), 11);
    EXPECT_EQ(created->GetName(), QStringLiteral("ZUR"));
    ASSERT_EQ(created->GetOutputs().size(), 1);
    EXPECT_EQ(created->GetOutputs()[0], created->Channels()[0]->GetOutput());
    // A created interface has no driver until SetDriver gives it one.
    EXPECT_EQ(created->GetDriver(), nullptr);
}

TEST_F(FunctionGeneratorTest, SettingsAreSentAsScaledThirtyTwoBitNumbers)
{
    struct Case {
        const char* what;
        std::function<bool(VarnicOutput&)> set;
        int request;
        quint16 value;
        quint16 index;
    };
    // Frequencies and voltages are multiplied by 1000 and cut to an integer: 70.0 becomes 70000 =
    // 0x00011170, and 0.0015 becomes 1.5 and then 1. An offset of -0.0019 gives -1, which fills
    // both halves with 0xFFFF. Sweep type and duration are sent unscaled, the duration losing its
    // fraction.
    const Case cases[] = {
        {"frequency", [](VarnicOutput& o) { return o.SetFrequency(1234.5678); }, 66, 0xD687,
         0x0012},
        {"negative offset truncates toward zero",
         [](VarnicOutput& o) { return o.SetOffset(-0.0019); }, 71, 0xFFFF, 0xFFFF},
        {"limit", [](VarnicOutput& o) { return o.SetVoltageLimit(10.0); }, 72, 10000, 0},
        {"sweep type", [](VarnicOutput& o) { return o.SetSweepType(2); }, 74, 2, 0},
        {"sweep start", [](VarnicOutput& o) { return o.SetSweepInitFreq(70.0); }, 75, 0x1170,
         0x0001},
        {"sweep end", [](VarnicOutput& o) { return o.SetSweepFinalFreq(0.5); }, 76, 500, 0},
        {"sweep step", [](VarnicOutput& o) { return o.SetSweepStepFreq(0.0015); }, 77, 1, 0},
        {"sweep duration", [](VarnicOutput& o) { return o.SetSweepDuration(7.9); }, 78, 7, 0},
    };
    BindEnabled();
    for (const Case& c : cases) {
        // Cleared for each case, so the single request expected below belongs to this setter.
        usb.sent.clear();
        EXPECT_TRUE(c.set(*output)) << c.what;
        ASSERT_EQ(usb.sent.size(), 1u) << c.what;
        EXPECT_EQ(usb.sent[0].request, c.request) << c.what;
        EXPECT_EQ(usb.sent[0].value, c.value) << c.what;
        EXPECT_EQ(usb.sent[0].index, c.index) << c.what;
    }
}

TEST_F(FunctionGeneratorTest, DCVoltageSendsSignedThenMagnitudeOnlyWhenAccepted)
{
    BindEnabled();
    ASSERT_TRUE(output->SetVoltageLimit(10.0));
    ASSERT_TRUE(output->SetWaveform(VarnicOutput::WaveDC));
    // Drops the requests that the limit and the waveform have just caused.
    usb.sent.clear();

    EXPECT_TRUE(output->SetAmplitude(-2.5));
    // With the DC waveform one amplitude makes two requests: 67 carries the signed value in
    // thousandths, 70 its magnitude.
    ASSERT_EQ(usb.Requests(), (QList<int>{67, 70}));
    EXPECT_EQ(usb.sent[0].value, 0xF63C); // -2500
    EXPECT_EQ(usb.sent[0].index, 0xFFFF);
    EXPECT_EQ(usb.sent[1].value, 2500);
    EXPECT_EQ(usb.sent[1].index, 0);

    usb.sent.clear();
    // Once 67 is refused the setter returns false and 70 is not attempted, so the magnitude does
    // not change without its signed value.
    usb.refused = {67};
    EXPECT_FALSE(output->SetAmplitude(-1.0));
    EXPECT_EQ(usb.Requests(), (QList<int>{67}));
}

TEST_F(FunctionGeneratorTest, ScaleIsSentTwiceOnlyWhenTheFirstIsAccepted)
{
    BindEnabled();
    EXPECT_TRUE(output->SetPercent(42.5));
    ASSERT_EQ(usb.Requests(), (QList<int>{68, 69}));
    // Percent goes out in hundredths, 42.5 as 4250, and both requests carry the same number.
    EXPECT_EQ(usb.sent[0].value, 4250);
    EXPECT_EQ(usb.sent[1].value, 4250);

    usb.sent.clear();
    // Refusing the second request is enough to fail the setter, although the first was accepted.
    usb.refused = {69};
    EXPECT_FALSE(output->SetPercent(10.0));
    usb.sent.clear();
    // Refusing the first ends the pair, so 69 must not appear.
    usb.refused = {68};
    EXPECT_FALSE(output->SetPercent(20.0));
    EXPECT_EQ(usb.Requests(), (QList<int>{68}));
}

TEST_F(FunctionGeneratorTest, WaveTypesAndCurrentLimitsMapToInstrumentCodes)
{
    // Types 1, 2 and 5 map to one less than themselves, and 9, 10, 13 and 14 to four less. Types
    // 6, 7, 8, 15 and 0 share code 0 with type 1.
    const std::pair<int, int> waves[] = {{1, 0}, {2, 1}, {5, 4}, {6, 0},  {7, 0},  {8, 0},
                                         {9, 5}, {10, 6}, {13, 9}, {14, 10}, {15, 0}, {0, 0}};
    // The codes are 550, 1100 and 1500 in decimal; the unlisted type 3 falls back to the code of
    // type 0.
    const std::pair<int, int> limits[] = {{0, 0x226}, {1, 0x44C}, {2, 0x5DC}, {3, 0x226}};
    BindEnabled();
    for (const auto& [wave, code] : waves) {
        usb.sent.clear();
        EXPECT_TRUE(output->SetWaveform(wave));
        // Types 6, 7 and 8 follow one another with the same code, and each still sends its own
        // request.
        ASSERT_EQ(usb.Requests(), (QList<int>{64})) << wave;
        EXPECT_EQ(usb.sent[0].value, code) << "wave type " << wave;
        EXPECT_EQ(usb.sent[0].index, 0);
    }
    for (const auto& [type, code] : limits) {
        usb.sent.clear();
        EXPECT_TRUE(output->SetCurrentLimit(type));
        ASSERT_EQ(usb.Requests(), (QList<int>{73})) << type;
        EXPECT_EQ(usb.sent[0].value, code) << "limit type " << type;
        EXPECT_EQ(usb.sent[0].index, 0);
    }
}

TEST_F(FunctionGeneratorTest, BindingSendsTheEnableStateThenEverySettingInOrder)
{
    ASSERT_TRUE(generator->SetDriver(&usb));
    EXPECT_EQ(generator->GetProductId(), 10);
    EXPECT_EQ(generator->GetDriver(), &usb);
    // The enable request is inverted: 1 switches the output off and 0 switches it on. A disabled
    // output is therefore switched off before it receives a setting.
    EXPECT_EQ(usb.Requests(), QList<int>{65} + SettingRequests);
    EXPECT_EQ(usb.sent[0].value, 1); // disabled

    // An enabled output gets its settings ahead of the enable, then all of them again.
    ASSERT_TRUE(output->SetEnabled(true));
    // Unbinding clears the product id, but the output remembers that it was enabled, which decides
    // the order at the next binding.
    ASSERT_TRUE(generator->SetDriver(nullptr));
    EXPECT_EQ(generator->GetProductId(), 0);
    usb.sent.clear();
    ASSERT_TRUE(generator->SetDriver(&usb));
    // 14 settings, the enable and the same 14 again make 29 requests; the enable sits at index 14,
    // right after the first round.
    EXPECT_EQ(usb.Requests(), SettingRequests + QList<int>{65} + SettingRequests);
    EXPECT_EQ(usb.sent[SettingRequests.size()].value, 0); // enabled
}

TEST_F(FunctionGeneratorTest, WithoutInstrumentEveryOutputOperationFails)
{
    // A failed enable must also leave the state off, or the output would claim to run with no
    // instrument behind it.
    EXPECT_FALSE(output->SetEnabled(true));
    EXPECT_FALSE(output->IsEnabled());
    EXPECT_FALSE(generator->ApplyFrequency(output));
    EXPECT_FALSE(generator->ApplyScale(output));
    EXPECT_FALSE(generator->ApplyDCVoltage(output));
    EXPECT_FALSE(generator->ApplyCurrentLimit(output));
    EXPECT_FALSE(generator->ApplySweepDuration(output));
    EXPECT_TRUE(usb.sent.empty());
}

TEST_F(FunctionGeneratorTest, PhaseChangeOfAnEnabledOutputSendsNothing)
{
    BindEnabled();
    // None of the requests in SettingRequests carries a phase, so the setter reports false instead
    // of passing the change off as applied.
    EXPECT_FALSE(output->SetPhase(90.0));
    EXPECT_TRUE(usb.sent.empty());
}

TEST_F(FunctionGeneratorTest, AutomaticOutputFollowsSampling)
{
    ASSERT_TRUE(generator->SetDriver(&usb));
    // Set after binding and then cleared, so the list below holds just what the start of sampling
    // sends.
    output->SetMode(VarnicOutput::ModeAutomatic);
    usb.sent.clear();

    ASSERT_TRUE(generator->PrepareSampling());
    EXPECT_TRUE(output->IsEnabled());
    // The instrument gets its settings before the output goes live. Unlike a binding, this sends
    // no second round.
    EXPECT_EQ(usb.Requests(), SettingRequests + QList<int>{65});
    EXPECT_EQ(usb.sent.back().value, 0);

    usb.sent.clear();
    generator->StopAllSensors();
    EXPECT_FALSE(output->IsEnabled());
    // Stopping sends the switch-off alone and leaves the settings as they are.
    ASSERT_EQ(usb.Requests(), QList<int>{65});
    EXPECT_EQ(usb.sent.back().value, 1);
}

TEST_F(FunctionGeneratorTest, StatusPollReadsOnceASecondAndRaisesOnChange)
{
    // Put in place before binding and polling, so the poll interval is measured on this clock.
    TestSupport::FakeClock clock;
    ASSERT_TRUE(generator->SetDriver(&usb));
    TestSupport::EventRecorder<Kestrom::IOutput&, Kestrom::OvercurrentChangedEventArgs&>
        overcurrent(output->overcurrentChanged);
    TestSupport::EventRecorder<Kestrom::IOutput&, Kestrom::RMSChangedEventArgs&> rms(
        output->rmsChanged);
    // Request 96 answers the overcurrent flag and 97 the RMS current in thousandths, 1234 meaning
    // 1.234.
    usb.words = {{96, 1}, {97, 1234}};

    // Both poll methods share one timer. The first call reads at once, the second comes too early,
    // and at exactly 1000 ms the interval has not yet passed, so each word is read once.
    generator->PollForConnections();
    generator->PollForData();
    clock.Advance(1000);
    generator->PollForData();
    EXPECT_EQ(usb.reads[96], 1);
    EXPECT_EQ(usb.reads[97], 1);
    ASSERT_EQ(overcurrent.Count(), 1);
    EXPECT_EQ(overcurrent.Last().sender, output);
    EXPECT_TRUE(overcurrent.Last().args.Overcurrent);
    ASSERT_EQ(rms.Count(), 1);
    EXPECT_EQ(rms.Last().sender, output);
    EXPECT_DOUBLE_EQ(rms.Last().args.Current, 1.234);

    double reading = 0.0;
    // Index 0 gives the RMS current, 1 the overcurrent state as 0 or 1, and any higher index tried
    // here is refused.
    EXPECT_TRUE(output->GetStatus(0, reading));
    EXPECT_DOUBLE_EQ(reading, 1.234);
    EXPECT_TRUE(output->GetStatus(1, reading));
    EXPECT_EQ(reading, 1.0);
    EXPECT_FALSE(output->GetStatus(2, reading));

    // The same readings raise nothing; failed reads count as no overcurrent and RMS 0.
    clock.Advance(1);
    // 1001 ms after the first read the interval is over, and this method may do the reading too.
    generator->PollForConnections();
    EXPECT_EQ(usb.reads[96], 2);
    EXPECT_EQ(overcurrent.Count(), 1);
    EXPECT_EQ(rms.Count(), 1);
    // With no words scripted both reads fail. The fallback values differ from the last readings,
    // true and 1.234, so both events are raised once more.
    usb.words.clear();
    clock.Advance(1001);
    generator->PollForData();
    ASSERT_EQ(overcurrent.Count(), 2);
    EXPECT_FALSE(overcurrent.Last().args.Overcurrent);
    ASSERT_EQ(rms.Count(), 2);
    EXPECT_EQ(rms.Last().args.Current, 0.0);
}

TEST_F(FunctionGeneratorTest, PollIntervalHoldsPastThirtyTwoBitTickCounts)
{
    // Just under 2^31 ms of uptime (24.8 days): "last poll + 1000" no longer fits 32 bits.
    TestSupport::FakeClock clock(INT64_C(2147483647) - 500);
    ASSERT_TRUE(generator->SetDriver(&usb));
    usb.words = {{96, 0}, {97, 0}};
    // Polled at 2147483147 ms, which puts the next read past 2147484147 and so beyond the 32-bit
    // limit of 2147483647.
    generator->PollForData();
    ASSERT_EQ(usb.reads[96], 1);
    // The clock is now 100 ms above the limit but just 600 ms after the poll. A deadline wrapped
    // to a negative number would already look passed and cause a read here.
    clock.Advance(600);
    generator->PollForData();
    EXPECT_EQ(usb.reads[96], 1);
    // 600 + 401 = 1001 ms, the first moment past the interval.
    clock.Advance(401);
    generator->PollForData();
    EXPECT_EQ(usb.reads[96], 2);
}
