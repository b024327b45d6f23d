// The histogram bundle.
#include "data/bundles/data_bundle_histogram.h"

#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_results.h"
#include "data/repository/data_source.h"
#include "data/repository/unit_conversion.h"
#include "foundation/text_value.h"
#include "foundation/xml_helpers.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Sorts the numbers of one column into bins of equal width and serves the result as an x/y bundle
// of bin positions and counts. An inner one-column bundle reads the data; its change events lead
// either to a full Rebin or, for plain appends, to the shorter BinAppended. Both paths keep a copy
// of the column in m_values, update the counts and running sums, publish the bins to the two
// inputs and then compute the statistics. Base counts, normalisation and bar slots are applied
// while points are read, so the stored counts stay raw. Changed settings such as the bin width
// take effect at the next Rebin.
const QString kHistogramElement = QStringLiteral("BundleHistogramProperties");
// These names are the saved form itself: a renamed one would no longer be found in documents saved
// before.
const QString kHistogramBinWidth = QStringLiteral("BundleHistogramBinWidth");
const QString kHistogramMinimum = QStringLiteral("BundleHistogramMinimumBinValue");
const QString kHistogramMaximum = QStringLiteral("BundleHistogramMaximumBinValue");
const QString kHistogramBinMode = QStringLiteral("BundleHistogramBinMode");
const QString kHistogramNormalization = QStringLiteral("BundleHistogramNormalization");
const QString kHistogramDoNotBin = QStringLiteral("BundleHistogramDoNOTBinData");

using HistogramEntry = ZDataStatsAccumulator;

constexpr double kHistogramLargest = std::numeric_limits<double>::max();
constexpr double kHistogramNaN = std::numeric_limits<double>::quiet_NaN();

// Only finite real numbers are binned: an infinite one would stretch the range past any bin
// count, and an imaginary, empty or text value has no place; each reads as NaN.
double HistogramNumber(const ZDataValue& value)
{
    const double number = value.number;
    return value.Kind() == ZDataValue::KindReal && std::isfinite(number) ? number : kHistogramNaN;
}

// An excluded value is left out of counts and sums but keeps its place in m_values, whose indexes
// must match those of the column.
bool IsExcludedFromBins(const ZDataValue& value)
{
    return (value.header & ZDataValue::ExcludedFlag) != 0;
}

// The edge of the bin that holds lowest: every edge lies on the lattice k w + w/2.
double FirstBinEdge(double lowest, double w)
{
    const double h = w / 2;
    // The bin around zero is symmetric, from -w/2 to w/2. Both formulas below step away from this
    // bin.
    if (-h < lowest && lowest < h)
        return -h;
    // With w = 1 a lowest value of 3.2 gives floor(3.7) - 0.5 = 2.5, and -3.2 gives floor(-3.7) +
    // 0.5 = -3.5. Adding or subtracting h by sign keeps a value that lies exactly on an edge as
    // the start of its own bin: 0.5 gives 0.5.
    return lowest > 0 ? w * std::floor((lowest + h) / w) - h : w * std::floor((lowest - h) / w) + h;
}

// May be null, so both callers test the result before using it.
ZDataRepository* HistogramRepository()
{
    return ZDataRepository::Instance();
}

} // namespace

// Without a repository m_inner stays null and the histogram is simply empty; that is why the other
// methods test m_inner before they use it.
ZDataBundleHistogram::ZDataBundleHistogram(ZData::IDataBundleOwner* owner)
    : ZDataBundle(owner), m_binRange(ZDataStatsValues::ResetValues()),
      m_countRange(ZDataStatsValues::ResetValues())
{
    // The statistics come from ComputeStatistics, which works from the counts and running sums.
    DisableStatistics();
    if (ZDataRepository* repository = HistogramRepository())
        m_inner = dynamic_cast<ZData::IDataBundle1D*>(repository->CreateDataBundle1D(this));
    if (m_inner) {
        m_inner->BundleDataChanged.AddDelegate(this, &ZDataBundleHistogram::OnInnerDataChanged);
        m_inner->InputDataSetChanged.AddDelegate(this,
                                                 &ZDataBundleHistogram::OnInnerDataSetChanged);
        m_inner->InputBaseUnitChanged.AddDelegate(this,
                                                  &ZDataBundleHistogram::OnInnerBaseUnitChanged);
        m_inner->InputUnitChanged.AddDelegate(this, &ZDataBundleHistogram::OnInnerUnitChanged);
        m_inner->DataBundleDeleted.AddDelegate(this, &ZDataBundleHistogram::OnInnerDeleted);
        // The inner bundle needs no statistics of its own, since SummariseValues reads the whole
        // column anyway.
        m_inner->DisableStatistics();
    }
    for (ZDataInput** input : {&m_bins, &m_countsInput}) {
        *input = CreateInput();
        (*input)->EnsureReferenceStorage(false);
        (*input)->ClearCachesLocked();
    }
}

