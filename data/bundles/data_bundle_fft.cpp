// The FFT bundle.
#include "data/bundles/data_bundle_fft.h"

#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/bundles/nearest_data_point.h"
#include "data/bundles/real_fft.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_results.h"
#include "data/repository/data_set.h"
#include "data/repository/data_source.h"
#include "data/repository/data_storage.h"
#include "data/repository/unit_conversion.h"
#include "foundation/data_source_types.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// These names form the saved document format. Save and Load share them, so changing a string makes
// Load miss the attribute in documents already written.
const QString kFftElement = QStringLiteral("BundleFFTProperties");
const QString kFftNormalization = QStringLiteral("BundleFFTNormalization");
const QString kFftIdealSampleRequired = QStringLiteral("BundleFFTIdealSampleRequired");
const QString kFftCurrentSampleRequired = QStringLiteral("BundleFFTCurrentSampleRequired");
const QString kFftBuffPosSize = QStringLiteral("BundleFFTBuffPosSize");
const QString kFftLastBuffPos = QStringLiteral("BundleFFTLastBuffPos");
const QString kFftMinimumXAxis = QStringLiteral("BundleFFTMinimumXAxis");
const QString kFftMaximumXAxis = QStringLiteral("BundleFFTMaximumXAxis");
const QString kFftSamplingFrequency = QStringLiteral("BundleFFTSamplingFrequency");
const QString kFftMaximumSampleSize = QStringLiteral("BundleFFTMaximumSampleSize");
const QString kFftUnitType = QStringLiteral("BundleFFTIndependentAxisUnitType");

// Spectral lines wanted across the visible span.
constexpr double kLinesAcrossSpan = 220.0;
// The repository's master time token: independent-measurement kind 1.
constexpr int kMasterTimeKind = 1;

using FftEntry = ZDataStatsAccumulator;

// An imaginary value becomes NaN instead of a plausible number. TakeSpacing and SetFrequencyRange
// then reject it through their finiteness tests.
double FftSample(const ZDataValue& value)
{
    return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : double(value.number);
}

// The largest power of two between the start size and the limit that is not above n.
std::uint32_t PowerOfTwoAtMost(double n, std::uint32_t limit)
{
    // The search starts at the start size, so an n that is smaller, negative or NaN still gives
    // that size, not zero. With n = 1000 and a limit of 8192 the doubling stops at 512, because
    // 1024 is above n.
    std::uint32_t size = ZDataBundleFFT::kStartSampleSize;
    while (size * 2 <= limit && double(size * 2) <= n)
        size *= 2;
    return size;
}

constexpr qint32 kFastMonitorMode = 3;

// Adding and removing go through the same call, so one list of events serves both directions and
// the two cannot drift apart.
template <typename Owner, typename Event, typename Handler>
void FftLink(Owner* owner, Event& event, Handler handler, bool follow)
{
    if (follow)
        event.AddDelegate(owner, handler);
    else
        event.RemoveDelegate(owner, handler);
}

ZDataRepository* FftRepository()
{
    return ZDataRepository::Instance();
}

} // namespace

// The buffer is allocated without throwing. If that fails, m_bufferMissing is set and no inner
// bundle is created, but the object stays usable: the fills, transforms and searches test the flag
// and return early.
ZDataBundleFFT::ZDataBundleFFT(ZData::IDataBundleOwner* owner)
    : ZDataBundle(owner), m_buffer(new (std::nothrow) double[kBufferLength]),
      m_frequencyRange(ZDataStatsValues::ResetValues()),
      m_amplitudeRange(ZDataStatsValues::ResetValues()),
      m_normalisedRange(ZDataStatsValues::ResetValues())
{
    m_bufferMissing = !m_buffer;
    if (!m_bufferMissing) {
        DisableStatistics();
        std::fill(m_buffer.get(), m_buffer.get() + kBufferLength, 0.0);
        // The inner bundle holds the time signal, while this bundle's own two inputs hold the
        // spectrum. It stays null when there is no repository or the cast fails, which is why the
        // forwarding methods test m_inner.
        if (ZDataRepository* repository = FftRepository())
            m_inner = dynamic_cast<ZData::IDataBundle2D*>(repository->CreateDataBundle2D(this));
        if (m_inner) {
            FollowInnerEvents(true);
            m_inner->DisableStatistics();
        }
    }
    // The inputs are created even without a buffer, so the read methods find an empty spectrum and
    // not null pointers.
    for (ZDataInput** input : {&m_frequencies, &m_amplitudes}) {
        *input = CreateInput();
        (*input)->EnsureReferenceStorage(false);
        (*input)->ClearCachesLocked();
    }
    // All three ranges start at zero. Only the maxima of the frequency and amplitude ranges move
    // later, in TakeSpacing, SetFrequencyRange and TransformAndPublish.
    for (QList<ZPhysicalQuantity>* record :
         {&m_frequencyRange, &m_amplitudeRange, &m_normalisedRange})
        FftEntry::SetEntry(*record, FftEntry::Minimum, 0.0, true);
    // The normalised range is fixed at 0 to 1, since TransformAndPublish divides by the peak.
    FftEntry::SetEntry(m_normalisedRange, FftEntry::Maximum, 1.0, true);
}

ZDataBundleFFT::~ZDataBundleFFT()
{
    Dispose();
    AnnounceDeletion();
    RemoveAllInputs();
    // From here on GetCount and GetCommittedPointCount answer 0, because they test these two
    // pointers first.
    m_frequencies = nullptr;
    m_amplitudes = nullptr;
    if (m_nearest) {
        // The delegate is detached while the searcher still exists, so that it keeps no handler
        // pointing into this object.
        m_nearest->NearestPointFound.RemoveDelegate(this, &ZDataBundleFFT::OnNearestPointFound);
        m_nearest.reset();
    }
    if (m_inner) {
        // Both groups of events are detached and the owner is cleared before the repository
        // deletes the inner bundle. Otherwise its deletion could call back into an object that is
        // already being destroyed.
        FollowInnerEvents(false);
        FollowInnerInputs(false);
        if (auto* inner = dynamic_cast<ZDataBundle*>(m_inner))
            inner->ClearOwner();
        if (ZDataRepository* repository = FftRepository())
            repository->DeleteDataBundle(m_inner);
        m_inner = nullptr;
    }
}

