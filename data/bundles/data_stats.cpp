// The statistics of a bundle input: the arithmetic, and the GUI-thread side that follows the
// input and its bundle, stores results and saves them. The worker that counts in blocks lives in
// data_stats_worker.cpp.
#include "data/bundles/data_stats.h"

#include "data/bundles/data_adapter.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_source_types.h"
#include "foundation/data_stats_values.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Start of the range search in UpdateRangeNow: low begins at this and high at its negative, so the
// first number found replaces both.
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr qint32 kUserEnteredGroup = 2;

// A coordinate of an area segment: set, real, a number, and none of the unusable bits.
bool IsAreaCoordinate(const ZDataValue& value)
{
    return value.IsSet() && !value.IsImaginary() && !std::isnan(value.number) &&
           (value.header & ZDataValue::UnusableMask) == 0;
}

// Save and Load index this by the accumulator's entry numbers from 0 to Area, so the order here
// must follow those numbers or values end up under the wrong name.
const char* const kSavedNames[] = {"StatMin",   "StatMax",  "StatMean", "StatStdDev",
                                   "StatCount", "StatMode", "StatArea"};

// The results of a pass that ran to its end (a pass marks the points it examined last).
bool HoldsFinishedPass(const QList<ZPhysicalQuantity>& results)
{
    // The size is tested first because a record may be shorter than the Examined entry's position.
    return results.size() > ZDataStatsAccumulator::Examined &&
           results[ZDataStatsAccumulator::Examined].IsValid();
}

} // namespace

// Arithmetic -------------------------------------------------------------------------------------

ZDataStatsAccumulator::ZDataStatsAccumulator()
{
    Reset();
}

// Replaces the whole entry and then sets its flag, so an invalid entry still carries a number.
// AddAreaPoint uses that: it adds to the 0.0 of an Area that is not valid yet. The record must
// already be long enough to hold the entry.
void ZDataStatsAccumulator::SetEntry(QList<ZPhysicalQuantity>& record, int entry, double value,
                                     bool valid)
{
    record[entry] = ZPhysicalQuantity(value, 0);
    record[entry].SetValidFlag(valid);
}

void ZDataStatsAccumulator::Reset()
{
    // AddPoint compares with the Minimum and Maximum numbers without asking for their flags, so
    // the reset record has to hold numbers that a first point beats.
    results = ZDataStatsValues::ResetValues();
    for (int entry = Mean; entry <= Area; ++entry)
        SetEntry(results, entry, 0.0, false);
    sum = 0.0;
    sumSquares = 0.0;
    // With the previous point cleared, the first point after a reset has no neighbour to form an
    // area segment with.
    previousX.Clear();
    previousY.Clear();
}

// Folds one value into the running totals. The values 2, 4 and 6 give sum 12 and squares 56, so
// the spread is 56 - 144 / 3 = 8 and the deviation sqrt(8 / 2) = 2. The value must not be NaN:
// both comparisons would pass over it, but it would stay in the sum until the next reset.
void ZDataStatsAccumulator::AddPoint(double y)
{
    const double n = (results[Count].ValidFlag() ? results[Count].number : 0.0) + 1.0;
    SetEntry(results, Count, n, true);
    if (results[Minimum].number > y)
        SetEntry(results, Minimum, y, true);
    if (y > results[Maximum].number)
        SetEntry(results, Maximum, y, true);
    sum += y;
    SetEntry(results, Mean, sum / n, true);
    const double squares = sumSquares + y * y;
    const double spread = squares - sum * sum / n;
    // One point has no deviation and would divide by zero. Rounding can also push the spread of
    // nearly equal values slightly below zero, where the square root would be NaN.
    if (n > 1.0 && spread >= 0.0)
        SetEntry(results, StdDev, std::sqrt(spread / (n - 1.0)), true);
    else
        SetEntry(results, StdDev, 0.0, false);
    sumSquares = squares;
}

