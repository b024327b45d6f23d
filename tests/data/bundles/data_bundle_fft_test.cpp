// The FFT bundle: the spectrum it publishes, how it follows a growing signal, how N is chosen
// and kept inside the sample buffer, reads by frequency, normalisation and its saved form.
#include "data/bundles/data_bundle_fft.h"

#include "data/bundles/nearest_data_point.h"
#include "data/repository/data_set.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/support/wait.h"

#include <QDomDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include <gtest/gtest.h>

using namespace BundleTest;

namespace {

constexpr double kFftPi = 3.14159265358979323846;

// 2|X(k)| / N of the samples, zero-padded to N, by the plain sum.
double LineAmplitude(const std::vector<double>& samples, int n, int k)
{
    std::complex<double> sum;
    // Samples past index n - 1 are left out, and a block shorter than n simply ends early. The
    // missing terms would be zeros and add nothing to the sum, which is all that zero-padding
    // means here.
    for (std::size_t j = 0; j < samples.size() && int(j) < n; ++j)
        sum += samples[j] * std::polar(1.0, -2 * kFftPi * double(k) * double(j) / n);
    return (k == 0 ? 1.0 : 2.0) * std::abs(sum) / n;
}

// Fixture for the FFT tests. Bundles come from the repository and go back to it in the destructor,
// which runs before the base fixture's own destruction, while its repository member still exists.
class FftBundleTest : public BundleFixture {
protected:
    ~FftBundleTest() override
    {
        for (ZData::IDataBundle* bundle : made)
            repository->DeleteDataBundle(bundle);
    }

    // The bundle is recorded before the cast, so it is handed back even if it turns out to be of
    // another type. In that case the result is null, which is why the tests assert on it first.
    ZDataBundleFFT* MakeFft()
    {
        ZData::IDataBundle* bundle = repository->CreateDataBundleFFT(nullptr);
        made.push_back(bundle);
        return dynamic_cast<ZDataBundleFFT*>(bundle);
    }

    // Samples of the signal every dt, starting at time 0.
    ZDataSet* AddSignal(const std::vector<double>& samples, double dt)
    {
        measurement = AddRunMeasurement(QStringLiteral("S"));
        std::vector<double> times;
        for (std::size_t i = 0; i < samples.size(); ++i)
            times.push_back(double(i) * dt);
        return AddRun(*measurement, times, samples);
    }

    // Sample i is taken at time i / rate. The rate has to agree with the dt given to AddSignal, as
    // 100 does with 0.01, or the peak appears at another frequency than hz.
    static std::vector<double> Sine(int count, double hz, double rate)
    {
        std::vector<double> samples;
        for (int i = 0; i < count; ++i)
            samples.push_back(std::sin(2 * kFftPi * hz * i / rate));
        return samples;
    }

    std::vector<ZData::IDataBundle*> made;
    // Points at the measurement of the latest signal; another AddSignal replaces it.
    RunMeasurement* measurement = nullptr;
};

// The signal bound, the spectrum as the bundle's processing leaves it.
ZDataBundleFFT* Bind(ZDataBundleFFT* fft, const ZDataToken& token)
{
    fft->SetInputToken(1, token);
    dynamic_cast<ZDataBundle*>(fft->GetInnerBundle())->FlushChanges();
    return fft;
}

std::vector<double> Amplitudes(ZDataBundleFFT& fft)
{
    std::vector<double> values;
    for (int i = 0; i < fft.GetCount(); ++i) {
        ZDataValue x;
        ZDataValue y;
        EXPECT_EQ(fft.GetPoint(i, x, y), 0);
        values.push_back(y.ToDouble());
    }
    return values;
}

TEST_F(FftBundleTest, TheSpectrumOfTheNewestSamplesIsPublishedAtHalfLineSteps)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    const std::vector<double> samples = Sine(600, 5, 100);
    Bind(fft, TokenOf(*measurement, AddSignal(samples, 0.01)));
    ASSERT_EQ(fft->GetIdealSampleRequired(), 512u);
    ASSERT_EQ(fft->GetCount(), 254);
    // Times every 0.01 s are not exact in binary.
    EXPECT_NEAR(fft->GetSamplingFrequency(), 100.0, 1e-9);
    // At 100 Hz this is 100 / 512 = 0.1953125 Hz between lines.
    const double step = fft->GetSamplingFrequency() / 512;
    EXPECT_DOUBLE_EQ(fft->GetXInterval(), step);

