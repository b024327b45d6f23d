// The merge of an independent measurement: how an own set stores its x values (explicit or
// evenly spaced), the merge of every contributing set's x values into it, and the incremental
// additions of live blocks through the set's read-ahead work buffer.
#include "data/bundles/data_set_cache.h"
#include "data/measurements/independent_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/interval_cache.h"
#include "data/repository/storage_factory.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kMergeTolerance = 1e-9;
constexpr qint32 kManualMode = 2;
constexpr qint32 kMadeSetGroup = 12;

void LogMergeError(const char* text, quint32 code)
{
    qDebug().noquote() << QString::fromLatin1(text).arg(ZData::DescribeDataResult(code));
}

// The independent values of a set from first on, at most count of them.
quint32 ReadIndependentBlock(const ZDataSet& set, quint32 first, quint32 count,
                             QVector<ZDataValue>& values)
{
    quint32 read = count;
    return set.GetIndependentValuesFull(first, read, values);
}

quint32 LastIndependent(const ZDataSet& set, ZDataValue& value)
{
    value.Clear();
    const quint32 count = set.GetFullCount();
    return count == 0 ? quint32(ZData::InvalidIndex)
                      : set.GetIndependentValueFull(count - 1, value);
}

// The first index of a set of rising x values whose value is not below x by the tolerance; the
// count when every value is. Searched by halves, so that the set's segments do not matter.
quint32 FirstIndexNotBelow(const ZDataSet& set, const ZDataValue& x, double tolerance)
{
    quint32 low = 0;
    quint32 high = set.GetFullCount();
    ZDataValue probe;
    while (low < high) {
        const quint32 middle = low + (high - low) / 2;
        if (set.GetIndependentValueFull(middle, probe) != ZData::NoError)
            return high;
        if (FuzzyCompare(probe.ToDouble(), x.ToDouble(), tolerance) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Hands the source's x values first .. last to take, a block at a time; false when take stopped
// it (a read that fails only ends the blocks).
template <typename Take>
bool ForEachSourceBlock(const ZDataSet& source, quint32 first, quint32 last, Take take)
{
    QVector<ZDataValue> block;
    for (quint32 at = first; at <= last; at += quint32(block.size())) {
        if (ReadIndependentBlock(source, at,
                                 std::min(ZIndependentMeasurement::kBlockLength, last - at + 1),
                                 block) != ZData::NoError ||
            block.isEmpty())
            return true;
        if (!take(block))
            return false;
    }
    return true;
}

int CompareWithin(const ZDataValue& a, const ZDataValue& b, double tolerance)
{
    return FuzzyCompare(a.ToDouble(), b.ToDouble(), tolerance);
}

// Sources are read in blocks small enough to stay in the cache while they are merged (and to be
// taken from the heap again each time rather than from fresh pages).
constexpr quint32 kMergeReadLength = 8192;

// One source of the merge: a block of its x values and the position in it. The position's number
// is held apart, so that comparisons read a double instead of a value.
struct MergeCursor {
    const ZDataSet* set = nullptr;
    quint32 next = 0;
    QVector<ZDataValue> block;
    const ZDataValue* at = nullptr;
    const ZDataValue* end = nullptr;
    double number = 0.0;
    bool done = false;

    // Skips values that are no numbers; false when a block could not be read.
    bool Settle(quint32& code)
    {
        if (at != end && at->IsValid()) {
            number = at->number; // a valid value is real, so its number is its double
            return true;
        }
        return SettleFurther(code);
    }
    void Advance() { ++at; }
    // Settles without a call when the cursor rests on a number of its block; false when
    // settling needs more (skipping, the next block, or the end).
    bool SettledInBlock()
    {
        if (at == end || !at->IsValid())
            return false;
        number = at->number;
        return true;
    }

private:
    Q_NEVER_INLINE bool SettleFurther(quint32& code)
    {
        while (at != end && !at->IsValid())
            ++at;
        if (at != end) {
            number = at->number;
            return true;
        }
        return done || Reload(code);
    }
    bool Reload(quint32& code)
    {
        for (;;) {
            if (next >= set->GetFullCount()) {
                done = true;
                return true;
            }
            code = ReadIndependentBlock(*set, next, kMergeReadLength, block);
            if (code != ZData::NoError)
                return false;
            next += quint32(block.size());
            at = block.constData();
            end = at + block.size();
            while (at != end && !at->IsValid())
                ++at;
            if (at != end) {
                number = at->number;
                return true;
            }
        }
    }
};

// The earliest independent value the merge may have changed: the set's last value, lowered to
// start when that is valid, else to each source's last value. Invalid for an empty set; false
// (logged) when the set's last value cannot be read.
bool MergeFrom(const ZDataSet& set, const std::vector<ZDataSet*>& sources, const ZDataValue& start,
               double tolerance, ZDataValue& from)
{
    if (set.GetFullCount() == 0)
        return true;
    if (LastIndependent(set, from) != ZData::NoError) {
        qDebug().noquote() << QStringLiteral(
            "ZIndependentMeasurement::UpdateDataSet: Error getting my last independent value.");
        return false;
    }
    if (start.IsValid()) {
        if (CompareWithin(start, from, tolerance) < 0)
            from = start;
        return true;
    }
    for (const ZDataSet* source : sources) {
        ZDataValue last;
        if (LastIndependent(*source, last) != ZData::NoError) {
            qDebug().noquote() << QStringLiteral("ZIndependentMeasurement::UpdateDataSet: Error "
                                                 "getting work set last independent value.");
            continue;
        }
        if (CompareWithin(last, from, tolerance) < 0)
            from = last;
    }
    return true;
}

// Where the merge writes: the set's last value at or before from, its index and value; index 0
// and an invalid value when the set has none (empty, or every value above from).
void MergeResumePoint(ZDataSet& set, const ZDataValue& from, double tolerance, quint32& writeAt,
                      ZDataValue& resume)
{
    if (!from.IsValid())
        return;
    const quint32 above = FirstIndexNotBelow(set, from, tolerance);
    ZDataValue there;
    const bool equal = above < set.GetFullCount() &&
                       set.GetIndependentValueFull(above, there) == ZData::NoError &&
                       CompareWithin(there, from, tolerance) == 0;
    if (equal || above > 0) {
        writeAt = equal ? above : above - 1;
        set.GetIndependentValueFull(writeAt, resume);
    }
}

// A cursor per source from its first value not below resume (from its start without one); a
// source whose first block cannot be read is left out (logged).
std::vector<MergeCursor> OpenMergeCursors(const std::vector<ZDataSet*>& sources,
                                          const ZDataValue& resume, double tolerance)
{
    std::vector<MergeCursor> cursors;
    cursors.reserve(sources.size());
    for (const ZDataSet* source : sources) {
        MergeCursor cursor;
        cursor.set = source;
        cursor.next = resume.IsValid() ? FirstIndexNotBelow(*source, resume, tolerance) : 0;
        quint32 code = ZData::NoError;
        if (!cursor.Settle(code)) {
            LogMergeError("ZIndependentMeasurement::FillDataSet: Error loading first block of data "
                          "into work buffer, error = %1",
                          code);
            continue;
        }
        cursors.push_back(std::move(cursor));
    }
    return cursors;
}

} // namespace

bool ZIndependentMeasurement::IsIntervalMultiple(double a, double b)
{
    if (a == b)
        return true;
    const double larger = std::max(a, b);
    const double smaller = std::min(a, b);
    if (smaller <= 0.0)
        return false;
    return std::fabs(std::trunc(larger / smaller) * smaller - larger) <= kMergeTolerance;
}

bool ZIndependentMeasurement::IndependentStep(const ZDataSet& set, double& step)
{
    step = 0.0;
    const int segments = set.GetSegmentCount();
    if (segments == 0)
        return false;
    for (int i = 0; i < segments; ++i) {
        const ZDataSegment* segment = set.GetSegment(i);
        const IDataStorage* storage = segment ? segment->GetIndependentStorage() : nullptr;
        if (!storage || storage->GetStorageType() != kIntervalStorage)
            return false;
        if (i > 0 && storage->GetInterval() != step)
            return false;
        step = storage->GetInterval();
    }
    return true;
}

bool ZIndependentMeasurement::IsCopyMode(const ZDataSet& set) const
{
    return set.GetSamplingMode() == kManualMode;
}

ZDataSet* ZIndependentMeasurement::ContributingSet(const ZDataAssociation& association,
                                                   const QUuid& id) const
{
    if (m_master && !m_mergedDataSetId.isNull() && id == m_mergedDataSetId) {
        if (ZDataSet* tracked = association.GetTrackedDataSet())
            return tracked;
    }
    return association.FindDataSet(id);
}

// FillDataSet
// ---------------------------------------------------------------------------------------

void ZIndependentMeasurement::FillDataSet(const QUuid& id, qint32 groupKind, qint32 groupNumber,
                                          const QString& name, bool keep)
{
    if (m_associations.empty())
        return;
    const bool merged = !id.isNull() && id == m_mergedDataSetId;
    std::vector<ZDataSet*> contributing;
    for (const auto& association : m_associations) {
        association->SetForwardAllChanges(m_defaultForwardAllChanges);
        ZDataSet* set = ContributingSet(*association, id);
        if (set && set->GetIndependentVariableType() == GetIndependentVariableType())
            contributing.push_back(set);
    }
    if (contributing.empty())
        return;

    bool explicitValues = false;
    bool haveStep = false;
    double step = 0.0;
    QDateTime earliest;
    for (ZDataSet* set : contributing) {
        if (set->GetSamplingMode() == kManualMode) {
            explicitValues = true;
            ChooseFastestManualSource(id);
            break;
        }
        double setStep = 0.0;
        if (!IndependentStep(*set, setStep)) {
            explicitValues = true;
            break;
        }
        if (merged) {
            const QDateTime start = set->GetStartTime();
            if (start.isValid() && (!earliest.isValid() || start < earliest))
                earliest = start;
        }
        // A step its own measurement does not vouch for is read as explicit values.
        const auto* owner = dynamic_cast<const ZDataMeasurement*>(set->GetOwner());
        if (!owner || !owner->ConfirmsInterval(*set, setStep)) {
            explicitValues = true;
            break;
        }
        if (haveStep && !IsIntervalMultiple(setStep, step)) {
            explicitValues = true;
            break;
        }
        if (!haveStep || setStep < step)
            step = setStep;
        haveStep = true;
    }
    const bool evenlySpaced = haveStep && !explicitValues;

    ZDataMeasurement::UndeleteDataSet(id);
    ZDataSet* set = GetDataSet(id);
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
    if (evenlySpaced) {
        m_interval = step;
        double present = 0.0;
        if (!set || !IndependentStep(*set, present) || present != step) {
            independent = ZStorageFactory::CreateIntervalCache(step);
            dependent = ZStorageFactory::CreateIntervalCache(step);
        }
    } else {
        m_interval = 0.0;
        if (!set || !keep) {
            quint32 capacity = 0;
            for (const ZDataSet* source : contributing)
                capacity = std::max(capacity, source->GetFullCount());
            for (const ZDataSet* source : contributing) {
                double sourceStep = 0.0;
                if (capacity == 0 && IndependentStep(*source, sourceStep) && sourceStep > 0.0)
                    capacity = quint32(2.0 / sourceStep);
            }
            independent =
                ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, capacity, 1e-9);
            dependent =
                ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, capacity, 1e-9);
        }
    }

    if (set) {
        if (independent && dependent)
            set->ReplaceLastSegment(std::move(dependent), std::move(independent));
        if (const auto found = m_workBuffers.find(id); found != m_workBuffers.end())
            found->second->Reload();
    } else {
        if (!independent || !dependent)
            return;
        auto created =
            std::make_unique<ZDataSet>(id, groupNumber, groupKind, true, GetOwnSetKind(),
                                       std::move(independent), std::move(dependent), this);
        set = created.get();
        OnDataSetCreated(*set, groupNumber);
        if (!name.isEmpty())
            set->SetName(name);
        AddDataSet(std::move(created));
    }
    if (m_master) {
        if (ZDataSet* masterSet = m_master->GetDataSet(id))
            set->SetDataSymbol(*masterSet->GetDataSymbol());
    }
    if (merged && earliest.isValid())
        set->SetStartTime(earliest);
    if (m_master) {
        const ZDataRepository* repository = ZDataRepository::Instance();
        if (repository && repository->IsCollecting()) {
            set->SetCollecting(true);
            if (repository->GetRunState().runId == id)
                SetCurrentDataSet(set);
        }
    }
    if (GetReplayControl() && GetReplayRunId() == id)
        set->StartReplay(GetReplayControl());
}