// Takes the bundle apart in the reverse direction: own inputs first, then the ties to the inner
// bundle, then the inner bundle itself.
ZDataBundleHistogram::~ZDataBundleHistogram()
{
    Dispose();
    RemoveAllInputs();
    m_bins = nullptr;
    m_countsInput = nullptr;
    if (m_inner) {
        // The delegates must be gone before DeleteDataBundle below, or the events of that deletion
        // would reach handlers of an object already being destroyed.
        m_inner->BundleDataChanged.RemoveDelegate(this, &ZDataBundleHistogram::OnInnerDataChanged);
        m_inner->InputDataSetChanged.RemoveDelegate(this,
                                                    &ZDataBundleHistogram::OnInnerDataSetChanged);
        m_inner->InputBaseUnitChanged.RemoveDelegate(this,
                                                     &ZDataBundleHistogram::OnInnerBaseUnitChanged);
        m_inner->InputUnitChanged.RemoveDelegate(this, &ZDataBundleHistogram::OnInnerUnitChanged);
        m_inner->DataBundleDeleted.RemoveDelegate(this, &ZDataBundleHistogram::OnInnerDeleted);
        if (auto* inner = dynamic_cast<ZDataBundle*>(m_inner))
            inner->ClearOwner();
        if (ZDataRepository* repository = HistogramRepository())
            repository->DeleteDataBundle(m_inner);
        m_inner = nullptr;
    }
}

// The inner bundle --------------------------------------------------------------------------------

void ZDataBundleHistogram::OnInnerDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    // Only when the repository goes first.
    m_inner = nullptr;
}

// Brings the bins up to date before the event goes on, so listeners read the new counts. The event
// is passed on even when nothing was binned, and its indexes count values of the column, not bins.
void ZDataBundleHistogram::OnInnerDataChanged(ZData::IDataBundle&,
                                              ZData::ZBundleDataChangedEventArgs& args)
{
    // A change naming points the column does not hold is announced while the column rebuilds
    // its references: the bins stay as they are rather than emptied.
    const bool rebuilding = m_inner && args.LastIndex >= 0 &&
                            args.ChangeKind != ZData::ZBundleDataChangedEventArgs::PointsRemoved &&
                            m_inner->GetValueCount() <= args.LastIndex;
    // BinAppended returns false without having touched counts or sums, so a full Rebin can follow
    // it directly.
    if (!rebuilding && !BinAppended(args))
        Rebin();
    RaiseBundleDataChanged(args);
}

// Values appended inside the present range change only the counts of their bins: they are binned
// alone. While recording, appends come as changes of the points from the last one held on; the
// points already binned must read the same. Anything else (a wider range, changed or removed
// points) rebins the whole column.
bool ZDataBundleHistogram::BinAppended(const ZData::ZBundleDataChangedEventArgs& args)
{
    // The shortcut needs a change that starts no later than the first new value, adds at least
    // one, and ends at the column's last value; otherwise m_values would get gaps. Stacked bins
    // are refused because their tallest height includes the base counts, which this path does not
    // add.
    if (m_doNotBin || !m_inner || m_binCount == 0 || m_binMode == StackedMode ||
        args.ChangeKind != ZData::ZBundleDataChangedEventArgs::PointsChanged ||
        args.RecordKind != 1 || (args.RecordReason != 1 && args.RecordReason != 3) ||
        args.FirstIndex < 0 || args.FirstIndex > m_values.size() ||
        args.LastIndex < m_values.size() || m_inner->GetValueCount() != args.LastIndex + 1)
        return false;
    // An append may be announced again after a rebuild that already read it: what was binned
    // must read the same, and only what follows it is new.
    int count = args.LastIndex - args.FirstIndex + 1;
    // A short or failed read falls back to the full Rebin, as the block could not be matched
    // against the held values.
    if (m_inner->GetValues(args.FirstIndex, count, m_block) != ZData::NoError ||
        count != m_block.size())
        return false;
    // The number of values in the block that are already binned. With 100 values held and a change
    // from 98 to 104, the block has 7 values, 2 of them known, and 5 remain after the removal
    // below.
    const int known = m_values.size() - args.FirstIndex;
    for (int i = 0; i < known; ++i) {
        const ZDataValue& held = m_values[args.FirstIndex + i];
        // The negated comparison also catches NaN, which is unequal to itself: an overlap with
        // such a value ends in a full Rebin.
        if (held.header != m_block[i].header || !(held.number == m_block[i].number))
            return false;
    }
    m_block.remove(0, known);
    const double w = m_binWidth;
    // Starts from the true lowest value, not from m_dataMinimum, which is capped at 0 and would
    // shift the first edge for a column of positive values.
    double lowest = m_lowestValue;
    for (const ZDataValue& value : m_block) {
        const double x = HistogramNumber(value);
        if (IsExcludedFromBins(value) || std::isnan(x))
            continue;
        // A value above the range needs new bins and a raised maximum event, which the full Rebin
        // takes care of. This loop changes no bins, so leaving here is harmless to them.
        if (x > m_maximumBinValue)
            return false;
        lowest = std::min(lowest, x);
    }
    const double edge = FirstBinEdge(lowest, w);
    if (edge < m_minimumBinValue)
        return false;

    // From here on the append is accepted and the members are changed; no return of false may
    // follow, or the Rebin after it would start from half-updated state.
    m_firstEdge = edge;
    m_lowestValue = lowest;
    m_dataMinimum = std::min(lowest, 0.0);
    for (const ZDataValue& value : m_block) {
        // Appended before the tests below, so that skipped values also hold their index.
        m_values.append(value);
        const double x = HistogramNumber(value);
        if (IsExcludedFromBins(value) || std::isnan(x))
            continue;
        m_valueCount += 1.0;
        m_valueSum += x;
        m_valueSquares += x * x;
        // Rounding can put a value a hair below the first edge; it then counts in the sums but in
        // no bin.
        if (!(x >= m_minimumBinValue))
            continue;
        // With a minimum of -0.5 and a width of 1, the value 3.2 gives 3.7 and goes to bin 3.
        double k = std::trunc((x - m_minimumBinValue) / w);
        if (k >= double(m_binCount))
            k = double(m_binCount) - 1;
        // Appending can only make bars higher, so comparing the raised bin with the former tallest
        // is enough.
        const qint32 height = ++m_counts[std::size_t(k)];
        m_tallest = std::max(m_tallest, double(height));
    }
    Publish();
    // The bin range and the lower count limit of 0 have not moved, so just this entry needs
    // renewing.
    HistogramEntry::SetEntry(m_countRange, HistogramEntry::Maximum, m_tallest, true);
    ComputeStatistics();
    return true;
}