// Copies the running totals into plain numbers, so that a block can be counted without rebuilding
// an entry for each point. The accumulator sees nothing of it until Finish, which overwrites its
// totals; points added to it directly in between would be lost.
ZDataStatsAccumulator::Tally::Tally(ZDataStatsAccumulator& accumulator)
    : m_target(accumulator),
      n(accumulator.results[Count].ValidFlag() ? accumulator.results[Count].number : 0.0),
      low(accumulator.results[Minimum].number),
      high(accumulator.results[Maximum].number), sum(accumulator.sum),
      squares(accumulator.sumSquares)
{
}

void ZDataStatsAccumulator::Tally::Finish()
{
    // A block without a counted point leaves the record and its flags untouched; it also keeps n
    // from being 0 in the mean's division.
    if (!any)
        return;
    QList<ZPhysicalQuantity>& results = m_target.results;
    SetEntry(results, Count, n, true);
    if (lowChanged)
        SetEntry(results, Minimum, low, true);
    if (highChanged)
        SetEntry(results, Maximum, high, true);
    SetEntry(results, Mean, sum / n, true);
    // The same formula and conditions as in AddPoint. The two have to stay alike, or the result
    // would depend on whether points came singly or in a block.
    const double spread = squares - sum * sum / n;
    if (n > 1.0 && spread >= 0.0)
        SetEntry(results, StdDev, std::sqrt(spread / (n - 1.0)), true);
    else
        SetEntry(results, StdDev, 0.0, false);
    m_target.sum = sum;
    m_target.sumSquares = squares;
}

// The signed area between the x axis and the line joining two neighbouring points. The flag adds
// tells a segment of area 0 from one that does not count.
double ZDataStatsAccumulator::AreaSegment(const ZDataValue& x0, const ZDataValue& y0,
                                          const ZDataValue& x1, const ZDataValue& y1, bool& adds)
{
    adds = false;
    if (!IsAreaCoordinate(x1) || !IsAreaCoordinate(y1) || !IsAreaCoordinate(x0) || !y0.IsValid())
        return 0.0;
    const double a = y0.number;
    const double b = y1.number;
    const double dx = x1.number - x0.number;
    // Both ends on one side of the axis, with zero counted as the positive side, form a trapezoid:
    // (0, 2) to (4, 6) gives 8 * 4 / 2 = 16. Below the axis the area is negative when x rises.
    if ((a < 0) == (b < 0)) {
        adds = true;
        return (a + b) * dx * 0.5;
    }
    // A vertical step across the axis encloses nothing, and the slope below would divide by zero.
    if (dx == 0.0)
        return 0.0;
    // The line crosses the axis, so it is split into two triangles. From (0, 2) to (4, -6) the
    // slope is -2 and the crossing lies at x = 1; the triangles have areas 1 and 9, and the result
    // is 1 - 9 = -8. The slope cannot be 0 here, as the ends have different signs.
    const double slope = (b - a) / dx;
    const double crossing = -(a - slope * x0.number) / slope;
    const double before = std::fabs((crossing - x0.number) * a * 0.5);
    const double after = std::fabs((crossing - x1.number) * b * 0.5);
    adds = true;
    return a < 0 ? after - before : before - after;
}

void ZDataStatsAccumulator::AddAreaPoint(const ZDataValue& x, const ZDataValue& y)
{
    bool adds = false;
    const double area = AreaSegment(previousX, previousY, x, y, adds);
    // Area stays invalid until a first segment counts.
    if (adds)
        SetEntry(results, Area, results[Area].number + area, true);
    // The point is remembered even when its segment did not count, so a gap breaks the area and is
    // not bridged. If the third of five points has no x, the segments from first to second and
    // from fourth to fifth count.
    previousX = x;
    previousY = y;
}

// The GUI side
// -------------------------------------------------------------------------------------

ZDataStats::ZDataStats()
{
    ResetValues();
    m_lastComplete = m_results;
}

ZDataStats::~ZDataStats()
{
    // Delegates hold this object's address, so they go before it does. The input and bundle must
    // still exist here, unless OnBundleDeleted has already let go of them.
    FollowInput(false);
    FollowBundle(false);
    ReleaseWorker();
}