void ZDataBundleFFT::OnInnerDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    // Only when the repository goes first.
    m_inner = nullptr;
}

// Following the signal --------------------------------------------------------------------------

void ZDataBundleFFT::OnInnerDataChanged(ZData::IDataBundle&,
                                        ZData::ZBundleDataChangedEventArgs& args)
{
    // Counts arriving samples and decides when a new spectrum is due. m_lastBuffPos is the signal
    // position reached so far, and m_buffPosSize is the number of samples gathered since the count
    // last restarted.
    if (m_bufferMissing)
        return;
    const qint32 t = args.ChangeKind;
    const bool removed = t == ZData::ZBundleDataChangedEventArgs::PointsRemoved;
    const ZDataRepository* repository = FftRepository();
    const bool fastMonitor = repository && repository->GetRunState().recordingState == 3;
    // With the position at zero, the next event counts its samples from the beginning of the
    // signal.
    if (removed || (t == ZData::ZBundleDataChangedEventArgs::BurstCompleted && fastMonitor))
        m_lastBuffPos = 0;
    // The old spectrum no longer matches the signal after a removal, so its caches are cleared
    // before listeners hear of the change.
    if (removed) {
        m_frequencies->ClearCachesLocked();
        m_amplitudes->ClearCachesLocked();
        RaiseBundleDataChanged(args);
    }
    if (args.LastIndex < 0) {
        // Nothing left to count from.
        m_buffPosSize = 0;
        if (!removed)
            m_lastBuffPos = 0;
        return;
    }
    const std::uint32_t last = std::uint32_t(args.LastIndex);
    const std::uint32_t n = m_sampleSize;
    // A last index below the known position means the signal has started again, so the else branch
    // restarts the count. A change of kind 3 is processed either way.
    if ((!removed && m_lastBuffPos <= last) || t == 3) {
        m_buffPosSize += last - m_lastBuffPos;
        // A transform is due when the gathered samples exceed N or the current growth step, when N
        // was changed and more than the start size is present, or on every event in update mode 3.
        const bool due = m_buffPosSize > n || m_buffPosSize > m_currentSampleRequired ||
                         (m_sizeChanged && last > kStartSampleSize) || m_updateMode == 3;
        if (due) {
            // Counting back from the newest sample gives a block of N samples straight away, or of
            // all there are when the signal is shorter. There is no wait for N new ones.
            if ((m_sizeChanged && m_updateMode != 0) || m_updateMode == 3)
                m_buffPosSize = std::min(last, n);
            if (n < m_currentSampleRequired)
                m_currentSampleRequired = n;
            // The position must be stored before the fill, because FillFromNewest takes it as the
            // end of the block.
            m_lastBuffPos = last;
            if (FillFromNewest())
                TransformAndPublish();
            // The growth steps give an early, coarse spectrum that sharpens. With N = 1024 and
            // samples arriving singly, transforms come at 17, 33 and 65 gathered samples, and so
            // on. The count is kept while the step doubles. Once the step equals N the count
            // returns to zero, so the next transform waits for more than N new samples, unless a
            // size change or mode 3 brings it forward.
            if (m_buffPosSize >= m_currentSampleRequired) {
                if (m_currentSampleRequired < n) {
                    m_currentSampleRequired *= 2;
                } else {
                    m_buffPosSize = 0;
                    m_growing = false;
                }
            }
            m_sizeChanged = false;
        }
    } else {
        m_buffPosSize = 0;
    }
    // After a removal the position stays at zero, so the samples that remain are counted again by
    // the next event.
    if (!removed)
        m_lastBuffPos = last;
}

// Sample k of a block goes to position k + 1, where the transform reads it.
bool ZDataBundleFFT::FillFromNewest()
{
    if (m_bufferMissing || !m_inner)
        return false;
    // A full block is the N samples before m_lastBuffPos: with N = 1024 and a position of 5000 it
    // starts at 3976 and ends at 4999. A short block starts m_buffPosSize samples back: with 200
    // gathered and a position of 3000 it starts at 2800.
    const std::uint32_t n = m_sampleSize;
    const bool full = m_buffPosSize >= n;
    const qint64 count = full ? qint64(n) : qint64(m_lastBuffPos);
    const qint64 start = qint64(m_lastBuffPos) - (full ? qint64(n) : qint64(m_buffPosSize));
    // The counters can claim more samples than lie before the position, for example after a load.
    // Returning false keeps the published spectrum as it is.
    if (start < 0)
        return false;
    int read = int(count);
    if (m_inner->GetPoints(int(start), read, m_times, m_signal) != ZData::NoError)
        return false;
    double* buffer = m_buffer.get();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (full) {
            if (i < m_signal.size())
                buffer[i + 1] = FftSample(m_signal[i]);
        } else {
            // A short block is padded with zeros up to N. The transform length, and with it the
            // line spacing, therefore does not depend on how many samples have arrived.
            buffer[i + 1] = i < m_buffPosSize && i < m_signal.size() ? FftSample(m_signal[i]) : 0.0;
        }
    }
    // Without a usable spacing the lines would have no frequencies, so the fill counts as failed
    // and the callers that test the result publish nothing.
    return TakeSpacing(m_times);
}

// The sampling frequency from the spacing of the newest two times; equal or unreadable times give
// none.
bool ZDataBundleFFT::TakeSpacing(const std::vector<ZDataValue>& times)
{
    if (times.size() < 2)
        return false;
    const double dt = FftSample(times[times.size() - 1]) - FftSample(times[times.size() - 2]);
    if (!std::isfinite(dt) || dt == 0.0)
        return false;
    // This is half the sampling frequency, the highest frequency the samples can represent. A
    // spacing of 0.001 gives 500; with N = 1024 the step is 500 / 512 = 0.9765625 and the sampling
    // frequency is 1000.
    const double half = 0.5 / dt;
    m_frequencyStep = half / (m_sampleSize / 2);
    m_samplingFrequency = 2 * half;
    FftEntry::SetEntry(m_frequencyRange, FftEntry::Maximum, half, true);
    return true;
}