void ZDataBundleHistogram::OnInnerDataSetChanged(ZData::IDataBundle&,
                                                 ZData::ZInputDataSetChangedEventArgs& args)
{
    // The column is input 0 of the inner bundle but belongs to the counts here. The number is
    // changed in a copy, because the same arguments may still go to other listeners of the inner
    // event.
    ZData::ZInputDataSetChangedEventArgs copy = args;
    copy.Input = kCountsInput;
    RaiseInputDataSetChanged(copy);
}

void ZDataBundleHistogram::OnInnerBaseUnitChanged(ZData::IDataBundle&,
                                                  ZData::ZInputUnitChangedEventArgs& args)
{
    // Rebins before passing the event on, so listeners find bins made from the values as they read
    // now. A change of the input unit, handled below, does not rebin.
    Rebin();
    RaiseInputBaseUnitChanged(args);
}

void ZDataBundleHistogram::OnInnerUnitChanged(ZData::IDataBundle&,
                                              ZData::ZInputUnitChangedEventArgs& args)
{
    RaiseInputUnitChanged(args);
}

// There is just one column to bind, so the input number is ignored and the bins are rebuilt at
// once.
void ZDataBundleHistogram::SetInputToken(int, const ZDataToken& token)
{
    if (m_inner)
        m_inner->SetInputToken(0, token);
    Rebin();
}

void ZDataBundleHistogram::GetInputToken(ZDataToken& token, int input) const
{
    // Both inputs of the histogram stem from the same column and answer with its token; another
    // input gets an empty one.
    if (m_inner && (input == 0 || input == 1))
        m_inner->GetInputToken(token, 0);
    else
        token = ZDataToken();
}

ZData::IDataSource* ZDataBundleHistogram::GetInputSource(int input) const
{
    return m_inner && (input == 0 || input == 1) ? m_inner->GetInputSource(0) : nullptr;
}

ZData::IDataInfo* ZDataBundleHistogram::GetInputDataSet(int input) const
{
    // Unlike the source, the data set is reported for input 1 alone.
    return m_inner && input == 1 ? m_inner->GetInputDataSet(0) : nullptr;
}

int ZDataBundleHistogram::SetInputUnit(int input, int unit)
{
    if (m_inner && input == 0)
        m_inner->SetInputUnit(0, unit);
    // Other inputs are ignored without an error.
    return ZData::NoError;
}

int ZDataBundleHistogram::GetInputUnit(int input) const
{
    return m_inner && input == 0 ? m_inner->GetInputUnit(0) : 256;
}