void ZIndependentMeasurement::ChooseFastestManualSource(const QUuid& id)
{
    // Of manually sampled sets, only the one sampled fastest passes live changes on, unless the
    // axis follows its master.
    ZDataMeasurement* first = m_associations.front()->GetMeasurement();
    if (m_master && first == static_cast<ZDataMeasurement*>(m_master))
        return;
    ZDataAssociation* fastest = nullptr;
    double period = 0.0;
    for (const auto& association : m_associations) {
        association->SetForwardAllChanges(false);
        const ZDataSet* candidate = ContributingSet(*association, id);
        if (!candidate || candidate->GetSamplingMode() != kManualMode)
            continue;
        const double p = candidate->GetSetParameter(0);
        if (!fastest || p < period) {
            fastest = association.get();
            period = p;
        }
    }
    if (fastest)
        fastest->SetForwardAllChanges(true);
}

void ZIndependentMeasurement::RefreshDataSet(const QUuid& id)
{
    if (ZDataSet* set = GetDataSet(id))
        UpdateDataSet(set, ZDataValue());
}

// UpdateDataSet
// ---------------------------------------------------------------------------------------

void ZIndependentMeasurement::UpdateDataSet(ZDataSet* set, const ZDataValue& start)
{
    if (!set)
        return;
    const QUuid id = set->GetDataSetID();
    DataSetCache* buffer = nullptr;
    if (const auto found = m_workBuffers.find(id); found != m_workBuffers.end()) {
        buffer = found->second.get();
        buffer->Flush();
    }
    const bool merged = !id.isNull() && id == m_mergedDataSetId;
    if (merged && !m_master)
        return;
    std::vector<ZDataSet*> sources;
    for (const auto& association : m_associations) {
        ZDataSet* source = ContributingSet(*association, id);
        if (source && source->GetIndependentVariableType() == GetIndependentVariableType())
            sources.push_back(source);
    }
    // While the merge rewrites the set, its readers take it for a set still being filled (as
    // they do while it replays), so that nobody counts its points as final halfway through.
    const bool holding = !IsReplaying() && !set->IsUpdating();
    if (holding)
        set->SetUpdating(true);
    double step = 0.0;
    if (IsCopyMode(*set) ||
        (merged && sources.size() == 1 && sources.front()->GetSamplingMode() == kManualMode)) {
        CopyFromForwardingSource(*set);
    } else if (set->GetDataGroupKind() == kMadeSetGroup) {
        // Sets made by hand keep what was added to them.
    } else if (IndependentStep(*set, step)) {
        UpdateInterval(*set, sources);
    } else {
        if (m_startOver)
            set->DeleteAll();
        std::vector<ZDataSet*> withPoints;
        for (ZDataSet* source : sources) {
            if (source->GetFullCount() > 0)
                withPoints.push_back(source);
        }
        if (sources.size() == 1 && withPoints.size() == 1)
            CopySingleSource(*set, *withPoints.front(), start);
        else if (sources.size() == 1)
            set->DeleteAll();
        else
            MergeSources(*set, withPoints, start);
    }
    if (holding)
        set->SetUpdating(false);
    if (buffer)
        buffer->Reload();
}