// Transforms the buffer in place, so the samples are gone afterwards and a fill must come before
// each call. The sampling values set by TakeSpacing supply the frequencies.
void ZDataBundleFFT::TransformAndPublish()
{
    if (m_bufferMissing)
        return;
    const std::uint32_t n = m_sampleSize;
    double* buffer = m_buffer.get();
    RealFft(buffer, int(n));
    // After the transform, position 0 holds the index of the highest line. An index outside 1 to
    // N/2 + 1, or NaN, falls back to 1 so that the buffer is not read at a wrong place.
    const double peakPosition = buffer[0];
    const std::uint32_t peak =
        peakPosition >= 1 && peakPosition <= n / 2 + 1 ? std::uint32_t(peakPosition) : 1;
    m_peakAmplitude = buffer[peak];
    FftEntry::SetEntry(m_amplitudeRange, FftEntry::Maximum, m_peakAmplitude, true);

    // The earlier count is taken before anything is written, because the kind of change reported
    // below depends on whether the spectrum has grown.
    const quint32 before = m_frequencies->GetCount();
    m_frequencies->EnsureReferenceStorage(false);
    m_amplitudes->EnsureReferenceStorage(false);
    // A silent signal has a peak of zero. Its amplitudes are then stored undivided, which avoids 0
    // / 0.
    const bool divide = m_normalization && m_peakAmplitude != 0.0;
    const double step = m_frequencyStep;
    // Position 1, at zero frequency, is left out, so position i becomes point i - 2. For N = 1024,
    // positions 2 to 511 give 510 points.
    for (std::uint32_t i = 2; i < n / 2; ++i) {
        m_amplitudes->AppendToWriteCache(
            ZDataValue(divide ? buffer[i] / m_peakAmplitude : buffer[i]));
        // Point k gets the frequency (k + 0.5) times the step, the middle of its band. With a step
        // of 0.9765625 the first point lies at 0.48828125.
        m_frequencies->AppendToWriteCache(ZDataValue((i - 1) * step - step / 2));
    }
    // Both axes are flushed before the events are raised, so a listener that reads back at once
    // finds frequencies and amplitudes of the same transform.
    m_amplitudes->FlushReference();
    m_frequencies->FlushReference();
    ++m_published;

    ZData::ZBundleDataChangedEventArgs changed;
    changed.FirstIndex = 0;
    changed.LastIndex = int(n / 2) - 1;
    changed.PreviousLastIndex = int(n / 2) - 1;
    changed.ChangeKind = m_frequencies->GetCount() > before
                             ? ZData::ZBundleDataChangedEventArgs::PointsChanged
                             : ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
    changed.RecordKind = 1;
    changed.RecordReason = 3;
    changed.Flag = false;
    RaiseBundleDataChanged(changed);
    ZData::ZDataStatsEventArgs stats;
    stats.values.complete = true;
    stats.values.inputIndex = int(n / 2) - 1;
    RaiseInputDataStats(stats);
}

// Rebuilds the spectrum from samples the inner bundle already holds, for changes of settings when
// no new data will trigger it. It does nothing until a signal is bound and its first point can be
// read.
void ZDataBundleFFT::Recalculate()
{
    if (m_bufferMissing || !m_inner)
        return;
    const ZData::IDataInfo* signal = m_inner->GetInputDataSet(1);
    if (!signal || signal->GetDataSetID().isNull())
        return;
    ZDataValue time;
    ZDataValue value;
    m_inner->GetPoint(0, time, value);
    if (time.IsEmpty() || value.IsEmpty())
        return;
    // The count is zero just after a full block was used. It is given a value here so that the
    // fill has samples to take.
    if (m_buffPosSize == 0)
        m_buffPosSize = m_currentSampleRequired;
    // With fewer gathered samples than N, the fill reaches back over all samples up to the
    // position. For N = 1024 a position of 3000 gives a full block, while a position of 700 gives
    // 700 samples and 324 zeros.
    if (m_sampleSize > m_buffPosSize)
        m_buffPosSize = m_lastBuffPos;
    if (FillFromNewest())
        TransformAndPublish();
}

// Sizes -------------------------------------------------------------------------------------------

void ZDataBundleFFT::SetNormalization(bool normalised)
{
    // The division by the peak is part of the stored amplitudes, so switching it needs a new
    // transform and not just another way of reading.
    m_normalization = normalised;
    Recalculate();
}

void ZDataBundleFFT::IncreaseSampleSize()
{
    if (m_sampleSize >= m_maximumSampleSize)
        return;
    m_sampleSize *= 2;
    // While data is arriving, the next due transform picks up the new N by itself. Without live
    // data nothing would trigger one.
    if (!IsAnyInputLive())
        Recalculate();
}

void ZDataBundleFFT::DecreaseSampleSize()
{
    if (m_sampleSize <= kStartSampleSize)
        return;
    m_sampleSize /= 2;
    if (!IsAnyInputLive())
        Recalculate();
}

bool ZDataBundleFFT::SetIdealSampleRequired(int n)
{
    // A size above the maximum is refused and N stays unchanged. Smaller requests are rounded
    // down, so 1000 gives 512, and anything below the start size gives the start size. No
    // transform is run here.
    if (n > int(m_maximumSampleSize))
        return false;
    m_sampleSize = PowerOfTwoAtMost(double(n), m_maximumSampleSize);
    return true;
}

std::uint32_t ZDataBundleFFT::WantedSampleCount(double samplingFrequency, double span) const
{
    // Lines lie samplingFrequency / N apart, so this is the N that puts 220 of them in the span. A
    // sampling frequency of 1000 and a span of 100 give 2200.
    const double wanted = samplingFrequency / (span / kLinesAcrossSpan);
    // The negated test also catches NaN, which 0 / 0 yields when neither a range nor a sampling
    // frequency is known. An infinite result from a zero span is capped below, since converting it
    // to an integer would be undefined.
    if (!(wanted >= 0))
        return 0;
    return wanted >= 4294967295.0 ? 4294967295u : std::uint32_t(wanted);
}