int ZDataBundleHistogram::GetInputSourceType(int input) const
{
    // The bins carry values of the column and so share its source type, while the counts have a
    // fixed type of their own. Without an inner bundle the base class answers.
    if (m_inner && input == 0)
        return m_inner->GetInputSourceType(0);
    if (m_inner && input == 1)
        return 1003;
    return ZDataBundle::GetInputSourceType(input);
}

bool ZDataBundleHistogram::HasSelections() const
{
    return m_inner && m_inner->HasSelections();
}

void ZDataBundleHistogram::SetBurstMode(int mode)
{
    if (m_inner)
        m_inner->SetBurstMode(mode);
}

int ZDataBundleHistogram::GetBurstMode() const
{
    return m_inner ? m_inner->GetBurstMode() : 0;
}

// Settings ----------------------------------------------------------------------------------------

void ZDataBundleHistogram::SetBinWidth(double width)
{
    // A width of 0, a negative or one that is not a number would divide the range by nothing.
    if (!(width > 0.0) || !std::isfinite(width)) {
        qDebug().noquote()
            << QStringLiteral("ZDataBundleHistogram: bin width %1 refused").arg(width);
        return;
    }
    if (width == m_binWidth)
        return;
    // Limits found for the old width do not fit the lattice of the new one. Clearing the flags
    // makes the next WidenBinRange take both limits from the data again, including a minimum set
    // by SetMinimumBinValue. The bins themselves change with the next Rebin.
    m_firstEdgeValid = false;
    m_maximumSet = false;
    m_minimumSet = false;
    m_binWidth = width;
}

void ZDataBundleHistogram::SetBinMode(std::int32_t mode)
{
    m_binMode = mode;
    // Happens even when the mode stays the same, so base counts have to be supplied after this
    // call.
    ClearBaseCounts();
}

// A slot count of 0 means that bars are not shifted; SlotOffset tests for it before dividing.
void ZDataBundleHistogram::SetBarSlot(std::int32_t slotCount, std::int32_t slotIndex)
{
    m_slotCount = slotCount;
    m_slotIndex = slotIndex;
}

// A wish that holds only at or below the first edge the data needs. With width 1 and a lowest
// value of 3.2 that edge is 2.5: a minimum of 0 stays, a minimum of 3 is lowered to 2.5 by the
// next Rebin.
void ZDataBundleHistogram::SetMinimumBinValue(double value)
{
    m_minimumBinValue = value;
    m_minimumSet = true;
}

// The counts stay as they are, since heights are divided when they are read. The event names the
// whole range of bins so that listeners read them again; without bins LastIndex is -1.
void ZDataBundleHistogram::SetNormalization(bool normalised)
{
    m_normalization = normalised;
    ZData::ZBundleDataChangedEventArgs args;
    args.FirstIndex = 0;
    args.LastIndex = int(m_binCount) - 1;
    args.PreviousLastIndex = GetLastReportedIndex();
    args.ChangeKind = ZData::ZBundleDataChangedEventArgs::PointsChanged;
    args.RecordKind = 8;
    args.RecordReason = 3;
    args.Flag = false;
    RaiseBundleDataChanged(args);
}

void ZDataBundleHistogram::RebinIfIdle()
{
    // Rebin raises range events halfway through. A listener that reacts by calling this method
    // must not start a second run over the same members.
    if (!m_rebinning)
        Rebin();
}

// Binning -----------------------------------------------------------------------------------------

void ZDataBundleHistogram::RaiseRangeLimit(ZData::ZBundleEvent<double>& event, double limit)
{
    if (event.Count() != 0)
        event.Raise(*this, limit);
}

// Reads the whole column anew and rebuilds range, counts, published bins and statistics in that
// order, each step using the results of the one before.
void ZDataBundleHistogram::Rebin()
{
    if (m_doNotBin)
        return;
    m_values.resize(0);
    if (m_inner) {
        int count = m_inner->GetValueCount();
        // A failed read is treated as an empty column, which clears the bins.
        if (count > 0 && m_inner->GetValues(0, count, m_values) != ZData::NoError)
            m_values.resize(0);
    }
    m_rebinning = true;
    ++m_fullRebins;

    const bool anyCounted = SummariseValues();
    // Kept before the minimum is capped at 0 below, because BinAppended needs the true lowest
    // value to find the first edge.
    m_lowestValue = m_dataMinimum;
    if (!anyCounted) {
        ClearBins();
    } else {
        const bool maximumChanged = WidenBinRange();
        if (m_dataMinimum > 0)
            m_dataMinimum = 0;
        // WidenBinRange has to come first: the number of bins follows from its two limits.
        CountBins(maximumChanged);
    }
    HistogramEntry::SetEntry(m_binRange, HistogramEntry::Minimum, m_minimumBinValue, true);
    HistogramEntry::SetEntry(m_binRange, HistogramEntry::Maximum, m_maximumBinValue, true);
    HistogramEntry::SetEntry(m_countRange, HistogramEntry::Minimum, 0.0, true);
    HistogramEntry::SetEntry(m_countRange, HistogramEntry::Maximum, m_tallest, true);
    m_rebinning = false;
    ComputeStatistics();
}