void ZDataStats::FollowInput(bool follow)
{
    if (!m_input)
        return;
    // The collection signals exist on adapters alone; for another kind of input the cast gives
    // null and just DataChanged is followed.
    auto* adapter = dynamic_cast<ZDataAdapter*>(m_input);
    if (follow) {
        m_input->DataChanged.AddDelegate(this, &ZDataStats::OnInputDataChanged);
        if (adapter) {
            adapter->CollectionStarted.AddDelegate(this, &ZDataStats::OnInputCollectionStarted);
            adapter->CollectionStopped.AddDelegate(this, &ZDataStats::OnInputCollectionStopped);
        }
    } else {
        m_input->DataChanged.RemoveDelegate(this, &ZDataStats::OnInputDataChanged);
        if (adapter) {
            adapter->CollectionStarted.RemoveDelegate(this, &ZDataStats::OnInputCollectionStarted);
            adapter->CollectionStopped.RemoveDelegate(this, &ZDataStats::OnInputCollectionStopped);
        }
    }
}

void ZDataStats::FollowBundle(bool follow)
{
    if (!m_bundle)
        return;
    // The two lists must mirror each other. A handler added but not removed would be called on a
    // destroyed object, or go on reporting a bundle that has been replaced.
    ZData::IDataBundle& b = *m_bundle;
    if (follow) {
        b.DataBundleDeleted.AddDelegate(this, &ZDataStats::OnBundleDeleted);
        b.SelectionActivated.AddDelegate(this, &ZDataStats::OnSelectionChanged);
        b.SelectionDeactivated.AddDelegate(this, &ZDataStats::OnSelectionGone);
        b.SelectionUpdated.AddDelegate(this, &ZDataStats::OnSelectionUpdated);
        b.SelectionAdded.AddDelegate(this, &ZDataStats::OnSelectionChanged);
        b.SelectionRemoved.AddDelegate(this, &ZDataStats::OnSelectionGone);
        b.BundleDataChanged.AddDelegate(this, &ZDataStats::OnBundleDataChanged);
        b.InputUnitChanged.AddDelegate(this, &ZDataStats::OnUnitChanged);
        b.InputBaseUnitChanged.AddDelegate(this, &ZDataStats::OnUnitChanged);
        b.InputAdapterChanged.AddDelegate(this, &ZDataStats::OnAdapterChanged);
    } else {
        b.DataBundleDeleted.RemoveDelegate(this, &ZDataStats::OnBundleDeleted);
        b.SelectionActivated.RemoveDelegate(this, &ZDataStats::OnSelectionChanged);
        b.SelectionDeactivated.RemoveDelegate(this, &ZDataStats::OnSelectionGone);
        b.SelectionUpdated.RemoveDelegate(this, &ZDataStats::OnSelectionUpdated);
        b.SelectionAdded.RemoveDelegate(this, &ZDataStats::OnSelectionChanged);
        b.SelectionRemoved.RemoveDelegate(this, &ZDataStats::OnSelectionGone);
        b.BundleDataChanged.RemoveDelegate(this, &ZDataStats::OnBundleDataChanged);
        b.InputUnitChanged.RemoveDelegate(this, &ZDataStats::OnUnitChanged);
        b.InputBaseUnitChanged.RemoveDelegate(this, &ZDataStats::OnUnitChanged);
        b.InputAdapterChanged.RemoveDelegate(this, &ZDataStats::OnAdapterChanged);
    }
}

void ZDataStats::SetInput(ZData::IDataRead* input, qint32 inputIndex, ZData::IDataRead* partner)
{
    // The old input is let go while m_input still points to it. Nothing is recounted here: the
    // worker gets the new input and partner at the next FullRestart.
    FollowInput(false);
    m_input = input;
    m_inputIndex = inputIndex;
    m_partner = partner;
    FollowInput(true);
}

void ZDataStats::SetBundle(ZData::IDataBundle* bundle)
{
    // As in SetInput, the order matters, and the worker learns of the new bundle at the next
    // FullRestart.
    FollowBundle(false);
    m_bundle = bundle;
    FollowBundle(true);
}