void ZDataBundleFFT::SetMaximumSampleSize(int maximum)
{
    // The buffer holds the fills of at most 8192 samples.
    const std::uint32_t m = PowerOfTwoAtMost(double(maximum), kLargestSampleSize);
    if (m == m_maximumSampleSize)
        return;
    const std::uint32_t wanted =
        WantedSampleCount(m_samplingFrequency, m_maximumXAxis - m_minimumXAxis);
    const std::uint32_t before = m_sampleSize;
    // Lowering the maximum cuts N down to it. Raising it lets N double until the wanted count is
    // reached: with 2200 wanted, N goes from 1024 to 4096 if the maximum allows. Both sizes are
    // powers of two, so the doubling cannot step over m.
    if (m < m_maximumSampleSize) {
        if (m_sampleSize > m)
            m_sampleSize = m;
    } else {
        while (m_sampleSize < m && m_sampleSize < wanted)
            m_sampleSize *= 2;
    }
    m_growing = true;
    // This flag makes the next data event transform without waiting for the growth step, provided
    // more than the start size of samples is present.
    m_sizeChanged = true;
    // In update mode 0 a larger N begins with a fresh count. The other modes fill the larger block
    // from samples already held.
    if (m_updateMode == 0 && m_sampleSize > before)
        m_buffPosSize = 0;
    m_maximumSampleSize = m;
    if (!IsAnyInputLive())
        Recalculate();
}

// Chooses N so that the visible span shows about the wanted number of lines, then remembers the
// span. An unusable frequency or span returns early and leaves the remembered axis limits as they
// were.
void ZDataBundleFFT::SetFrequencyRange(double minimum, double maximum,
                                       const ZDataValue& samplingFrequency, bool preferLarger)
{
    const double f = FftSample(samplingFrequency);
    // Without a sampling frequency or a span there is nothing to divide by: N stays.
    if (!(f > 0) || !std::isfinite(f) || !(maximum > minimum) || !std::isfinite(maximum - minimum))
        return;
    const double nyquist = f / 2;
    FftEntry::SetEntry(m_frequencyRange, FftEntry::Maximum, nyquist, true);
    // Nothing exists above half the sampling frequency, so a wider view does not lower the wanted
    // size any further.
    const double span = std::min(nyquist, maximum - minimum);
    const std::uint32_t wanted = WantedSampleCount(f, span);
    const std::uint32_t before = m_sampleSize;
    std::uint32_t n = m_sampleSize;
    // A size is far from the wanted one when they differ by more than a quarter of that size,
    // which is 256 for 1024.
    const auto far = [&](std::uint32_t size) {
        return std::fabs(double(wanted) - double(size)) > double(size - size / 2) / 2;
    };
    bool changed = true;
    if (!preferLarger && wanted <= n) {
        if (wanted == n) {
            changed = false;
        } else {
            // Halving stops at or below the wanted size, and the next larger size is taken back if
            // that is far off. From 4096 with 700 wanted it reaches 512; the difference of 188 is
            // above 128, so N becomes 1024. With 600 wanted it stays at 512.
            while (n > kStartSampleSize && n > wanted)
                n /= 2;
            if (n > kStartSampleSize && far(n) && n / 2 > kStartSampleSize)
                n *= 2;
        }
    } else if (n < m_maximumSampleSize) {
        // Growth works the other way round. From 512 with 2200 wanted it reaches 4096; the
        // difference of 1896 is above 1024, so N falls back to 2048. With 3500 wanted it stays at
        // 4096.
        while (n < wanted && n * 2 <= m_maximumSampleSize)
            n *= 2;
        if (n < m_maximumSampleSize && far(n) && n / 2 > kStartSampleSize)
            n /= 2;
    }
    // The flag is cleared only when the wanted count equals N exactly. In the other cases the
    // spectrum is rebuilt even if N ends where it began.
    if (changed) {
        m_sampleSize = n;
        m_growing = true;
        m_sizeChanged = true;
        if (m_updateMode == 0 && n > before)
            m_buffPosSize = 0;
        if (!IsAnyInputLive()) {
            // While a selection is shown, the rebuild must use the selected samples. Recalculate
            // would replace them with the newest ones.
            if (m_selectionMode) {
                FillFromSelection();
                TransformAndPublish();
            } else {
                Recalculate();
            }
        }
    }
    m_minimumXAxis = minimum;
    m_maximumXAxis = maximum;
}

void ZDataBundleFFT::CycleUpdateMode()
{
    // The modes run 0, 1, 2, 3 and back to 0, and a value outside that range also returns to 0.
    m_updateMode = m_updateMode >= 0 && m_updateMode < 3 ? m_updateMode + 1 : 0;
}

void ZDataBundleFFT::ResetGrowth()
{
    // The recalculation comes first because it still needs the gathered count and may change it.
    // The counters are reset afterwards so that growth starts again from the smallest size.
    Recalculate();
    m_currentSampleRequired = kStartSampleSize;
    m_buffPosSize = 0;
}

int ZDataBundleFFT::GetDataAtFrequency(double f, ZDataValue& x, ZDataValue& y)
{
    x.Clear();
    y.Clear();
    // This is f divided by the line spacing. With N = 1024 and a sampling frequency of 1000, f =
    // 100 gives 102.4 and so point 102, whose stored frequency is 102.5 steps, about 100.1.
    const double position = m_sampleSize * f / m_samplingFrequency;
    // The range check keeps the conversion to int defined even for the log, since the position is
    // NaN or infinite while the sampling frequency is zero.
    qDebug().noquote() << QString::asprintf(
        "-GetDataAtFrequency indexFrequency =%f, IndexAtFreq = %d, mSamplingFrequency =%10f, "
        "mFFTIdealSampleRequired =%d",
        f, position >= 0 && position < 2147483647.0 ? int(position) : -1, m_samplingFrequency,
        int(m_sampleSize));
    // A negative or undefined frequency names no line.
    if (!(position >= 0) || position >= double(GetCount()))
        return ZData::InvalidIndex;
    const int index = int(position);
    int code = GetInputValue(kFrequencyInput, index, x);
    if (code == ZData::NoError)
        code = GetInputValue(kAmplitudeInput, index, y);
    qDebug().noquote() << QString::asprintf(
        "+GetDataAtFrequency indexFrequency =%f, IndexAtFreq = %d, mSamplingFrequency =%10f, "
        "mFFTIdealSampleRequired =%d",
        f, index, m_samplingFrequency, int(m_sampleSize));
    return code;
}