// Gathers the extremes and sums of the values that count. Returns false if there are none; the
// extremes then still hold their inverted starting values and must not be used as a range.
bool ZDataBundleHistogram::SummariseValues()
{
    // Starting from the opposite ends lets the first counted value replace both extremes.
    m_dataMinimum = kHistogramLargest;
    m_dataMaximum = -kHistogramLargest;
    m_valueCount = 0.0;
    m_valueSum = 0.0;
    m_valueSquares = 0.0;
    bool anyCounted = false;
    for (const ZDataValue& value : m_values) {
        if (IsExcludedFromBins(value))
            continue;
        const double x = HistogramNumber(value);
        if (std::isnan(x))
            continue;
        anyCounted = true;
        m_dataMinimum = std::min(m_dataMinimum, x);
        m_dataMaximum = std::max(m_dataMaximum, x);
        m_valueCount += 1.0;
        m_valueSum += x;
        m_valueSquares += x * x;
    }
    return anyCounted;
}

// The limits only ever widen here: while the column grows or shrinks the range keeps its extent
// until SetBinWidth clears the flags. The result tells CountBins whether to announce a new
// maximum.
bool ZDataBundleHistogram::WidenBinRange()
{
    const double w = m_binWidth;
    m_firstEdge = FirstBinEdge(m_dataMinimum, w);
    m_firstEdgeValid = true;
    // A minimum below the first edge is kept and leads to empty bins at the start; one above it
    // would lose values.
    if (!m_minimumSet || m_minimumBinValue > m_firstEdge) {
        m_minimumBinValue = m_firstEdge;
        m_minimumSet = true;
        RaiseRangeLimit(BinRangeMinimumChanged, m_minimumBinValue);
    }
    bool maximumChanged = false;
    if (!m_maximumSet || m_dataMaximum > m_maximumBinValue) {
        m_maximumBinValue = m_dataMaximum;
        m_maximumSet = true;
        maximumChanged = true;
    }
    return maximumChanged;
}

void ZDataBundleHistogram::CountBins(bool maximumChanged)
{
    const double w = m_binWidth;
    // From -0.5 to a maximum of 9.2 with width 1 this is ceil(9.7) = 10 bins.
    const double needed = std::ceil((m_maximumBinValue - m_minimumBinValue) / w);
    // Written as a negation so that NaN is refused too. The test must precede the conversion to
    // quint32, which has no defined result for numbers out of its range.
    if (!(needed <= kMaximumBinCount)) {
        // Logged once until a range fits again, as a recording may come through here at each
        // change.
        if (!m_tooManyBinsLogged) {
            qDebug().noquote() << QStringLiteral(
                                      "ZDataBundleHistogram: %1 bins of width %2 are too many; "
                                      "nothing is binned")
                                      .arg(needed)
                                      .arg(w);
            m_tooManyBinsLogged = true;
        }
        ClearBins();
    } else {
        m_tooManyBinsLogged = false;
        // If the sole value lies on an edge, such as 0.5 with width 1, both limits are equal and 0
        // bins come out; one is still needed to hold it.
        m_binCount = std::max(quint32(needed), quint32(1));
        if (maximumChanged) {
            // The outer edge of the last bin lies at or beyond the maximum: 10 bins of width 1
            // from -0.5 end at 9.5, while the event reports the maximum of 9.2.
            m_upperEdge = w * m_binCount + m_minimumBinValue;
            RaiseRangeLimit(BinRangeMaximumChanged, m_maximumBinValue);
        }
        m_counts.assign(m_binCount, 0);
        for (const ZDataValue& value : m_values) {
            if (IsExcludedFromBins(value))
                continue;
            const double x = HistogramNumber(value);
            // The negated test drops NaN together with values below the range.
            if (!(x >= m_minimumBinValue) || x > m_maximumBinValue)
                continue;
            double k = std::trunc((x - m_minimumBinValue) / w);
            // The upper limit belongs to the last bin, also where it falls on an edge.
            if (k >= double(m_binCount))
                k = double(m_binCount) - 1;
            ++m_counts[std::size_t(k)];
        }
        m_tallest = 0.0;
        // The base counts raise the tallest bar only if there is one for each bin.
        const bool stacked = m_binMode == StackedMode && m_counts.size() <= m_baseCounts.size();
        for (std::size_t i = 0; i < m_counts.size(); ++i) {
            bool present = false;
            const double height = m_counts[i] + (stacked ? BaseCountAt(int(i), present) : 0.0);
            m_tallest = std::max(m_tallest, height);
        }
        Publish();
    }
}

