// An output built from the catalogue's Output element: its ranges and waveforms, the voltage
// limit that bounds amplitude and offset, settings that reach the interface only while the
// output is on, its modes, and its element in documents.
#include "hardware/model/varnic_output.h"
#include "tests/hardware/recording_interface.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

using OutputChangedRecorder = EventRecorder<Kestrom::IOutput&, Kestrom::OutputChangedEventArgs&>;

constexpr int kGenerator = 1;
constexpr int kHighAmplitude = 2;
constexpr int kSwitched = 5;
constexpr int kUncatalogued = 7;

} // namespace

class VarnicOutputTest : public HardwareFixture {
protected:
    QByteArray CatalogueText() const override
    {
        QByteArray text = CatalogueXml();
        text.replace("</Datasheets>", R"(<Outputs>
    <Output ID="1" NameTag="SignalOut" Ordinal="2">
      <Waveform Waveforms="Sine,Square,,Foo,DC"/>
      <Frequency Min="0.1" Max="1000" Step="0.1"/>
      <Amplitude Min="0.5" Max="2"/>
      <Offset Min="-10" Max="10"/>
      <VoltageLimit Min="0" Max="10"/>
      <CurrentLimit Min="0" Max="3"/>
      <Unknown Min="1" Max="2"/>
      <Frequency Min="1" Max="500"/>
    </Output>
    <Output ID="2" NameTag="SignalOut">
      <Amplitude Min="2" Max="5"/>
    </Output>
    <Output ID="5" NameTag="Switch">
      <DCVoltage Min="0" Max="5"/>
    </Output>
  </Outputs>
</Datasheets>)");
        return text;
    }
    QByteArray StringsTable() const override
    {
        QByteArray text = StringsText();
        text.replace("[SensorStrings]\n", "[SensorStrings]\nSignalOut=Output %1\nSwitch=Switch\n");
        return text;
    }
    void TearDown() override
    {
        owner.reset();
        HardwareFixture::TearDown();
    }

    std::unique_ptr<RecordingInterface> owner = std::make_unique<RecordingInterface>();
};

TEST_F(VarnicOutputTest, DefinitionGivesNameRangesWaveformsAndStartingValues)
{
    VarnicOutput generator(kGenerator);
    EXPECT_EQ(generator.GetName(), QStringLiteral("Output 2"));
    QVector<int> waveforms;
    EXPECT_TRUE(generator.GetSupportedWaveforms(waveforms));
    EXPECT_EQ(waveforms, (QVector<int>{1, 2, 9}));
    EXPECT_TRUE(generator.GetKindFlag());
    EXPECT_EQ(generator.GetWaveform(), 1) << "Sine is offered";
    EXPECT_DOUBLE_EQ(generator.GetVoltageLimit(), 10.0);
    EXPECT_DOUBLE_EQ(generator.GetAmplitude(), 1.0) << "1 lies inside 0.5 to 2";
    EXPECT_EQ(generator.GetCurrentLimit(), 2);

    double min = 0, max = 0;
    int a = 0, b = 0;
    ASSERT_TRUE(generator.GetParameterRange(VarnicOutput::ParamFrequency, min, max, a, b));
    EXPECT_EQ(QVector<double>({min, max}), QVector<double>({1.0, 500.0})) << "the later child";
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(generator.SupportsParameter(VarnicOutput::ParamPhase));

    double value = 0.0;
    EXPECT_TRUE(generator.GetParameterValue(VarnicOutput::ParamCurrentLimit, value));
    EXPECT_DOUBLE_EQ(value, 2.0);
    EXPECT_FALSE(generator.GetParameterValue(VarnicOutput::ParamPhase, value));
    EXPECT_DOUBLE_EQ(value, 1.0);

    VarnicOutput high(kHighAmplitude);
    EXPECT_DOUBLE_EQ(high.GetAmplitude(), 0.0) << "1 lies outside 2 to 5";
    EXPECT_EQ(high.GetWaveform(), 0);
    EXPECT_EQ(high.GetName(), QStringLiteral("Output %1")) << "no ordinal to put in";

    VarnicOutput unknown(kUncatalogued);
    EXPECT_TRUE(unknown.GetName().isEmpty());
    EXPECT_FALSE(unknown.GetKindFlag());
    for (int id = 0; id <= 13; ++id)
        EXPECT_FALSE(unknown.SupportsParameter(id)) << id;
    EXPECT_FALSE(unknown.GetParameterValue(VarnicOutput::ParamAmplitude, value));
    EXPECT_DOUBLE_EQ(value, 1.0);
}