bool ZIndependentMeasurement::FrameMoved(const ZDataSet& source)
{
    const auto* owner = dynamic_cast<const ZDataMeasurement*>(source.GetOwner());
    FrameEnds ends;
    // A frame not yet handed over holds no points, and so tells nothing.
    if (!owner || !owner->GetExpectsFramedData() || source.GetFullCount() == 0 ||
        source.GetIndependentValueFull(0, ends.first) != ZData::NoError ||
        LastIndependent(source, ends.last) != ZData::NoError)
        return false;
    const auto [held, added] = m_frameEnds.try_emplace(&source, ends);
    if (added)
        return false;
    const bool moved = CompareWithin(held->second.first, ends.first, m_tolerance) != 0 ||
                       CompareWithin(held->second.last, ends.last, m_tolerance) != 0;
    held->second = ends;
    return moved;
}

void ZIndependentMeasurement::CopyFromForwardingSource(ZDataSet& set)
{
    for (const auto& association : m_associations) {
        if (!association->GetForwardAllChanges())
            continue;
        const ZDataSet* source = ContributingSet(*association, set.GetDataSetID());
        if (!source)
            return;
        QVector<ZDataValue> all;
        QVector<ZDataValue> block;
        const quint32 count = source->GetFullCount();
        for (quint32 first = 0; first < count; first += quint32(block.size())) {
            if (ReadIndependentBlock(*source, first, count - first, block) != ZData::NoError ||
                block.isEmpty())
                return;
            all += block;
        }
        if (all.isEmpty())
            set.DeleteAll();
        else
            set.SetValuesAt(0, all, all, true, true);
        return;
    }
}