// Empties the counts and both published inputs, but leaves the range limits, which a later Rebin
// may widen further.
void ZDataBundleHistogram::ClearBins()
{
    for (ZDataInput* input : {m_bins, m_countsInput}) {
        if (input)
            input->ClearCachesLocked();
    }
    m_counts.clear();
    m_binCount = 0;
    m_tallest = 0.0;
}

// Writes the lower edge of each bin and its raw count; base counts and normalisation are not part
// of the published values. Both inputs receive the same number of entries, so their indexes stay
// paired.
void ZDataBundleHistogram::Publish()
{
    if (!m_bins || !m_countsInput)
        return;
    // A rebuild of the bundle may have dropped the storages that hold the bins.
    m_bins->EnsureReferenceStorage(false);
    m_countsInput->EnsureReferenceStorage(false);
    for (quint32 i = 0; i < m_binCount; ++i) {
        m_countsInput->AppendToWriteCache(ZDataValue(double(m_counts[i])));
        m_bins->AppendToWriteCache(ZDataValue(i * m_binWidth + m_minimumBinValue));
    }
    m_countsInput->FlushReference();
    m_bins->FlushReference();
}

// Combines two sources: total and modes come from the bins, while mean, root mean square and
// deviation come from the running sums and so do not suffer from the bin width.
void ZDataBundleHistogram::ComputeStatistics()
{
    ZDataStatsValues stats;
    double total = 0.0;
    // Below any possible count, so the first bin starts the list of modes even when it is empty.
    double best = -1.0;
    qint32 modes = 0;
    for (quint32 i = 0; i < m_binCount && i < m_counts.size(); ++i) {
        const double height = m_counts[i];
        total += height;
        const double centre = i * m_binWidth + m_minimumBinValue + m_binWidth / 2;
        if (height > best) {
            best = height;
            stats.vector = {centre};
            modes = 1;
        } else if (height == best) {
            // Bins of equal height share the mode: counts 2, 5, 5 from -0.5 with width 1 give the
            // centres 1 and 2, and a mode entry of 2, the number of modes.
            stats.vector.append(centre);
            ++modes;
        }
    }
    const double n = m_valueCount;
    const double sum = m_valueSum;
    const double squares = m_valueSquares;
    HistogramEntry::SetEntry(stats.values, HistogramEntry::Count, total, true);
    if (modes != 0)
        HistogramEntry::SetEntry(stats.values, HistogramEntry::Mode, modes, true);
    // The sum of squared deviations without a second pass over the values: 1, 2, 3 give 14 - 36/3
    // = 2, and a deviation of sqrt(2/2) = 1.
    const double spread = n > 0 ? squares - sum * sum / n : 0.0;
    // Rounding can make the spread of nearly equal values slightly negative, which the root could
    // not take; the entry is then left unset.
    if (n > 1 && spread > 0)
        HistogramEntry::SetEntry(stats.values, HistogramEntry::StdDev, std::sqrt(spread / (n - 1)),
                                 true);
    if (n > 0) {
        HistogramEntry::SetEntry(stats.values, HistogramEntry::Mean, sum / n, true);
        // This entry holds the root mean square of the values.
        HistogramEntry::SetEntry(stats.values, HistogramEntry::Spare, std::sqrt(squares / n), true);
    }
    stats.complete = true;
    stats.inputIndex = kCountsInput;
    m_statistics = stats;
    ZData::ZDataStatsEventArgs args;
    args.values = m_statistics;
    RaiseInputDataStats(args);
}

// Reads -------------------------------------------------------------------------------------------

double ZDataBundleHistogram::BaseCountAt(int index, bool& present) const
{
    present = index >= 0 && std::size_t(index) < m_baseCounts.size();
    if (!present)
        return 0.0;
    const double b = HistogramNumber(m_baseCounts[std::size_t(index)]);
    // An unusable base count stands for 0 but still leaves present true, since it has a place in
    // the list.
    return std::isnan(b) ? 0.0 : b;
}

double ZDataBundleHistogram::Total() const
{
    // The number of binned values as last set by ComputeStatistics, without base counts.
    return m_statistics.values[HistogramEntry::Count].ToDouble();
}

// The height as drawn. The caller must have checked the index against the bins. Stacked heights
// are shares of m_stackTotal; in the other modes a count of 5 among 20 binned values gives 0.25.
double ZDataBundleHistogram::HeightAt(int index) const
{
    const double c = m_counts[std::size_t(index)];
    bool present = false;
    const double b = BaseCountAt(index, present);
    if (!m_normalization)
        return c + b;
    if (m_binMode == StackedMode)
        return (c + b) / m_stackTotal;
    return c / Total();
}