// Reads -------------------------------------------------------------------------------------------

int ZDataBundleFFT::GetCount() const
{
    if (!m_frequencies || !m_amplitudes)
        return 0;
    return int(std::max(m_frequencies->GetCount(), m_amplitudes->GetCount()));
}

int ZDataBundleFFT::GetCommittedPointCount() const
{
    if (!m_frequencies || !m_amplitudes)
        return 0;
    return int(std::max(m_frequencies->GetCommittedCount(), m_amplitudes->GetCommittedCount()));
}

int ZDataBundleFFT::GetPoint(int index, ZDataValue& x, ZDataValue& y) const
{
    x.Clear();
    y.Clear();
    if (index < 0 || index >= GetCount())
        return ZData::InvalidIndex;
    int code = GetInputValue(kFrequencyInput, index, x);
    // Frequencies are stored undivided and scaled on reading, so a change of unit needs no new
    // transform. With a divisor of 1000 a stored 2500 is returned as 2.5.
    x /= m_unitDivisor;
    if (code == ZData::NoError)
        code = GetInputValue(kAmplitudeInput, index, y);
    return code;
}

int ZDataBundleFFT::GetPointText(int index, ZTextValue& x, ZTextValue& y) const
{
    if (index < 0 || index >= GetCount())
        return ZData::InvalidIndex;
    const int code = GetInputValueText(kFrequencyInput, index, x);
    return code != ZData::NoError ? code : GetInputValueText(kAmplitudeInput, index, y);
}

int ZDataBundleFFT::GetLastPoint(ZDataValue& x, ZDataValue& y) const
{
    // On an empty spectrum the index is -1, which GetPoint answers with InvalidIndex and two
    // cleared values.
    return GetPoint(GetCount() - 1, x, y);
}

int ZDataBundleFFT::GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                              std::vector<ZDataValue>& y)
{
    x.clear();
    y.clear();
    if (first < 0 || first >= GetCount()) {
        count = 0;
        return ZData::InvalidIndex;
    }
    std::vector<ZDataValue> frequencies;
    // The frequency read works on a copy of the count, so the amplitude read still starts from the
    // number the caller asked for. The count returned is the one from the amplitude read.
    int read = count;
    int code = GetInputValuesBlock(kFrequencyInput, first, read, frequencies);
    if (code != ZData::NoError)
        return code;
    code = GetInputValuesBlock(kAmplitudeInput, first, count, y);
    for (const ZDataValue& f : frequencies)
        x.push_back(f / m_unitDivisor);
    return code;
}

// Answers from the ranges kept by the transform, because statistics are switched off for this
// bundle. Inputs other than the two of the spectrum get default values.
void ZDataBundleFFT::GetInputStatsValues(ZDataStatsValues& values, int input) const
{
    values = ZDataStatsValues();
    if (input == kFrequencyInput)
        values.values = m_frequencyRange;
    else if (input == kAmplitudeInput)
        values.values = m_normalization ? m_normalisedRange : m_amplitudeRange;
    values.complete = m_frequencies && m_frequencies->GetCount() > 0;
}

int ZDataBundleFFT::GetInputStatsRange(int input, ZDataValue& low, ZDataValue& high) const
{
    // Before any signal position is known there is no peak or sampling frequency to report, so the
    // base class answers.
    if (m_lastBuffPos == 0 || (input != kFrequencyInput && input != kAmplitudeInput))
        return ZDataBundle::GetInputStatsRange(input, low, high);
    low = ZDataValue(0.0);
    if (input == kAmplitudeInput)
        high = ZDataValue(m_normalization ? 1.0 : m_peakAmplitude);
    else
        high = ZDataValue(m_samplingFrequency / 2);
    return ZData::NoError;
}

// The signal --------------------------------------------------------------------------------------

void ZDataBundleFFT::SetInputToken(int input, const ZDataToken& token)
{
    if (!m_inner)
        return;
    m_inner->SetInputToken(input, token);
    // The time input is bound to the master time token after the caller's token is set, so a token
    // passed for input 0 does not survive when there is a repository.
    if (const ZDataRepository* repository = FftRepository())
        m_inner->SetInputToken(0, repository->GetMasterToken(kMasterTimeKind));
    FollowInnerInputs(true);
}

// The inner bundle's events the spectrum follows from its construction on.
void ZDataBundleFFT::FollowInnerEvents(bool follow)
{
    // m_inner is used unchecked here, so callers must have tested it, as the constructor and
    // destructor do.
    FftLink(this, m_inner->BundleDataChanged, &ZDataBundleFFT::OnInnerDataChanged, follow);
    FftLink(this, m_inner->DataBundleDeleted, &ZDataBundleFFT::OnInnerDeleted, follow);
    FftLink(this, m_inner->InputDataSourceDeleted, &ZDataBundleFFT::OnInnerSourceDeleted, follow);
    FftLink(this, m_inner->InputDataSourceRestored, &ZDataBundleFFT::OnInnerSourceRestored, follow);
    FftLink(this, m_inner->InputDataSetFollowed, &ZDataBundleFFT::OnInnerSetFollowed, follow);
    FftLink(this, m_inner->InputDataSourceChanged, &ZDataBundleFFT::OnInnerSourceChanged, follow);
    FftLink(this, m_inner->InputDataSetChanged, &ZDataBundleFFT::OnInnerSetChanged, follow);
    FftLink(this, m_inner->InputNumberFormatterChanged, &ZDataBundleFFT::OnInnerFormatterChanged,
            follow);
}