void ZDataStats::SetIncludeFlagged(bool include)
{
    // Kept here as well, because PrepareCalculation passes it on to a worker created later. The
    // change itself asks for no recount.
    m_includeFlagged = include;
    if (m_worker)
        m_worker->SetIncludeFlagged(include);
}

void ZDataStats::SetDisabled(bool disabled)
{
    // Set before the worker goes, and PrepareCalculation checks it, so no new one is made while
    // disabled. Enabling again does not start one; the next full restart does.
    m_disabled = disabled;
    if (disabled)
        ReleaseWorker();
}

void ZDataStats::Recalculate(qint32 kind, const QString& name)
{
    // Kind 0 counts as a full request, and kinds not named here are ignored. The name matters only
    // if the restart has to create the worker.
    if (kind == 0 || kind == ZDataStatsCalculation::kFullRequest)
        FullRestart(name);
    else if (kind == ZDataStatsCalculation::kContinueRequest)
        ContinueRequest();
}

void ZDataStats::Suspend()
{
    // Suspended during a hold, the statistics wait for their recount when the hold ends.
    m_resumeAfterHold = false;
    m_suspended = true;
    if (m_input && m_worker && !m_worker->IsStopped()) {
        QMutexLocker lock(&m_lock);
        m_worker->SetSuspended(true);
    }
    // From now on GetStats reports the record as it stands and does not put the last finished pass
    // in its place.
    m_holdLastResults = false;
}

void ZDataStats::Hold(bool held)
{
    // Whatever the statistics were asked before (a suspension since resumed by a continue
    // request, a restart), a pass may be reading the partner's chain now: the worker's own state
    // decides, and it is suspended for every hold. Only a worker that was counting goes on when
    // the last hold ends; suspended statistics wait for the recount their own change asks for.
    if (held) {
        // Holds nest, and only the first one looks at the worker. After two holds, the first
        // release leaves one open and changes nothing; the second lets the count go on.
        if (m_holds++ > 0)
            return;
        m_resumeAfterHold = false;
        if (!m_input || !m_worker || m_worker->IsStopped())
            return;
        QMutexLocker lock(&m_lock);
        // Read before the worker is suspended by the next line; afterwards the answer would no
        // longer tell whether it had been counting.
        m_resumeAfterHold = !m_worker->IsSuspended();
        m_worker->SetSuspended(true);
        return;
    }
    // A release without a matching hold is ignored, so the counter cannot drop below zero.
    if (m_holds == 0 || --m_holds > 0)
        return;
    const bool resume = m_resumeAfterHold;
    m_resumeAfterHold = false;
    // Checked again, because the input or worker may have gone, or Suspend may have cleared the
    // wish to resume, while the hold lasted.
    if (!resume || !m_input || !m_worker || m_worker->IsStopped())
        return;
    QMutexLocker lock(&m_lock);
    m_worker->SetSuspended(false);
    m_worker->Request(ZDataStatsCalculation::kContinueRequest);
}

void ZDataStats::ReleaseWorker()
{
    if (!m_worker)
        return;
    // Results already posted are dropped with the completion, before the worker goes.
    m_worker->SetCompletion(nullptr);
    m_worker.reset();
}

void ZDataStats::PrepareCalculation(const QString& name)
{
    // An existing worker is kept, and with it the name it was created with; a later name is not
    // used. The new worker starts from the current results and flag setting.
    if (!m_worker && !m_disabled) {
        m_name = name;
        m_worker = std::make_unique<ZDataStatsCalculation>(name);
        m_worker->SetCompletion(std::make_unique<ZDataStatsCalculation::Completion>(
            this, &ZDataStats::OnCalculationComplete));
        m_worker->SetResults(m_results);
        m_worker->SetIncludeFlagged(m_includeFlagged);
    }
    m_suspended = false;
}