double ZDataBundleHistogram::SlotOffset() const
{
    // With a width of 6 and 3 slots, slot 1 starts 2 to the right of the bin's edge.
    return m_slotCount == 0 ? 0.0 : m_slotIndex * (m_binWidth / m_slotCount);
}

int ZDataBundleHistogram::GetPoint(int index, ZDataValue& x, ZDataValue& y) const
{
    x.Clear();
    y.Clear();
    if (index < 0 || quint32(index) >= m_binCount || std::size_t(index) >= m_counts.size())
        return ZData::InvalidIndex;
    // The centre of the bin: index 3 from -0.5 with width 1 gives 3. GetPoints delivers the lower
    // edges instead.
    x = ZDataValue(index * m_binWidth + m_minimumBinValue + m_binWidth / 2);
    y = ZDataValue(HeightAt(index));
    return ZData::NoError;
}

int ZDataBundleHistogram::GetPointText(int index, ZTextValue& x, ZTextValue& y) const
{
    if (index < 0 || quint32(index) >= m_binCount)
        return ZData::InvalidIndex;
    const int code = GetInputValueText(kBinsInput, index, x);
    // If the text of the bin fails, its code is returned and y is left untouched.
    return code != ZData::NoError ? code : GetInputValueText(kCountsInput, index, y);
}

int ZDataBundleHistogram::GetLastPoint(ZDataValue& x, ZDataValue& y) const
{
    // Without bins the index is -1, which GetPoint refuses after clearing both values.
    return GetPoint(int(m_binCount) - 1, x, y);
}

int ZDataBundleHistogram::GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                                    std::vector<ZDataValue>& y)
{
    x.clear();
    y.clear();
    if (first < 0 || quint32(first) >= m_binCount) {
        count = 0;
        return ZData::InvalidIndex;
    }
    // Cut to the bins that exist, and count is set to match: 5 points wanted from index 8 of 10
    // bins give 2. A negative count gives none, without an error.
    const int last = std::min(int(m_binCount), first + std::max(count, 0));
    const double shift = m_binMode == SideBySideMode ? SlotOffset() : 0.0;
    for (int i = first; i < last; ++i) {
        x.push_back(ZDataValue(i * m_binWidth + m_minimumBinValue + shift));
        y.push_back(ZDataValue(HeightAt(i)));
    }
    count = last - first;
    return ZData::NoError;
}

// Gives the anchor of each bar: x in the middle of the bar, and for stacked bars y at the top or
// in the middle of the bar's own part.
int ZDataBundleHistogram::GetBarPoints(int first, int& count, std::vector<ZDataValue>& x,
                                       std::vector<ZDataValue>& y, bool top)
{
    x.clear();
    y.clear();
    if (first < 0 || quint32(first) >= m_binCount) {
        count = 0;
        return ZData::InvalidIndex;
    }
    // Side by side, the middle of the bar's slot: with width 6, 3 slots and slot 1 this is 2 + 1 =
    // 3. Otherwise the middle of the bin.
    const double shift =
        m_binMode == SideBySideMode
            ? (m_slotCount == 0 ? 0.0 : SlotOffset() + m_binWidth / m_slotCount / 2)
            : m_binWidth / 2;
    const int last = std::min(int(m_binCount), first + std::max(count, 0));
    for (int i = first; i < last; ++i) {
        x.push_back(ZDataValue(i * m_binWidth + m_minimumBinValue + shift));
        const double c = m_counts[std::size_t(i)];
        bool present = false;
        const double b = BaseCountAt(i, present);
        double height = c;
        if (m_binMode == StackedMode) {
            // On a base of 4 a count of 6 has its top at 10 and its middle at 7.
            height = top ? b + c : b + c / 2;
            if (m_normalization)
                height /= m_stackTotal;
        } else if (m_normalization) {
            height = (b + c) / Total();
        }
        y.push_back(ZDataValue(height));
    }
    count = last - first;
    return ZData::NoError;
}

// Gives lower edges with raw sums of own and base counts, whatever the bin mode, and leaves
// normalisation out.
int ZDataBundleHistogram::GetStackedPoints(int first, int& count, std::vector<ZDataValue>& x,
                                           std::vector<ZDataValue>& y)
{
    x.clear();
    y.clear();
    if (first < 0 || quint32(first) >= m_binCount) {
        count = 0;
        return ZData::InvalidIndex;
    }
    const int last = std::min(int(m_binCount), first + std::max(count, 0));
    for (int i = first; i < last; ++i) {
        x.push_back(ZDataValue(i * m_binWidth + m_minimumBinValue));
        bool present = false;
        const double b = BaseCountAt(i, present);
        y.push_back(ZDataValue(m_counts[std::size_t(i)] + b));
    }
    count = last - first;
    return ZData::NoError;
}