TEST_F(VarnicOutputTest, VoltageLimitBoundsAmplitudeAndOffset)
{
    const struct {
        const char* label;
        int waveform;
        double limit;
        double amplitude;
        double offset;
        double setAmplitude; // applied last; NaN: set the offset instead
        double setOffset;
        double wantAmplitude;
        double wantOffset;
    } cases[] = {
        {"DC above", 9, 5, 0, 0, 7, qQNaN(), 5, 0},
        {"DC below", 9, 5, 0, 0, -7, qQNaN(), -5, 0},
        {"sine offset up", 1, 10, 4, 0, qQNaN(), 8, 4, 6},
        {"sine amplitude over", 1, 10, 4, 3, 12, qQNaN(), 10, 0},
        {"sine offset down", 1, 10, 4, 0, qQNaN(), -8, 4, -6},
        {"sine within", 1, 10, 4, 0, qQNaN(), 5, 4, 5},
    };
    for (const auto& row : cases) {
        VarnicOutput output(kGenerator);
        output.SetVoltageLimit(100);
        output.SetWaveform(row.waveform);
        output.SetAmplitude(row.amplitude);
        output.SetOffset(row.offset);
        output.SetVoltageLimit(row.limit);
        if (!qIsNaN(row.setAmplitude))
            EXPECT_FALSE(output.SetAmplitude(row.setAmplitude)) << "no owner";
        else
            output.SetOffset(row.setOffset);
        EXPECT_DOUBLE_EQ(output.GetAmplitude(), row.wantAmplitude) << row.label;
        EXPECT_DOUBLE_EQ(output.GetOffset(), row.wantOffset) << row.label;
    }
}

TEST_F(VarnicOutputTest, SettingsReachTheInterfaceOnlyWhileTheOutputIsOn)
{
    VarnicOutput output(kGenerator);
    output.SetOwner(owner.get());
    EXPECT_TRUE(output.SetFrequency(50));
    EXPECT_DOUBLE_EQ(output.GetFrequency(), 50);
    EXPECT_TRUE(owner->calls.isEmpty()) << "an output that is off sends nothing";

    OutputChangedRecorder changed(Root().OutputChanged);
    EXPECT_TRUE(output.SetEnabled(true));
    EXPECT_TRUE(output.IsEnabled());
    ASSERT_EQ(changed.Count(), 1);
    EXPECT_EQ(changed.Last().sender, &output);
    EXPECT_TRUE(changed.Last().args.State);

    owner->calls.clear();
    const struct {
        const char* operation;
        std::function<bool()> set;
    } setters[] = {
        {"ApplyWaveType", [&] { return output.SetWaveform(2); }},
        {"ApplyFrequency", [&] { return output.SetFrequency(60); }},
        {"ApplyScale", [&] { return output.SetPercent(25); }},
        {"ApplyPhase", [&] { return output.SetPhase(90); }},
        {"ApplyDCVoltage", [&] { return output.SetAmplitude(1.5); }},
        {"ApplyDCOffset", [&] { return output.SetOffset(0.5); }},
        {"ApplyDCLimit", [&] { return output.SetVoltageLimit(8); }},
        {"ApplyCurrentLimit", [&] { return output.SetCurrentLimit(1); }},
        {"ApplySweepType", [&] { return output.SetSweepType(1); }},
        {"ApplySweepInitFrequency", [&] { return output.SetSweepInitFreq(20); }},
        {"ApplySweepFinalFrequency", [&] { return output.SetSweepFinalFreq(200); }},
        {"ApplySweepStepFrequency", [&] { return output.SetSweepStepFreq(5); }},
        {"ApplySweepDuration", [&] { return output.SetSweepDuration(3); }},
    };
    for (bool answer : {true, false}) {
        owner->applyResult = answer;
        for (const auto& row : setters) {
            owner->calls.clear();
            EXPECT_EQ(row.set(), answer) << row.operation;
            EXPECT_EQ(owner->Operations(), QStringList{QLatin1String(row.operation)});
        }
    }

    // The interface refuses to switch on: the output stays off and says so.
    owner->applyResult = false;
    VarnicOutput refused(kGenerator);
    refused.SetOwner(owner.get());
    EXPECT_FALSE(refused.SetEnabled(true));
    EXPECT_FALSE(refused.IsEnabled());
    EXPECT_FALSE(changed.Last().args.State);

    VarnicOutput orphan(kGenerator);
    EXPECT_FALSE(orphan.SetEnabled(true));
    EXPECT_TRUE(orphan.IsEnabled()) << "stored, though nothing drives it";
    EXPECT_FALSE(orphan.SetFrequency(5));
}