    // The newest 512 samples but the very last: indices 87 to 598.
    const std::vector<double> block(samples.begin() + 87, samples.begin() + 599);
    int peak = 0;
    for (int i = 0; i < fft->GetCount(); ++i) {
        ZDataValue x;
        ZDataValue y;
        ASSERT_EQ(fft->GetPoint(i, x, y), 0);
        EXPECT_NEAR(x.ToDouble(), (i + 0.5) * step, 1e-12) << i;
        EXPECT_NEAR(y.ToDouble(), LineAmplitude(block, 512, i + 1), 1e-9) << i;
        ZDataValue px;
        ZDataValue py;
        // The best point so far is read again for the comparison. The strict test below keeps the
        // first of equal peaks.
        fft->GetPoint(peak, px, py);
        if (y.ToDouble() > py.ToDouble())
            peak = i;
    }
    ZDataValue x;
    ZDataValue y;
    ASSERT_EQ(fft->GetPoint(peak, x, y), 0);
    EXPECT_NEAR(x.ToDouble(), 5.0, step) << "the peak lies within one line of 5 Hz";
    // The last valid index is 253, so 254 is the first one refused.
    EXPECT_EQ(fft->GetPoint(254, x, y), int(ZData::InvalidIndex));
}

TEST_F(FftBundleTest, TheFirstSampleOfABlockTakesPartInTheTransform)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    // The block is samples 87 to 598: an impulse at its first sample has a flat spectrum.
    std::vector<double> samples(600, 0.0);
    // The two non-zero samples tell a shifted block apart. With the right block only the 1 takes
    // part and each line is 2 / 512; a block one sample later would lose the 1, take in the 5 and
    // give 10 / 512.
    samples[87] = 1.0;
    samples[599] = 5.0;
    Bind(fft, TokenOf(*measurement, AddSignal(samples, 0.01)));
    const std::vector<double> amplitudes = Amplitudes(*fft);
    ASSERT_EQ(amplitudes.size(), 254u);
    for (double a : amplitudes)
        EXPECT_NEAR(a, 2.0 / 512, 1e-12);
}

TEST_F(FftBundleTest, GrowingBlocksWaitForMoreThanSixteenSamplesInUpdateModeZero)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    // A new bundle is in mode 3, and one step from there wraps round to mode 0.
    fft->CycleUpdateMode();
    ASSERT_EQ(fft->GetUpdateMode(), 0);
    const std::vector<double> samples = Sine(20, 7, 100);
    // The run starts with one sample and grows by one per round, with a flush after each append,
    // so the first spectrum can be tied to an exact sample count.
    ZDataSet* run = AddSignal({samples[0]}, 0.01);
    Bind(fft, TokenOf(*measurement, run));
    auto* inner = dynamic_cast<ZDataBundle*>(fft->GetInnerBundle());
    int firstAt = -1;
    for (int i = 1; i < 20; ++i) {
        ASSERT_EQ(run->AppendValue(ZDataValue(i * 0.01), ZDataValue(samples[std::size_t(i)])), 0u);
        inner->FlushChanges();
        // Entered once, at the first spectrum. At that moment i is both the index of the newest
        // sample and the number of samples before it.
        if (firstAt < 0 && fft->GetPublishedCount() > 0) {
            firstAt = i;
            // After the block of more than 16 samples the next one is due at the following power
            // of two, 32.
            EXPECT_EQ(fft->GetCurrentSampleRequired(), 32u);
            // The 17 samples before the newest, zero-padded to 512.
            const std::vector<double> block(samples.begin(), samples.begin() + i);
            const std::vector<double> amplitudes = Amplitudes(*fft);
            ASSERT_EQ(amplitudes.size(), 254u);
            for (int k = 0; k < 254; ++k)
                EXPECT_NEAR(amplitudes[std::size_t(k)], LineAmplitude(block, 512, k + 1), 1e-9)
                    << k;
        }
    }
    // At i = 16 the run holds 17 samples, and 16 without the newest, which is not yet more than
    // 16. At i = 17 the count is 17 and the spectrum appears.
    EXPECT_EQ(firstAt, 17) << "once more than 16 samples are counted";
    // The loop ends with 19 samples counted, short of the 32 needed for another spectrum.
    EXPECT_EQ(fft->GetPublishedCount(), 1);
}