// Those of its data sets and selections, once a signal is bound.
void ZDataBundleFFT::FollowInnerInputs(bool follow)
{
    // SetInputToken runs this on each call. The flag keeps the handlers from being added twice,
    // and it makes the destructor's call do nothing when no signal was ever bound.
    if (!m_inner || m_followingInnerInputs == follow)
        return;
    m_followingInnerInputs = follow;
    FftLink(this, m_inner->InputDataSetDeleted, &ZDataBundleFFT::OnInnerSetDeleted, follow);
    FftLink(this, m_inner->InputDataSetRestored, &ZDataBundleFFT::OnInnerSetRestored, follow);
    FftLink(this, m_inner->SelectionAdded, &ZDataBundleFFT::OnInnerSelectionAdded, follow);
    FftLink(this, m_inner->SelectionUpdated, &ZDataBundleFFT::OnInnerSelectionUpdated, follow);
    FftLink(this, m_inner->SelectionActivated, &ZDataBundleFFT::OnInnerSelectionActivated, follow);
    FftLink(this, m_inner->SelectionDeactivated, &ZDataBundleFFT::OnInnerSelectionDeactivated,
            follow);
    FftLink(this, m_inner->SelectionRemoved, &ZDataBundleFFT::OnInnerSelectionRemoved, follow);
}

void ZDataBundleFFT::GetInputToken(ZDataToken& token, int input) const
{
    if (m_inner)
        m_inner->GetInputToken(token, input);
    else
        token = ZDataToken();
}

ZData::IDataSource* ZDataBundleFFT::GetInputSource(int input) const
{
    // For tokens, sources and data sets the input numbers mean those of the inner bundle, where 1
    // is the signal, and not the spectrum's own inputs.
    return m_inner ? m_inner->GetInputSource(input) : nullptr;
}

ZData::IDataInfo* ZDataBundleFFT::GetInputDataSet(int input) const
{
    return m_inner ? m_inner->GetInputDataSet(input) : nullptr;
}

int ZDataBundleFFT::SetInputUnit(int input, int unit)
{
    if (input != kFrequencyInput)
        return m_inner ? m_inner->SetInputUnit(input, unit) : int(ZData::InvalidOperation);
    // Just the divisor used by GetPoint and GetPoints changes here. The stored frequencies stay as
    // they are, and units of other inputs belong to the signal.
    m_unitType = unit;
    switch (unit) {
    case 0x1F00:
        m_unitDivisor = 1.0;
        break;
    case 0x1F01:
        m_unitDivisor = 1000.0;
        break;
    case 0x1F02:
        m_unitDivisor = 1000000.0;
        break;
    case 0x1F03:
        m_unitDivisor = 1000000000.0;
        break;
    default:
        break;
    }
    return ZData::NoError;
}

int ZDataBundleFFT::GetInputUnit(int input) const
{
    return input == kFrequencyInput ? m_unitType : ZDataBundle::GetInputUnit(input);
}

int ZDataBundleFFT::GetInputSourceType(int input) const
{
    return input == kFrequencyInput ? 1008 : ZDataBundle::GetInputSourceType(input);
}

bool ZDataBundleFFT::IsAnyInputLive() const
{
    // The size setters use this answer to decide between recalculating at once and leaving it to
    // the next data event.
    return m_inner && m_inner->IsAnyInputLive();
}

bool ZDataBundleFFT::HasSelections() const
{
    return m_inner && m_inner->HasSelections();
}

int ZDataBundleFFT::GetAlignmentMode() const
{
    return m_inner ? m_inner->GetAlignmentMode() : 0;
}

void ZDataBundleFFT::SetAlignmentMode(int mode)
{
    if (m_inner)
        m_inner->SetAlignmentMode(mode);
}

void ZDataBundleFFT::SetBurstMode(int mode)
{
    if (m_inner)
        m_inner->SetBurstMode(mode);
}

int ZDataBundleFFT::GetBurstMode() const
{
    return m_inner ? m_inner->GetBurstMode() : 0;
}

// Saved form --------------------------------------------------------------------------------------

void ZDataBundleFFT::Save(QDomElement& element) const
{
    ZDataBundle::Save(element);
    QDomElement child = element.ownerDocument().createElement(kFftElement);
    child.setAttribute(kFftNormalization, m_normalization ? 1 : 0);
    child.setAttribute(kFftIdealSampleRequired, QString::number(m_sampleSize));
    child.setAttribute(kFftCurrentSampleRequired, QString::number(m_currentSampleRequired));
    child.setAttribute(kFftBuffPosSize, QString::number(m_buffPosSize));
    child.setAttribute(kFftLastBuffPos, QString::number(m_lastBuffPos));
    // Seventeen significant digits let a double be read back with exactly the same value.
    child.setAttribute(kFftMinimumXAxis, QString::number(m_minimumXAxis, 'g', 17));
    child.setAttribute(kFftMaximumXAxis, QString::number(m_maximumXAxis, 'g', 17));
    child.setAttribute(kFftSamplingFrequency, QString::number(m_samplingFrequency, 'g', 17));
    child.setAttribute(kFftMaximumSampleSize, QString::number(m_maximumSampleSize));
    child.setAttribute(kFftUnitType, QString::number(m_unitType));
    // The inner bundle is saved inside the child element, which is where Load hands it the same
    // element back.
    if (m_inner)
        m_inner->Save(child);
    element.appendChild(child);
}

// Sizes from a document are brought into the buffer's limits: a power of two between 16 and
// 8192, N not above the maximum.
void ZDataBundleFFT::Load(const QDomElement& element)
{
    ZDataBundle::Load(element);
    const QDomElement child = element.firstChildElement(kFftElement);
    if (!child.isNull()) {
        const double minimum = child.attribute(kFftMinimumXAxis).toDouble();
        const double maximum = child.attribute(kFftMaximumXAxis).toDouble();
        const double sampling = child.attribute(kFftSamplingFrequency).toDouble();
        if (sampling > 0 && std::isfinite(sampling))
            m_samplingFrequency = sampling;
        // This restores the axis limits. The N it chooses is only provisional, because the saved
        // sizes below replace it.
        SetFrequencyRange(minimum, maximum, ZDataValue(m_samplingFrequency), true);
        m_normalization = child.attribute(kFftNormalization).toLongLong() != 0;
        const double maximumSize = child.attribute(kFftMaximumSampleSize).toDouble();
        // The order matters: the maximum is limited by the buffer, N by the maximum and the growth
        // step by N. A saved maximum of 5000 becomes 4096, and a saved N of 8192 is then cut to
        // 4096. A missing attribute reads as 0 and gives the start size.
        m_maximumSampleSize = PowerOfTwoAtMost(maximumSize, kLargestSampleSize);
        m_sampleSize = PowerOfTwoAtMost(child.attribute(kFftIdealSampleRequired).toDouble(),
                                        m_maximumSampleSize);
        m_currentSampleRequired =
            PowerOfTwoAtMost(child.attribute(kFftCurrentSampleRequired).toDouble(), m_sampleSize);
        m_buffPosSize = child.attribute(kFftBuffPosSize).toUInt();
        m_lastBuffPos = child.attribute(kFftLastBuffPos).toUInt();
        // A document without this attribute keeps the current unit; reading it anyway would set
        // unit 0.
        if (child.hasAttribute(kFftUnitType))
            SetInputUnit(kFrequencyInput, child.attribute(kFftUnitType).toInt());
        if (m_inner)
            m_inner->Load(child);
    }
    // The inner bundle has to be loaded by now, since the spectrum is rebuilt from its samples and
    // the restored counters. The count is then cleared so that arriving data is counted afresh.
    Recalculate();
    m_buffPosSize = 0;
}