TEST_F(VarnicOutputTest, AutomaticModeLeavesARunningOutputOn)
{
    VarnicOutput output(kGenerator);
    output.SetOwner(owner.get());
    EXPECT_TRUE(output.SetMode(VarnicOutput::ModeOn));
    EXPECT_TRUE(output.IsEnabled());

    ASSERT_EQ(Root().StartSampling(false), 0);
    EXPECT_FALSE(output.SetMode(VarnicOutput::ModeAutomatic));
    EXPECT_TRUE(output.IsEnabled()) << "sampling keeps it on";
    EXPECT_EQ(output.GetMode(), VarnicOutput::ModeAutomatic);
    Root().StopSampling(false, false);

    VarnicOutput idle(kGenerator);
    idle.SetOwner(owner.get());
    idle.SetMode(VarnicOutput::ModeOn);
    idle.SetMode(VarnicOutput::ModeAutomatic);
    EXPECT_FALSE(idle.IsEnabled()) << "off until sampling starts";
    EXPECT_TRUE(idle.SetMode(VarnicOutput::ModeOn));
    EXPECT_TRUE(idle.SetMode(VarnicOutput::ModeOff));
    EXPECT_FALSE(idle.IsEnabled());
    EXPECT_FALSE(idle.SetMode(7));
    EXPECT_EQ(idle.GetMode(), 7);
}

TEST_F(VarnicOutputTest, ElementRoundTripsTheSettingsAndOnlyKindFiveComesBackOn)
{
    for (int kind : {kGenerator, kSwitched}) {
        VarnicOutput output(kind);
        output.SetOwner(owner.get());
        output.SetEnabled(true);
        output.SetVoltageLimit(10);
        output.SetWaveform(2);
        output.SetFrequency(123.5);
        output.SetPhase(45);
        output.SetPercent(30);
        output.SetAmplitude(1.25);
        output.SetOffset(-0.5);
        output.SetCurrentLimit(3);
        output.SetSweepType(1);
        output.SetSweepInitFreq(11);
        output.SetSweepFinalFreq(111);
        output.SetSweepStepFreq(2);
        output.SetSweepDuration(7);
        output.AssignName(QStringLiteral("Drive"));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Output"));
        ASSERT_TRUE(output.Save(element));
        EXPECT_EQ(element.attribute(QStringLiteral("ID")).toInt(), kind);
        EXPECT_EQ(element.attribute(QStringLiteral("Enabled")), QStringLiteral("1"));

        VarnicOutput back(kind);
        back.SetOwner(owner.get());
        owner->calls.clear();
        OutputChangedRecorder changed(Root().OutputChanged);
        ASSERT_TRUE(back.Load(element));
        EXPECT_TRUE(owner->calls.isEmpty()) << "nothing is sent while loading";
        EXPECT_EQ(changed.Count(), 1);
        EXPECT_EQ(back.IsEnabled(), kind == kSwitched) << kind;
        EXPECT_EQ(back.GetUuid(), output.GetUuid());
        EXPECT_EQ(back.GetName(), QStringLiteral("Drive"));
        EXPECT_EQ(back.GetWaveform(), 2);
        EXPECT_DOUBLE_EQ(back.GetFrequency(), 123.5);
        EXPECT_DOUBLE_EQ(back.GetPhase(), 45);
        EXPECT_DOUBLE_EQ(back.GetPercent(), 30);
        EXPECT_DOUBLE_EQ(back.GetAmplitude(), 1.25);
        EXPECT_DOUBLE_EQ(back.GetOffset(), -0.5);
        EXPECT_DOUBLE_EQ(back.GetVoltageLimit(), 10);
        EXPECT_EQ(back.GetCurrentLimit(), 3);
        EXPECT_EQ(back.GetSweepType(), 1);
        EXPECT_DOUBLE_EQ(back.GetSweepInitFreq(), 11);
        EXPECT_DOUBLE_EQ(back.GetSweepFinalFreq(), 111);
        EXPECT_DOUBLE_EQ(back.GetSweepStepFreq(), 2);
        EXPECT_DOUBLE_EQ(back.GetSweepDuration(), 7);
    }

    // An empty element: the name stays, frequency reads 1 and the rest 0.
    VarnicOutput bare(kGenerator);
    QDomDocument document;
    QDomElement empty = document.createElement(QStringLiteral("Output"));
    bare.Load(empty);
    EXPECT_EQ(bare.GetName(), QStringLiteral("Output 2"));
    EXPECT_DOUBLE_EQ(bare.GetFrequency(), 1.0);
    EXPECT_DOUBLE_EQ(bare.GetSweepDuration(), 0.0);
    EXPECT_EQ(bare.GetWaveform(), 0);
}

TEST_F(VarnicOutputTest, StatusComesFromTheOwner)
{
    VarnicOutput output(kGenerator);
    double value = -1;
    EXPECT_FALSE(output.GetStatus(0, value));
    output.SetOwner(owner.get());
    owner->statusValue = 0.25;
    EXPECT_TRUE(output.GetStatus(0, value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    int code = 9;
    EXPECT_TRUE(output.GetParameterCode(3, code));
    EXPECT_EQ(code, 0);
    double factor = 0;
    int exponent = 9;
    EXPECT_TRUE(output.GetParameterFactor(3, factor, exponent));
    EXPECT_DOUBLE_EQ(factor, 1.0);
    EXPECT_EQ(exponent, 0);
}