TEST_F(FftBundleTest, UpdateModeThreeRecomputesAtEveryChange)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    ASSERT_EQ(fft->GetUpdateMode(), 3);
    // Three samples are far below the 16 that mode 0 waits for, so a spectrum at this length shows
    // that mode 3 has no such threshold.
    ZDataSet* run = AddSignal({0.0, 1.0, 0.5}, 0.01);
    Bind(fft, TokenOf(*measurement, run));
    auto* inner = dynamic_cast<ZDataBundle*>(fft->GetInnerBundle());
    for (int i = 3; i < 10; ++i) {
        // Taken anew in each round, so every single append has to lead to a new spectrum. How many
        // one flush publishes is left open.
        const int before = fft->GetPublishedCount();
        ASSERT_EQ(run->AppendValue(ZDataValue(i * 0.01), ZDataValue(double(i % 3))), 0u);
        inner->FlushChanges();
        EXPECT_GT(fft->GetPublishedCount(), before) << i;
    }
}

TEST_F(FftBundleTest, TheTransformSizeIsAPowerOfTwoWithinItsLimits)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    // The rows run in order on one bundle. Sizes between powers of two go down, 1000 to 512, while
    // 10 is raised to the lower limit of 16. 9000 is above the upper limit: the call answers false
    // and the size reads 8192 afterwards.
    const struct {
        int n;
        bool accepted;
        std::uint32_t size;
    } ideal[] = {{1000, true, 512}, {8192, true, 8192}, {9000, false, 8192}, {10, true, 16}};
    for (const auto& c : ideal) {
        EXPECT_EQ(fft->SetIdealSampleRequired(c.n), c.accepted) << c.n;
        EXPECT_EQ(fft->GetIdealSampleRequired(), c.size) << c.n;
    }

    fft->SetIdealSampleRequired(512);
    fft->SetFrequencyRange(0, 5, ZDataValue(10.0), false);
    EXPECT_EQ(fft->GetIdealSampleRequired(), 512u) << "440 lines asked for";

    // No sampling frequency or no span: nothing to divide by, N stays.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two ranges have a sampling frequency of 0 and NaN; the third has no width and the
    // fourth runs backwards, from 6 to 5.
    for (const auto& range : {std::array<double, 3>{0, 5, 0}, std::array<double, 3>{0, 5, nan},
                              std::array<double, 3>{5, 5, 10}, std::array<double, 3>{6, 5, 10}}) {
        fft->SetFrequencyRange(range[0], range[1], ZDataValue(range[2]), true);
        EXPECT_EQ(fft->GetIdealSampleRequired(), 512u);
    }

    // The maximum is itself brought to a power of two from 16 to 8192: 3000 becomes 2048, and zero
    // or negative values become 16. Lowering it must pull the ideal size down as well, since that
    // was 512 before these rows.
    const struct {
        int given;
        std::uint32_t maximum;
    } maxima[] = {{100000, 8192}, {3000, 2048}, {16, 16}, {0, 16}, {-5, 16}};
    for (const auto& c : maxima) {
        fft->SetMaximumSampleSize(c.given);
        EXPECT_EQ(fft->GetMaximumSampleSize(), c.maximum) << c.given;
        EXPECT_LE(fft->GetIdealSampleRequired(), c.maximum) << c.given;
    }
}