int ZDataBundleHistogram::GetBin(int index, ZDataValue& x, ZDataValue& y) const
{
    x.Clear();
    y.Clear();
    if (index < 0 || quint32(index) >= m_binCount || std::size_t(index) >= m_counts.size())
        return ZData::InvalidIndex;
    x = ZDataValue(m_minimumBinValue + index * m_binWidth + 1);
    // The bin's own raw count, without base count or normalisation.
    y = ZDataValue(double(m_counts[std::size_t(index)]));
    return ZData::NoError;
}

void ZDataBundleHistogram::GetInputStatsValues(ZDataStatsValues& values, int input) const
{
    values = ZDataStatsValues();
    values.complete = true;
    if (input == kBinsInput) {
        values.vector = m_statistics.vector;
        for (int entry : {HistogramEntry::Count, HistogramEntry::Mode, HistogramEntry::Mean,
                          HistogramEntry::Spare, HistogramEntry::StdDev})
            values.values[entry] = m_statistics.values[entry];
    } else if (input == kCountsInput) {
        // The range follows the heights that readers get: normalisation divides the maximum by the
        // same divisor as HeightAt, and the minimum of 0 needs no change.
        values.values = m_countRange;
        if (m_normalization) {
            const double divisor = m_binMode == StackedMode ? m_stackTotal : Total();
            ZPhysicalQuantity& high = values.values[HistogramEntry::Maximum];
            high = ZPhysicalQuantity(high.ToDouble() / divisor, 0);
            // The quantity was just built anew, so its valid flag is set here again.
            high.SetValidFlag(true);
        }
    }
}

// No range is offered for either input: both ends come back cleared, and still without an error.
int ZDataBundleHistogram::GetInputStatsRange(int, ZDataValue& low, ZDataValue& high) const
{
    low.Clear();
    high.Clear();
    return ZData::NoError;
}

// Saved form --------------------------------------------------------------------------------------

void ZDataBundleHistogram::Save(QDomElement& element) const
{
    ZDataBundle::Save(element);
    QDomElement child = element.ownerDocument().createElement(kHistogramElement);
    // 17 significant digits bring a double back unchanged when it is read.
    child.setAttribute(kHistogramBinWidth, QString::number(m_binWidth, 'g', 17));
    child.setAttribute(kHistogramMinimum, QString::number(m_minimumBinValue, 'g', 17));
    child.setAttribute(kHistogramMaximum, QString::number(m_maximumBinValue, 'g', 17));
    child.setAttribute(kHistogramBinMode, QString::number(m_binMode));
    XmlWriteBool(child, kHistogramNormalization, m_normalization);
    XmlWriteBool(child, kHistogramDoNotBin, m_doNotBin);
    // The inner bundle saves into the histogram's own element, where Load looks for it.
    if (m_inner)
        m_inner->Save(child);
    element.appendChild(child);
}

void ZDataBundleHistogram::Load(const QDomElement& element)
{
    ZDataBundle::Load(element);
    const QDomElement child = element.firstChildElement(kHistogramElement);
    if (!child.isNull()) {
        bool ok = false;
        const double width = child.attribute(kHistogramBinWidth).toDouble(&ok);
        // An unusable width is refused by SetBinWidth, and the present one stays.
        if (ok)
            SetBinWidth(width);
        const int mode = child.attribute(kHistogramBinMode).toInt(&ok);
        // Set directly and not through SetBinMode, so base counts are kept.
        if (ok)
            m_binMode = mode;
        bool flag = false;
        // A missing normalisation entry means off, whereas a missing entry for the flag below
        // leaves the present setting.
        m_normalization = XmlReadBool(child, kHistogramNormalization, flag) && flag;
        if (XmlReadBool(child, kHistogramDoNotBin, flag))
            m_doNotBin = flag;
        if (m_inner)
            m_inner->Load(child);
    }
    // Must come last: the column is bound by the inner bundle's Load, and width and mode have to
    // be in place before counting.
    Rebin();
}

// The bins and counts as snapshot data of the column's measurement, x at the bin centres in the
// measurement's base unit.
int ZDataBundleHistogram::TakeScopeSnapshot(QUuid& id, qint32 runNumber,
                                            const QString& nameTemplate)
{
    // A missing source and one of another type both end as a missing connection.
    auto* source = m_inner ? dynamic_cast<ZDataSource*>(m_inner->GetInputSource(0)) : nullptr;
    if (!source)
        return ZData::NoDataConnection;
    ZUnitConversion conversion;
    conversion.SetFromUnit(source->GetBaseUnit());
    conversion.SetToUnit(m_inner->GetInputUnit(0));
    conversion.Recompute();
    // The published positions are lower edges, so half a width is passed along to bring them to
    // the bin centres.
    return StoreResultAsSnapshot(id, 1, runNumber, nameTemplate, source, m_binWidth / 2,
                                 m_countsInput, m_bins, nullptr, &conversion);
}