void ZIndependentMeasurement::UpdateInterval(ZDataSet& set, const std::vector<ZDataSet*>& sources)
{
    ZDataValue smallest;
    ZDataValue largest;
    for (const ZDataSet* source : sources) {
        ZDataValue first;
        ZDataValue last;
        if (source->GetFullCount() == 0 || source->GetIndependentValueFull(0, first) != 0 ||
            LastIndependent(*source, last) != ZData::NoError)
            continue;
        // A source whose ends are no numbers (a grid from a start that is none) has no place
        // on the axis; taken as an end, it would empty the axis of the other sources' values.
        if (!first.IsValid() || !last.IsValid())
            continue;
        if (smallest.IsEmpty() || CompareWithin(first, smallest, m_tolerance) < 0)
            smallest = first;
        if (largest.IsEmpty() || CompareWithin(last, largest, m_tolerance) > 0)
            largest = last;
    }
    if (smallest.IsEmpty() || largest.IsEmpty() ||
        CompareWithin(smallest, largest, m_tolerance) > 0) {
        set.DeleteAll();
        return;
    }
    const bool provisional = (largest.header & ZDataValue::PreviewFlag) != 0;
    ZDataValue ownFirst;
    const bool sameStart = set.GetFullCount() > 0 &&
                           set.GetIndependentValueFull(0, ownFirst) == ZData::NoError &&
                           CompareWithin(ownFirst, smallest, m_tolerance) == 0;
    if (sameStart && !m_startOver)
        set.SetLastValue(largest, provisional, true);
    else
        set.AppendPoint(smallest, largest, provisional, true);
}