// Load is a second way in for the sizes, apart from the setters, and has to keep the same limits.
// A genuine saved form is taken, its two sizes are overwritten, and another bundle loads the
// result.
TEST_F(FftBundleTest, SizesFromADocumentNeverWritePastTheSampleBuffer)
{
    // 9000 samples are enough for the largest block, 8192 and the newest sample left out of it.
    const std::vector<double> samples = Sine(9000, 5, 100);
    ZDataSet* run = AddSignal(samples, 0.01);
    const ZDataToken token = TokenOf(*measurement, run);
    // 1000 is rounded down, zeros are raised to 16, and huge values end at 8192. In the last row
    // the ideal size is within the limits but has to give way to the smaller maximum.
    const struct {
        const char* ideal;
        const char* maximum;
        std::uint32_t size;
    } cases[] = {{"1000", "8192", 512},
                 {"65536", "65536", 8192},
                 {"0", "0", 16},
                 {"1000000000", "1000000000", 8192},
                 {"8192", "2048", 2048}};
    for (const auto& c : cases) {
        ZDataBundleFFT* saved = MakeFft();
        ASSERT_NE(saved, nullptr);
        Bind(saved, token);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Bundle"));
        saved->Save(element);
        QDomElement properties = element.firstChildElement(QStringLiteral("BundleFFTProperties"));
        // Setting an attribute on a null element does nothing, so without this stop the test would
        // go on with the sizes as they were saved.
        ASSERT_FALSE(properties.isNull());
        // A QDomElement refers to the node in the document, so this changes the child of the
        // element that is loaded below.
        properties.setAttribute(QStringLiteral("BundleFFTIdealSampleRequired"), c.ideal);
        properties.setAttribute(QStringLiteral("BundleFFTMaximumSampleSize"), c.maximum);

        ZDataBundleFFT* loaded = MakeFft();
        ASSERT_NE(loaded, nullptr);
        loaded->Load(element);
        dynamic_cast<ZDataBundle*>(loaded->GetInnerBundle())->FlushChanges();
        // Asks for the transform outright, so that the count below belongs to the loaded size: 6
        // points for 16, 4094 for 8192.
        loaded->Recalculate();
        EXPECT_EQ(loaded->GetIdealSampleRequired(), c.size) << c.ideal;
        EXPECT_EQ(loaded->GetCount(), int(c.size / 2 - 2)) << c.ideal;
    }
}

TEST_F(FftBundleTest, EqualTimesGiveNoSpectrum)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    measurement = AddRunMeasurement(QStringLiteral("S"));
    // AddRun is called directly because AddSignal would space the times. Forty samples at time 1.0
    // have no interval from which a sampling frequency could be taken.
    ZDataSet* run = AddRun(*measurement, std::vector<double>(40, 1.0), Sine(40, 5, 100));
    Bind(fft, TokenOf(*measurement, run));
    fft->Recalculate();
    EXPECT_EQ(fft->GetPublishedCount(), 0);
    EXPECT_EQ(fft->GetCount(), 0);
    // This 10 cannot come from the signal, whose times have no spacing; it must stay a usable
    // number and not turn into infinity or NaN.
    EXPECT_DOUBLE_EQ(fft->GetSamplingFrequency(), 10.0);
}

TEST_F(FftBundleTest, ReadsByFrequencyAnswerTheLineOrTwoBeyondTheSpectrum)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    Bind(fft, TokenOf(*measurement, AddSignal(Sine(600, 5, 100), 0.01)));
    ZDataValue x;
    ZDataValue y;
    ASSERT_EQ(fft->GetDataAtFrequency(5.0, x, y), 0);
    ZDataValue lineX;
    ZDataValue lineY;
    // 5 Hz is 25.6 steps of 100 / 512 Hz, which falls to point 25, published at 4.98 Hz.
    ASSERT_EQ(fft->GetPoint(25, lineX, lineY), 0);
    EXPECT_EQ(x.ToDouble(), lineX.ToDouble());
    EXPECT_EQ(y.ToDouble(), lineY.ToDouble());
    // The last point lies at 253.5 steps, about 49.5 Hz, so 100 is above the spectrum and -1 below
    // it. NaN and infinity have no index at all and must be refused before one is computed.
    for (double f : {100.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        // Filled beforehand, so that an empty y afterwards proves the failed read cleared it.
        y = ZDataValue(1.0);
        EXPECT_EQ(fft->GetDataAtFrequency(f, x, y), int(ZData::InvalidIndex)) << f;
        EXPECT_TRUE(y.IsEmpty());
    }
}

TEST_F(FftBundleTest, NormalisedThePeakIsOneAndTheRangeZeroToOne)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    std::vector<double> samples = Sine(600, 5, 100);
    // With an amplitude of 3 the raw peak is well away from 1, so a peak of 1 later on can only
    // come from the normalisation.
    for (double& s : samples)
        s *= 3.0;
    Bind(fft, TokenOf(*measurement, AddSignal(samples, 0.01)));
    ZDataValue low;
    ZDataValue high;
    ASSERT_EQ(fft->GetInputStatsRange(1, low, high), 0);
    EXPECT_DOUBLE_EQ(high.ToDouble(), fft->GetPeakAmplitude());
    EXPECT_GT(fft->GetPeakAmplitude(), 2.0);

    fft->SetNormalization(true);
    const std::vector<double> amplitudes = Amplitudes(*fft);
    EXPECT_DOUBLE_EQ(*std::max_element(amplitudes.begin(), amplitudes.end()), 1.0);
    ASSERT_EQ(fft->GetInputStatsRange(1, low, high), 0);
    EXPECT_EQ(low.ToDouble(), 0.0);
    EXPECT_EQ(high.ToDouble(), 1.0);
    // Input 0 is the frequency axis. Its range ends at half the sampling frequency, 50 Hz, and not
    // at the last point near 49.5 Hz.
    ASSERT_EQ(fft->GetInputStatsRange(0, low, high), 0);
    EXPECT_NEAR(high.ToDouble(), 50.0, 1e-9);
}