void ZDataStats::FullRestart(const QString& name)
{
    // Without an object and without points there is nothing to count, and the present results
    // stay.
    if (m_input && !m_input->GetObject() && m_input->GetCount() == 0)
        return;
    PrepareCalculation(name);
    if (!m_worker)
        return;
    // Passed on at each restart, since SetInput and SetBundle change only the members here. The
    // worker has them before the request is made.
    m_worker->SetInput(m_input, m_partner, m_inputIndex);
    m_worker->SetBundle(m_bundle);
    const ZData::IDataInfo* object = m_input ? m_input->GetObject() : nullptr;
    m_userEnteredGroup = object && object->GetDataGroupKind() == kUserEnteredGroup;
    m_worker->SetSuspended(false);
    m_worker->Request(ZDataStatsCalculation::kFullRequest);
    // The old record is cleared once the new pass is requested; if it came from a finished pass,
    // ResetValues keeps it for GetStats.
    ResetValues();
    m_started = true;
    m_holdLastResults = true;
}

void ZDataStats::ContinueRequest()
{
    // Does not create a worker, so without an earlier full restart this does nothing. Results
    // gathered so far are kept.
    if (!m_worker)
        return;
    m_worker->SetSuspended(false);
    m_worker->Request(ZDataStatsCalculation::kContinueRequest);
}

void ZDataStats::ResetValues()
{
    // Only a finished pass replaces the kept one. Restarts in quick succession thus do not lose
    // the last good record to a half-counted one.
    if (HoldsFinishedPass(m_results))
        m_lastComplete = m_results;
    m_results = ZDataStatsValues::ResetValues();
    m_complete = false;
    m_percent = 0;
}

bool ZDataStats::InputIsLive() const
{
    const ZData::IDataInfo* object = m_input ? m_input->GetObject() : nullptr;
    return object && (object->IsCollecting() || object->IsUpdating());
}

void ZDataStats::GetStats(ZDataStatsValues& values) const
{
    // While a live input's pass runs, the last finished pass stands in for it. Before any pass
    // has finished there is nothing to stand in: the running pass is reported as it is, not
    // complete, so that no reader (Scale to Fit) takes the empty entries for the data's range.
    if (m_holdLastResults && InputIsLive() && !m_results.isEmpty() &&
        !HoldsFinishedPass(m_results) && HoldsFinishedPass(m_lastComplete)) {
        values.values = m_lastComplete;
        values.complete = true;
        values.percent = 100;
        return;
    }
    values.values = m_results;
    values.complete = m_complete;
    values.percent = m_percent;
}

// Reads the input's points at once on the calling thread, without the worker, and rewrites just
// the minimum and maximum. The other entries stay as the last stored record left them.
void ZDataStats::UpdateRangeNow()
{
    double low = kLargest;
    double high = -kLargest;
    bool any = false;
    if (m_input) {
        quint32 count = m_input->GetCount();
        QVector<ZDataValue> values;
        if (count != 0 && m_input->GetValues(0, count, values) == ZData::NoError) {
            for (const ZDataValue& value : values) {
                const double x = value.ToDouble();
                // Empty points and NaN are passed over, so an input holding nothing else ends with
                // both extremes marked invalid, as does a failed read.
                if (value.IsEmpty() || std::isnan(x))
                    continue;
                any = true;
                low = std::min(low, x);
                high = std::max(high, x);
            }
        }
    }
    // The entries below are assigned by position, so a short record is replaced by a full one
    // first.
    if (m_results.size() < ZDataStatsValues::ValueCount)
        m_results = ZDataStatsValues::ResetValues();
    ZDataStatsAccumulator::SetEntry(m_results, ZDataStatsAccumulator::Minimum, any ? low : kLargest,
                                    any);
    ZDataStatsAccumulator::SetEntry(m_results, ZDataStatsAccumulator::Maximum,
                                    any ? high : -kLargest, any);
}

void ZDataStats::GetCurrentValues(QList<ZPhysicalQuantity>& values)
{
    UpdateRangeNow();
    values = m_results;
}