void ZIndependentMeasurement::CopySingleSource(ZDataSet& set, ZDataSet& source,
                                               const ZDataValue& start)
{
    quint32 first = 0;
    if (start.IsValid()) {
        const quint32 at = FirstIndexNotBelow(source, start, m_tolerance);
        ZDataValue there;
        if (at < source.GetFullCount() && source.GetIndependentValueFull(at, there) == 0 &&
            CompareWithin(there, start, m_tolerance) == 0)
            first = at;
    }
    // The copy continues the set's values; it never leaves a gap.
    first = std::min(first, set.GetFullCount());
    const quint32 count = source.GetFullCount();
    QVector<ZDataValue> block;
    while (first < count) {
        quint32 code = ReadIndependentBlock(source, first, kBlockLength, block);
        if (code == ZData::NoError && block.isEmpty())
            code = ZData::InvalidIndex;
        if (code == ZData::NoError) {
            const bool final = first + quint32(block.size()) >= count;
            code = set.SetValuesAt(first, block, block, final, true);
        }
        if (code != ZData::NoError) {
            LogMergeError("ZIndependentMeasurement::UpdateDataSet: Error reading data set from one "
                          "and only association's set, error = %1",
                          code);
            return;
        }
        first += quint32(block.size());
    }
}

void ZIndependentMeasurement::MergeSources(ZDataSet& set, const std::vector<ZDataSet*>& sources,
                                           const ZDataValue& start)
{
    if (sources.empty())
        return;
    // The merge resumes at the earliest value that may have changed: the set's points before it
    // stay, and every source is read from the first value not below the set's value there. A set
    // without such a value is merged from the beginning.
    ZDataValue from;
    if (!MergeFrom(set, sources, start, m_tolerance, from))
        return;
    quint32 writeAt = 0;
    ZDataValue resume;
    MergeResumePoint(set, from, m_tolerance, writeAt, resume);
    std::vector<MergeCursor> cursors = OpenMergeCursors(sources, resume, m_tolerance);

    // The output block is sized once and filled through a pointer; it is cut to what it holds
    // only while it is written.
    QVector<ZDataValue> output(static_cast<int>(kBlockLength));
    ZDataValue* out = output.data();
    int held = 0;
    bool written = false;
    const auto write = [&](bool final) {
        output.resize(held);
        const quint32 code = set.SetValuesAt(writeAt, output, output, final, true);
        if (code != ZData::NoError) {
            LogMergeError("ZIndependentMeasurement::FillDataSet: Error modifying data in my data "
                          "set, error = %1",
                          code);
            return false;
        }
        writeAt += quint32(held);
        written = true;
        held = 0;
        if (!final) {
            output.resize(int(kBlockLength));
            out = output.data();
        }
        return true;
    };

    const double tolerance = m_tolerance;
    // The number of the value the output ended with (held apart: reading it back from the value
    // just stored would wait on the store).
    double lastOut = 0.0;
    // The steps over the cursors in association order; false when the merge ends on an error.
    // Each step settles every cursor, takes the lowest value and advances the cursors at it.
    // Settling a cursor that rests on a value of its block only reads that value, so the steps
    // run on without any call until a cursor must skip, read its next block or the output is
    // full; only then does the outer loop settle every cursor in order, as each step would.
    const auto merge = [&](const auto& list) {
        for (;;) {
            for (MergeCursor* cursor : list) {
                quint32 code = ZData::NoError;
                if (!cursor->Settle(code)) {
                    LogMergeError("ZIndependentMeasurement::UpdateDataSet: Error loading "
                                  "subsequent block of data into work buffer, error = %1",
                                  code);
                    return false;
                }
            }
            int count = held;
            ZDataValue* next = out;
            double last = lastOut;
            bool finished = false;
            for (;;) {
                MergeCursor* lowest = nullptr;
#pragma GCC unroll 2
                for (MergeCursor* cursor : list) {
                    // Among values equal within the tolerance, the first association's is kept.
                    if (!cursor->done &&
                        (!lowest || FuzzyCompare(cursor->number, lowest->number, tolerance) < 0))
                        lowest = cursor;
                }
                if (!lowest) {
                    finished = true;
                    break;
                }
                const double x = lowest->number;
                if (count == 0 || FuzzyCompare(x, last, tolerance) != 0) {
                    next[count++] = *lowest->at;
                    last = x;
                }
                // Every cursor still going rests on a number of its block here, so only those
                // that move on need settling again. The cursor the value came from moves on
                // whatever the comparison says, so that every step takes a value from a source
                // and the merge ends after as many steps as its sources hold values.
                bool settled = true;
#pragma GCC unroll 2
                for (MergeCursor* cursor : list) {
                    if (!cursor->done &&
                        (cursor == lowest || FuzzyCompare(cursor->number, x, tolerance) == 0)) {
                        cursor->Advance();
                        settled = cursor->SettledInBlock() && settled;
                    }
                }
                if (count >= int(kBlockLength) || !settled)
                    break;
            }
            held = count;
            lastOut = last;
            if (finished)
                return true;
            if (held >= int(kBlockLength) && !write(false))
                return false;
        }
    };
    // Two sources, the common case, get a list of fixed length the compiler lays out flat.
    bool merged = false;
    if (cursors.size() == 2) {
        merged = merge(std::array<MergeCursor*, 2>{{&cursors[0], &cursors[1]}});
    } else {
        std::vector<MergeCursor*> list;
        for (MergeCursor& cursor : cursors)
            list.push_back(&cursor);
        merged = merge(list);
    }
    if (!merged)
        return;
    output.resize(held);
    if (held > 0) {
        write(true);
    } else if (written && writeAt < set.GetFullCount()) {
        // Values past the merge are left over from before: the last one written ends the set.
        ZDataValue last;
        if (set.GetIndependentValueFull(writeAt - 1, last) == ZData::NoError) {
            output.append(last);
            held = 1;
            --writeAt;
            write(true);
        }
    }
}