// The spectrum as snapshot data of the signal's measurement, amplitudes in its base unit.
int ZDataBundleFFT::TakeScopeSnapshot(QUuid& id, qint32 runNumber, const QString& nameTemplate)
{
    auto* source = m_inner ? dynamic_cast<ZDataSource*>(m_inner->GetInputSource(1)) : nullptr;
    if (!source)
        return ZData::NoDataConnection;
    ZUnitConversion conversion;
    conversion.SetFromUnit(source->GetBaseUnit());
    conversion.SetToUnit(m_inner->GetInputUnit(1));
    conversion.Recompute();
    const int code = StoreResultAsSnapshot(id, 2, runNumber, nameTemplate, source, 0.0,
                                           m_amplitudes, m_frequencies, &conversion, nullptr);
    if (code != ZData::NoError)
        return code;
    // Fast monitoring counts if it is the current mode, or if the current mode is 0 and it was the
    // one before. In that case the time signal is stored next to the spectrum.
    const bool fastMonitor =
        GetRecordingMode() == kFastMonitorMode ||
        (GetRecordingMode() == 0 && GetPreviousRecordingMode() == kFastMonitorMode);
    return fastMonitor ? SnapshotTimeSignal(runNumber, nameTemplate) : code;
}

// The newest samples of the signal, as many as the largest transform takes.
int ZDataBundleFFT::SnapshotTimeSignal(qint32 runNumber, const QString& nameTemplate)
{
    // m_inner is not tested here. TakeScopeSnapshot has already obtained a source from it before
    // making this call.
    ZDataMeasurement* measurement = ZDataRepository::ToDataMeasurement(m_inner->GetInputSource(1));
    const ZData::IDataInfo* info = m_inner->GetInputDataSet(1);
    if (!measurement || !info)
        return ZData::NoDataConnection;
    const ZDataSet* set = measurement->GetDataSet(info->GetDataSetID());
    if (!set)
        return ZData::StorageBufferError;
    const quint32 held = set->GetCount();
    if (held == 0)
        return ZData::NoDataConnection;
    // The copy ends at the newest sample. With 10000 held and a maximum of 8192 it starts at 1808;
    // with fewer held than the maximum it starts at 0 and takes them all.
    const quint32 count = std::min(held, m_maximumSampleSize);
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    const quint32 code = set->CopySegmentRange(held - count, count, independent, values, false);
    if (code != ZData::NoError)
        return int(code);
    // Ownership of both storages passes to the measurement, so they must not be used after this
    // call. A null id is the sign of failure.
    const QUuid made = measurement->CreateDataSetWithStorages(
        DataGroup::ScopeSnapshot, runNumber, QUuid(), nameTemplate.arg(runNumber),
        set->GetIndependentVariableType(), true, std::move(independent), std::move(values), 0.0);
    return made.isNull() ? int(ZData::StorageBufferError) : int(ZData::NoError);
}

// Selections of the signal ------------------------------------------------------------------------

// The spectrum of the selected samples: every point of the signal whose time or value is
// selected, in order, up to N samples; the rest of the block is zero.
void ZDataBundleFFT::FillFromSelection()
{
    if (!m_inner || m_bufferMissing)
        return;
    const std::uint32_t n = m_sampleSize;
    double* buffer = m_buffer.get();
    std::uint32_t taken = 0;
    const int count = m_inner->GetCount();
    for (int j = 0; j < count && taken < n; ++j) {
        ZDataValue time;
        ZDataValue value;
        m_inner->GetPoint(j, time, value);
        // A point with both parts empty ends the scan, while a point with one part empty is merely
        // skipped.
        if (time.IsEmpty() && value.IsEmpty())
            break;
        if (time.IsEmpty() || value.IsEmpty())
            continue;
        if (((time.header | value.header) & ZDataValue::SelectedFlag) == 0)
            continue;
        // The count is raised first, so the first sample lands at position 1 as the transform
        // expects. Selected samples are placed side by side, without gaps for the unselected ones
        // between them.
        buffer[++taken] = FftSample(value);
    }
    for (std::uint32_t i = taken; i < n; ++i)
        buffer[i + 1] = 0.0;
    // The spacing comes from two neighbouring points of the signal and not from selected ones,
    // which may lie far apart. If those points cannot be read, the previous sampling frequency
    // stays in force.
    std::vector<ZDataValue> times(2);
    ZDataValue ignored;
    if (m_lastBuffPos >= 2 &&
        m_inner->GetPoint(int(m_lastBuffPos) - 2, times[0], ignored) == ZData::NoError &&
        m_inner->GetPoint(int(m_lastBuffPos) - 1, times[1], ignored) == ZData::NoError)
        TakeSpacing(times);
}

bool ZDataBundleFFT::IsInnerSelection(const ZData::ZSelectionEventArgs& args) const
{
    if (!m_inner)
        return false;
    // The new selection may carry no bundle, in which case the old one is asked. Bundles are
    // compared by id and not by address.
    const ZData::IDataBundle* bundle =
        args.NewSelection.Bundle ? args.NewSelection.Bundle : args.OldSelection.Bundle;
    return bundle && bundle->GetBundleId() == m_inner->GetBundleId();
}