void ZDataStats::OnCalculationComplete(ZDataStatsCompleteArgs& record)
{
    // Results of a pass begun before the last restart arrive after it, posted before it: they
    // describe data that has since changed (another quick calculation, an edit) and would be
    // taken for the new pass's finished results.
    if (m_worker && record.pass != m_worker->RequestedPasses())
        return;
    StoreResults(record.results, record.complete, record.percent);
}

void ZDataStats::RaiseInputStats(ZData::ZDataStatsEventArgs& args)
{
    // Uses m_input unchecked; StoreResults has returned by then if there is none.
    m_input->DataStats.Raise(m_input, args);
}

void ZDataStats::StoreResults(const QList<ZPhysicalQuantity>& results, bool complete,
                              qint32 percent)
{
    // Stored even without an input; what follows is the announcement, which needs one.
    m_results = results;
    m_complete = complete;
    m_percent = percent;
    ZData::ZDataStatsEventArgs args;
    args.values.complete = complete;
    args.values.percent = percent;
    args.values.values = results;
    if (!m_input)
        return;
    args.values.hasUserSelections = m_bundle && m_bundle->GetSelectionCount(m_inputIndex) != 0;
    const bool extremes = results.size() > ZDataStatsAccumulator::Maximum &&
                          results[ZDataStatsAccumulator::Minimum].IsValid() &&
                          results[ZDataStatsAccumulator::Maximum].IsValid();
    // A record with no valid range and no selection is not announced, as listeners would gain
    // nothing from it. The exception is an emptied input, handled next.
    if (args.values.hasUserSelections || extremes)
        RaiseInputStats(args);
    // Set when the input's last point was deleted, so that listeners hear of the empty record. It
    // is cleared before raising, so a handler that leads back here does not repeat it.
    if (m_clearedPending) {
        m_clearedPending = false;
        RaiseInputStats(args);
    }
    if (m_suspended && results.size() > ZDataStatsAccumulator::Count &&
        results[ZDataStatsAccumulator::Count].IsValid() &&
        results[ZDataStatsAccumulator::Count].number == double(m_input->GetCount()))
        m_holdLastResults = false;
}

// Handlers
// -----------------------------------------------------------------------------------------

void ZDataStats::OnInputDataChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& args)
{
    switch (args.kind) {
    case ZData::Appended:
        // The first append after a restart continues the count and clears m_started. Later ones do
        // so here for user-entered data alone; otherwise they can still arrive through
        // OnBundleDataChanged.
        if (m_started || m_userEnteredGroup) {
            ContinueRequest();
            m_started = false;
        }
        break;
    case ZData::Deleted:
        if (m_input && m_input->GetCount() == 0) {
            // Set before StoreResults, which would otherwise keep silent about a record without
            // extremes. The list is copied because StoreResults takes a reference and assigns to
            // m_results.
            m_clearedPending = true;
            ResetValues();
            StoreResults(QList<ZPhysicalQuantity>(m_results), true, 100);
        }
        FullRestart(QString());
        break;
    case ZData::Attribute_Preview:
        break;
    default:
        FullRestart(QString());
        break;
    }
}

void ZDataStats::OnInputCollectionStarted(ZData::IDataRead*) {}

void ZDataStats::OnInputCollectionStopped(ZData::IDataRead*)
{
    // Gives listeners the final range as soon as collection stops, without waiting for the worker.
    // Mean, deviation and the rest are those of the last stored record.
    UpdateRangeNow();
    StoreResults(QList<ZPhysicalQuantity>(m_results), true, 100);
}

void ZDataStats::OnBundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    // The worker goes first, as it may still be reading the input. The input is then unfollowed
    // while its pointer is still set. With the bundle pointer cleared, the destructor does not
    // touch the deleted bundle.
    ReleaseWorker();
    FollowInput(false);
    m_bundle = nullptr;
    m_input = nullptr;
    m_partner = nullptr;
}

void ZDataStats::OnSelectionChanged(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs&)
{
    if (bundle.HasSelections())
        FullRestart(QString());
}

void ZDataStats::OnSelectionUpdated(ZData::IDataBundle& bundle, ZData::ZSelectionUpdatedEventArgs&)
{
    if (bundle.HasSelections())
        FullRestart(QString());
}