// AddSourcePoints
// -------------------------------------------------------------------------------------

void ZIndependentMeasurement::AddSourcePoints(ZDataSet* own, ZDataSet* source, quint32 first,
                                              quint32 last)
{
    if (!own || !source || last < first || first == ZData::NoIndex)
        return;
    if (IsCopyMode(*own) || own->GetDataGroupKind() == kMadeSetGroup) {
        AppendSourceValues(*own, *source, first, last);
        return;
    }
    double step = 0.0;
    if (IndependentStep(*own, step))
        AddIntervalPoints(*own, *source, first, last);
    else
        AddExplicitPoints(*own, *source, first, last);
}

void ZIndependentMeasurement::AppendSourceValues(ZDataSet& own, ZDataSet& source, quint32 first,
                                                 quint32 last)
{
    DataSetCache* buffer = GetWorkBuffer(own.GetDataSetID());
    if (!buffer)
        return;
    const bool added = ForEachSourceBlock(source, first, last, [&](const QVector<ZDataValue>& xs) {
        return buffer->AppendBlock(xs, xs) == ZData::NoError;
    });
    if (added)
        buffer->Flush();
}

void ZIndependentMeasurement::AddExplicitPoints(ZDataSet& own, ZDataSet& source, quint32 first,
                                                quint32 last)
{
    DataSetCache* buffer = GetWorkBuffer(own.GetDataSetID());
    if (!buffer)
        return;
    if (buffer->GetCount() == 0) {
        AppendSourceValues(own, source, first, last);
        return;
    }
    const bool added = ForEachSourceBlock(source, first, last, [&](const QVector<ZDataValue>& xs) {
        return InsertBlock(*buffer, xs);
    });
    if (added)
        buffer->Flush();
}