TEST_F(FftBundleTest, TheSavedFormRestoresSettingsAndSignal)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    Bind(fft, TokenOf(*measurement, AddSignal(Sine(600, 5, 100), 0.01)));
    // Size, normalisation and unit are set before saving, so that a bundle which ignored the
    // document would be noticed; the size, for one, starts at 512.
    fft->SetIdealSampleRequired(256);
    fft->SetNormalization(true);
    ASSERT_EQ(fft->SetInputUnit(0, 0x1F01), 0);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Bundle"));
    fft->Save(element);
    const QDomElement properties = element.firstChildElement(QStringLiteral("BundleFFTProperties"));
    EXPECT_EQ(properties.attribute(QStringLiteral("BundleFFTNormalization")), QStringLiteral("1"));
    EXPECT_EQ(properties.attribute(QStringLiteral("BundleFFTIdealSampleRequired")),
              QStringLiteral("256"));
    // Compared exactly: the text must hold enough digits to give back the same double.
    EXPECT_EQ(properties.attribute(QStringLiteral("BundleFFTSamplingFrequency")).toDouble(),
              fft->GetSamplingFrequency());

    ZDataBundleFFT* loaded = MakeFft();
    ASSERT_NE(loaded, nullptr);
    loaded->Load(element);
    EXPECT_EQ(loaded->GetIdealSampleRequired(), 256u);
    EXPECT_TRUE(loaded->GetNormalization());
    EXPECT_EQ(loaded->GetInputUnit(0), 0x1F01);
    EXPECT_EQ(loaded->GetInputSource(1), measurement);
    // Load brings back the settings and the source; the flush lets the spectrum be worked out
    // before it is compared.
    dynamic_cast<ZDataBundle*>(loaded->GetInnerBundle())->FlushChanges();
    EXPECT_EQ(Amplitudes(*loaded), Amplitudes(*fft));
    ZDataValue x;
    ZDataValue y;
    ASSERT_EQ(loaded->GetPoint(0, x, y), 0);
    // Half a step of 100 / 256 Hz is about 0.195 Hz, which the restored unit turns into 0.000195.
    EXPECT_NEAR(x.ToDouble(), 0.5 * fft->GetSamplingFrequency() / 256 / 1000, 1e-12)
        << "read in kHz";
}

TEST_F(FftBundleTest, SelectedSamplesOfTheSignalGiveTheSpectrumUntilTheSelectionGoes)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    const std::vector<double> samples = Sine(600, 5, 100);
    Bind(fft, TokenOf(*measurement, AddSignal(samples, 0.01)));
    const std::vector<double> whole = Amplitudes(*fft);
    auto* inner = dynamic_cast<ZDataBundle*>(fft->GetInnerBundle());
    ASSERT_NE(inner, nullptr);
    fft->SetSelectionScope(QUuid::createUuid());
    EXPECT_EQ(fft->GetSelectionScopeId(), inner->GetSelectionScopeId());

    ZSelection selection;
    // Selects samples 100 to 199 of input 1, both ends included, which makes 100 samples.
    fft->CreateIndexSelection(selection, 1, 100, 199);
    // The inner bundle's tasks are driven by hand, one timer tick at a time, until none is left.
    // The limit of 100 ticks keeps a task that never finishes from hanging the test.
    for (int k = 0; k < 100 && inner->GetTaskCount() > 0; ++k)
        inner->GetTaskTimer().OnTick();

    ASSERT_TRUE(fft->IsSelectionMode());
    EXPECT_EQ(fft->GetSelectionCount(1), 1);
    EXPECT_TRUE(fft->IsPointSelected(150, 1));
    // All 100 selected samples take part, the last one too, unlike the whole signal, where the
    // newest is left out. They are zero-padded to 512, so there are still 254 points.
    const std::vector<double> selected(samples.begin() + 100, samples.begin() + 200);
    const std::vector<double> amplitudes = Amplitudes(*fft);
    ASSERT_EQ(amplitudes.size(), 254u);
    // A sample of the points: both ends, the peak at 25 with its neighbours, and some in between.
    for (int i : {0, 4, 24, 25, 26, 100, 253})
        EXPECT_NEAR(amplitudes[std::size_t(i)], LineAmplitude(selected, 512, i + 1), 1e-9) << i;

    fft->DeleteSelection(1, selection.Id);
    for (int k = 0; k < 100 && inner->GetTaskCount() > 0; ++k)
        inner->GetTaskTimer().OnTick();
    EXPECT_FALSE(fft->IsSelectionMode());
    // Equal to the last bit, since the same block is transformed again once the selection is gone.
    EXPECT_EQ(Amplitudes(*fft), whole);
}