void ZDataStats::OnSelectionGone(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    // Restarts without asking for remaining selections: when the last one goes there are none
    // left, and a recount over the points is still needed.
    FullRestart(QString());
}

void ZDataStats::OnUnitChanged(ZData::IDataBundle&, ZData::ZInputUnitChangedEventArgs&)
{
    FullRestart(QString());
}

void ZDataStats::OnAdapterChanged(ZData::IDataBundle&, ZData::ZInputAdapterChangedEventArgs&)
{
    FullRestart(QString());
}

// Announcements of an input's own data changes fold the announced points in whatever their
// reason: an edit of counted points has restarted the count through the input's change report,
// which carries the change's real kind. Rebuilds of the bundle start over.
void ZDataStats::OnBundleDataChanged(ZData::IDataBundle& bundle,
                                     ZData::ZBundleDataChangedEventArgs& args)
{
    using Args = ZData::ZBundleDataChangedEventArgs;
    constexpr qint32 kInputDataKind = 1;
    const qint32 type = args.ChangeKind;
    // While selections exist, an announcement of whatever kind starts over, because added points
    // cannot simply be folded into a count limited to selections.
    if (bundle.HasSelections() || type == 2 || type == Args::AdapterOptionChanged ||
        type == Args::PointsRemoved || type == 6) {
        FullRestart(QString());
        return;
    }
    if (type != Args::PointsChanged)
        return;
    if (args.RecordKind == kInputDataKind) {
        ContinueRequest();
        return;
    }
    if (args.RecordReason == 2 || args.RecordReason == 3 || args.RecordReason == 4) {
        FullRestart(QString());
        return;
    }
    // Continuing is enough when the changed range does not start at 0 and reaches the counted
    // points' end or beyond. With 100 counted, the range 90 to 120 continues, while 90 to 95 goes
    // on to the next test.
    if (args.RecordKind != 5 && args.FirstIndex != 0 && !m_results.isEmpty() &&
        !(double(args.LastIndex) < m_results[ZDataStatsAccumulator::Count].ToDouble())) {
        ContinueRequest();
        return;
    }
    // Kind 1 has been dealt with above, so 0 is the one kind that passes without a recount. A
    // negative kind becomes a large number through the cast and restarts too.
    if (quint32(args.RecordKind) > 1)
        FullRestart(QString());
}

// Saved form
// ---------------------------------------------------------------------------------------

void ZDataStats::Save(QDomElement& element) const
{
    // A record too short for the saved entries writes nothing, which also keeps the indexing below
    // in range.
    if (m_results.size() < ZDataStatsValues::ValueCount)
        return;
    for (int entry = 0; entry <= ZDataStatsAccumulator::Area; ++entry) {
        const QString name = QLatin1String(kSavedNames[entry]);
        XmlWriteBool(element, name + QStringLiteral("Valid"), m_results[entry].IsValid());
        // 17 significant digits are enough for a double to come back from text unchanged.
        element.setAttribute(name, QString::number(m_results[entry].ToDouble(), 'g', 17));
    }
}

void ZDataStats::Load(const QDomElement& element)
{
    if (m_results.size() < ZDataStatsValues::ValueCount)
        m_results = ZDataStatsValues::ResetValues();
    for (int entry = 0; entry <= ZDataStatsAccumulator::Area; ++entry) {
        const QString name = QLatin1String(kSavedNames[entry]);
        bool valid = false;
        XmlReadBool(element, name + QStringLiteral("Valid"), valid);
        bool ok = false;
        double value = element.attribute(name).toDouble(&ok);
        // An absent or unreadable number becomes 0.0, but the entry's flag is read on its own and
        // does not depend on it.
        if (!ok)
            value = 0.0;
        ZDataStatsAccumulator::SetEntry(m_results, entry, value, valid);
    }
    // A loaded record is reported as complete without a pass having run. No listener is told and
    // no worker is started here.
    m_complete = true;
    m_percent = 100;
}