bool ZIndependentMeasurement::InsertBlock(DataSetCache& buffer, const QVector<ZDataValue>& xs)
{
    buffer.SetSearchHint(-1);
    qint32 position = 0;
    for (int k = 0; k < xs.size(); ++k) {
        const ZDataValue& x = xs[k];
        if (!x.IsValid())
            continue;
        bool found = false;
        bool beyond = false;
        const qint32 place = FindInsertPosition(buffer, x, position, found, beyond);
        if (place < 0)
            return false; // the buffer lost its points to a failed write-back
        if (found) {
            position = place;
            continue;
        }
        if (beyond) {
            QVector<ZDataValue> rest;
            for (int r = k; r < xs.size(); ++r) {
                if (xs[r].IsValid())
                    rest.append(xs[r]);
            }
            return buffer.AppendBlock(rest, rest) == ZData::NoError;
        }
        if (buffer.InsertDataAtIndex(quint32(place), x, x) != ZData::NoError)
            return false;
        position = place + 1;
    }
    return true;
}

void ZIndependentMeasurement::AddIntervalPoints(ZDataSet& own, ZDataSet& source, quint32 first,
                                                quint32 last)
{
    ZDataValue sourceFirst;
    ZDataValue sourceLast;
    if (source.GetIndependentValueFull(first, sourceFirst) != ZData::NoError ||
        source.GetIndependentValueFull(last, sourceLast) != ZData::NoError)
        return;
    const bool provisional = (sourceLast.header & ZDataValue::PreviewFlag) != 0;
    ZDataValue ownFirst;
    ZDataValue ownLast;
    if (own.GetFullCount() == 0 || own.GetIndependentValueFull(0, ownFirst) != ZData::NoError ||
        LastIndependent(own, ownLast) != ZData::NoError) {
        own.AppendPoint(sourceFirst, sourceLast, provisional, true);
        return;
    }
    if (CompareWithin(sourceFirst, ownFirst, kMergeTolerance) < 0) {
        const ZDataValue& end =
            CompareWithin(sourceLast, ownLast, kMergeTolerance) > 0 ? sourceLast : ownLast;
        own.AppendPoint(sourceFirst, end, provisional, true);
    } else if (CompareWithin(sourceLast, ownLast, kMergeTolerance) > 0) {
        own.SetLastValue(sourceLast, provisional, true);
    }
}