TEST_F(FftBundleTest, TheSignalBundlesInputEventsAreTheSpectrumsOwn)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    // The recorders have to listen before the signal is bound, because the binding itself raises
    // the first two events.
    BundleRecorder<ZData::ZInputDataSetChangedEventArgs> setChanged(fft->InputDataSetChanged);
    BundleRecorder<ZData::ZInputDataSourceChangedEventArgs> sourceChanged(
        fft->InputDataSourceChanged);
    BundleRecorder<ZData::ZInputDataSetDeletedEventArgs> setDeleted(fft->InputDataSetDeleted);
    ZDataSet* set = AddSignal(Sine(64, 5, 100), 0.01);
    Bind(fft, TokenOf(*measurement, set));
    // The signal is input 1 of the inner bundle; its time axis, input 0, is bound after it.
    const auto signalSet = std::find_if(
        setChanged.Raises().begin(), setChanged.Raises().end(),
        [&](const auto& raise) { return raise.args.Input == 1 && raise.args.NewDataSet == set; });
    ASSERT_NE(signalSet, setChanged.Raises().end());
    // The handler must see the FFT bundle as sender and not the inner one that holds the inputs.
    // The cast gives the interface pointer that is compared.
    EXPECT_EQ(signalSet->sender, static_cast<ZData::IDataBundle*>(fft));
    EXPECT_TRUE(std::any_of(sourceChanged.Raises().begin(), sourceChanged.Raises().end(),
                            [&](const auto& raise) {
                                return raise.args.Input == 1 && raise.args.NewSource == measurement;
                            }));

    // Drops what the binding raised, so that a match below comes from deleting the set.
    setDeleted.Clear();
    measurement->DeleteDataSet(set->GetDataSetID(), true);
    EXPECT_TRUE(std::any_of(setDeleted.Raises().begin(), setDeleted.Raises().end(),
                            [](const auto& raise) { return raise.args.Input == 1; }));
}

TEST_F(FftBundleTest, TheNearestLineOfTheSpectrumIsFound)
{
    ZDataBundleFFT* fft = MakeFft();
    ASSERT_NE(fft, nullptr);
    Bind(fft, TokenOf(*measurement, AddSignal(Sine(600, 5, 100), 0.01)));
    int peak = 0;
    const std::vector<double> amplitudes = Amplitudes(*fft);
    for (std::size_t i = 0; i < amplitudes.size(); ++i) {
        if (amplitudes[i] > amplitudes[std::size_t(peak)])
            peak = int(i);
    }
    ZDataValue px;
    ZDataValue py;
    ASSERT_EQ(fft->GetPoint(peak, px, py), 0);
    BundleRecorder<ZData::ZFindNearestPointEventArgs> found(fft->FindNearestPoint);

    // The position is 0.01 off the peak in both directions, little against the 0.195 Hz between
    // points, so the peak is still the nearest.
    fft->StartNearestPointSearch(px.ToDouble() + 0.01, py.ToDouble() + 0.01, 1.0, 1.0, false);

    // The answer comes through the event some time after the call, so the test waits for it; the
    // recorder was attached before the search for that reason.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return found.Count() > 0; }));
    EXPECT_TRUE(found.Last().args.Found);
    EXPECT_EQ(found.Last().args.Index, peak);
    EXPECT_DOUBLE_EQ(found.Last().args.PointX, px.ToDouble());
    fft->CancelNearestPoint();
}

} // namespace