void ZDataBundleFFT::OnInnerSelectionAdded(ZData::IDataBundle&, ZData::ZSelectionEventArgs& args)
{
    if (!IsInnerSelection(args) || !m_inner->HasSelections())
        return;
    FillFromSelection();
    TransformAndPublish();
    // From now on SetFrequencyRange refills from the selection when no input is live. Updated and
    // activated selections take this same path.
    m_selectionMode = true;
}

void ZDataBundleFFT::OnInnerSelectionUpdated(ZData::IDataBundle& sender,
                                             ZData::ZSelectionUpdatedEventArgs& args)
{
    OnInnerSelectionAdded(sender, args);
}

void ZDataBundleFFT::OnInnerSelectionActivated(ZData::IDataBundle& sender,
                                               ZData::ZSelectionEventArgs& args)
{
    OnInnerSelectionAdded(sender, args);
}

void ZDataBundleFFT::OnInnerSelectionDeactivated(ZData::IDataBundle&,
                                                 ZData::ZSelectionEventArgs& args)
{
    if (!IsInnerSelection(args) || !m_inner->HasSelections())
        return;
    m_selectionMode = false;
    Recalculate();
}

void ZDataBundleFFT::OnInnerSelectionRemoved(ZData::IDataBundle&, ZData::ZSelectionEventArgs& args)
{
    // Unlike deactivation, this does not ask whether selections remain, because the one removed
    // may have been the last. The spectrum returns to the newest samples.
    if (!IsInnerSelection(args))
        return;
    m_selectionMode = false;
    Recalculate();
}

void ZDataBundleFFT::SetSelectionScope(const QUuid& scopeId)
{
    if (m_inner)
        m_inner->SetSelectionScope(scopeId);
}

void ZDataBundleFFT::CreateAllSelection(ZSelection& selection, int input)
{
    if (m_inner)
        m_inner->CreateAllSelection(selection, input);
    else
        selection = ZSelection(QUuid(), ZDataToken());
}

void ZDataBundleFFT::CreateRangeSelection(ZSelection& selection, int input, double begin,
                                          double end)
{
    if (m_inner)
        m_inner->CreateRangeSelection(selection, input, begin, end);
    else
        selection = ZSelection(QUuid(), ZDataToken());
}

void ZDataBundleFFT::CreateIndexSelection(ZSelection& selection, int input, int begin, int end)
{
    if (m_inner)
        m_inner->CreateIndexSelection(selection, input, begin, end);
    else
        selection = ZSelection(QUuid(), ZDataToken());
}

void ZDataBundleFFT::UpdateSelection(int input, ZSelection& selection, bool notify)
{
    if (m_inner)
        m_inner->UpdateSelection(input, selection, notify);
}

void ZDataBundleFFT::DeleteSelection(int input, const QUuid& selectionId)
{
    if (m_inner)
        m_inner->DeleteSelection(input, selectionId);
}

int ZDataBundleFFT::GetSelectionCount(int input) const
{
    return m_inner ? m_inner->GetSelectionCount(input) : 0;
}

void ZDataBundleFFT::GetSelections(std::vector<ZSelection>& selections, int input) const
{
    if (m_inner)
        m_inner->GetSelections(selections, input);
    else
        selections.clear();
}

bool ZDataBundleFFT::IsPointSelected(int index, int input) const
{
    return m_inner && m_inner->IsPointSelected(index, input);
}

bool ZDataBundleFFT::HasActiveSelection(int input) const
{
    return m_inner && ZDataBundle::HasActiveSelection(input);
}

QUuid ZDataBundleFFT::GetSelectionScopeId() const
{
    return m_inner ? m_inner->GetSelectionScopeId() : QUuid();
}

void ZDataBundleFFT::RestoreSelection(ZSelection& selection, ZSelection& partner)
{
    if (m_inner)
        m_inner->RestoreSelection(selection, partner);
}

void ZDataBundleFFT::CreateSelectionPair(int inputA, double beginA, double endA,
                                         ZSelection& selectionA, int inputB, double beginB,
                                         double endB, ZSelection& selectionB)
{
    if (m_inner)
        m_inner->CreateSelectionPair(inputA, beginA, endA, selectionA, inputB, beginB, endB,
                                     selectionB);
}

void ZDataBundleFFT::SetSelectionPair(int inputA, ZSelection& selectionA, int inputB,
                                      ZSelection& selectionB, bool)
{
    // The caller's last argument is ignored, and the inner bundle is given false whatever was
    // passed.
    if (m_inner)
        m_inner->SetSelectionPair(inputA, selectionA, inputB, selectionB, false);
}

// The nearest point of the spectrum ---------------------------------------------------------------

void ZDataBundleFFT::StartNearestPointSearch(double x, double y, double xScale, double yScale,
                                             bool flag)
{
    if (m_bufferMissing)
        return;
    EnsureNearestPointSearch();
    // The search runs over this bundle, the spectrum, and not over the inner one. The bundle is
    // set before the search starts.
    m_nearest->SetBundle(static_cast<ZData::IDataBundle2D*>(this));
    m_nearest->FindNearestPoint(x, y, xScale, yScale, flag);
}

void ZDataBundleFFT::CancelNearestPoint()
{
    EnsureNearestPointSearch();
    m_nearest->StopSearch();
}

void ZDataBundleFFT::EnsureNearestPointSearch()
{
    // The searcher is created on first use and then kept, so its handler is added once however
    // many searches follow.
    if (m_nearest)
        return;
    m_nearest = std::make_unique<ZNearestDataPoint>();
    m_nearest->NearestPointFound.AddDelegate(this, &ZDataBundleFFT::OnNearestPointFound);
}

void ZDataBundleFFT::OnNearestPointFound(ZData::IDataBundle*,
                                         ZData::ZFindNearestPointEventArgs& args)
{
    // The result is passed on with this bundle as the sender, so listeners need not know of the
    // searcher.
    if (FindNearestPoint.Count() > 0)
        FindNearestPoint.Raise(*this, args);
}