// FindInsertPosition
// -----------------------------------------------------------------------------------

qint32 ZIndependentMeasurement::FindInsertPosition(DataSetCache& buffer, const ZDataValue& value,
                                                   qint32 hint, bool& found, bool& beyond)
{
    found = false;
    beyond = false;
    const quint32 count = buffer.GetCount();
    if (count == 0)
        return -1;
    ZDataValue last;
    buffer.GetLastValue(last);
    const int toLast = CompareWithin(value, last, kMergeTolerance);
    if (toLast > 0) {
        beyond = true;
        return qint32(count);
    }
    qint32 position = qint32(count) - 1;
    ZDataValue stored = last;
    if (toLast < 0) {
        const qint32 lastIndex = qint32(count) - 1;
        qint32 from = std::clamp(hint, 0, lastIndex);
        ZDataValue probe;
        // A value below the hint's neighbourhood is searched for from the start.
        if (from > 0 && buffer.GetDataAtIndex(quint32(from - 1), probe) == ZData::NoError &&
            CompareWithin(value, probe, kMergeTolerance) <= 0)
            from = 0;
        bool placed = false;
        const qint32 lastDistance = buffer.GetSearchHint();
        if (lastDistance >= 0 && lastDistance < kLinearProbe) {
            for (qint32 i = from; i <= lastIndex && i < from + kLinearProbe; ++i) {
                if (buffer.GetDataAtIndex(quint32(i), probe) != ZData::NoError)
                    return -1;
                const int c = CompareWithin(value, probe, kMergeTolerance);
                if (c > 0)
                    continue;
                position = i;
                stored = probe;
                found = c == 0;
                placed = true;
                break;
            }
            if (!placed)
                from = std::min(from + kLinearProbe, lastIndex);
        }
        if (!placed) {
            // The first stored value not below value lies in [from, lastIndex]: the last one is
            // above it.
            qint32 low = from;
            qint32 high = lastIndex;
            while (low < high) {
                const qint32 middle = low + (high - low) / 2;
                if (buffer.GetDataAtIndex(quint32(middle), probe) != ZData::NoError)
                    return -1;
                if (CompareWithin(value, probe, kMergeTolerance) > 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            position = low;
            if (buffer.GetDataAtIndex(quint32(position), stored) != ZData::NoError)
                return -1;
            found = CompareWithin(value, stored, kMergeTolerance) == 0;
        }
    } else {
        found = true;
    }
    if (found && (value.header & ZDataValue::PreviewFlag) &&
        !(stored.header & ZDataValue::PreviewFlag))
        buffer.SetDataAtIndex(quint32(position), value, value);
    buffer.SetSearchHint(std::abs(position - hint));
    return position;
}
