// Shared by the data-set tests: an owner that records what the set tells it, an in-memory store
// of run parameters, a replay clock moved by hand, a storage that refuses chosen operations,
// and helpers that build sets and read them back whole.
#pragma once

#include "data/repository/data_set.h"
#include "data/repository/data_set_container.h"
#include "data/repository/replay_control.h"
#include "foundation/number_formatter.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/data/run_parameter_store.h"
#include "tests/support/event_recorder.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace DataSetTest {

// Supplies the doubles and helpers that data-set tests are built from. FakeOwner answers a set's
// questions from public fields that a test changes at will, and logs the calls the set makes back.
// ManualReplayClock moves when told to and announces each move, while RefusingStorage wraps a real
// storage and fails one chosen kind of write. The free functions build columns and turn recorded
// change events into comparable ranges. DataSetFixture ties these to a working folder and holds an
// owner for tests that need one.
class FakeOwner : public IDataSetContainer {
public:
    ZDataToken GetDataToken() const override { return token; }
    QUuid GetEUID() const override { return token.EUID(); }
    double GetSamplePeriod() const override { return samplePeriod; }
    bool GetHardwareFlag() const override { return hardwareFlag; }
    // Holds for the single flag stored in ownerFlag; a test picks which one by setting that field.
    bool QueryOwnerFlag(qint32 flag) const override { return flag == ownerFlag; }
    // Answers -1.0 for every id but parameterSet. That field starts as a null id, so until a test
    // sets it, a null id is the one that gets setParameter.
    double GetSetParameter(const QUuid& setId) const override
    {
        return setId == parameterSet ? setParameter : -1.0;
    }
    ZNumberFormatter GetNumberFormatter() const override { return formatter; }
    qint32 GetDataGroupKind() const override { return 1; }
    ZData::IDataMeasurement* GetDataMeasurement() const override { return measurement; }
    void RequestDeferredDelivery() override { ++deferredRequests; }
    bool IsManualSampling() const override { return manual; }
    bool IsFinishingRun() const override { return finishing; }
    // The count goes up before the callback runs, so a callback that looks at endLimitCalls
    // already sees the current call. The callback is optional, and calling an empty std::function
    // would throw, hence the check.
    void OnEndLimitReached() override
    {
        ++endLimitCalls;
        if (onEndLimit)
            onEndLimit();
    }
    void OnSamplesArrived(double time) override { arrivals.push_back(time); }
    bool GetUsePreferredColor() const override { return usePreferredColor; }
    QRgb GetPreferredColor() const override { return preferredColor; }

    // One token is made per owner and kept, so GetDataToken and GetEUID agree for the owner's
    // whole life unless a test replaces it.
    ZDataToken token{QUuid::createUuid(), QUuid(), 1000, 7};
    // Every OnSamplesArrived time, in order.
    std::vector<double> arrivals;
    double samplePeriod = 0.1;
    bool hardwareFlag = false;
    qint32 ownerFlag = -1;
    QUuid parameterSet;
    double setParameter = 0.0;
    ZNumberFormatter formatter;
    // Null by default: GetDataMeasurement then returns null, and a test that needs a measurement
    // sets a pointer whose target it keeps alive itself.
    ZData::IDataMeasurement* measurement = nullptr;
    bool manual = false;
    bool finishing = false;
    bool usePreferredColor = false;
    QRgb preferredColor = 0;
    // Deferred requests are counted and nothing is delivered, so a test can check how often the
    // set asked.
    int deferredRequests = 0;
    int endLimitCalls = 0;
    // Runs inside OnEndLimitReached, while the set is still in the middle of its call to the
    // owner.
    std::function<void()> onEndLimit;
};

using TestSupport::MemoryRunParameters;

// Time stands still between calls to MoveTo or SetPosition, which lead to the same code. Pause and
// SetRepeat do nothing, since there is no running time to stop or loop.
class ManualReplayClock : public ZData::IDataReplayControl {
public:
    double GetReplayTime() const override { return time; }
    void Pause() override {}
    void SetPosition(double seconds) override { MoveTo(seconds); }
    double GetPosition() const override { return time; }
    // Both ends are NaN, meaning no range. NaN compares unequal to everything, itself included, so
    // a caller has to test for it explicitly.
    void GetRange(double& start, double& end) const override
    {
        start = std::numeric_limits<double>::quiet_NaN();
        end = std::numeric_limits<double>::quiet_NaN();
    }
    void SetRepeat(bool) override {}
    // Stores the time before raising the event, so a handler that asks GetReplayTime gets the new
    // time and not the previous one. The event is raised even when t equals the current time. The
    // arguments live on the stack and are gone once Raise returns.
    void MoveTo(double t)
    {
        time = t;
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(t)};
        TimeUpdated.Raise(this, args);
    }

    double time = 0.0;
};

// A numeric cache that refuses the chosen kind of operation with the chosen code.
class RefusingStorage : public IDataStorage {
public:
    // One kind is refused at a time. No method asks about None, so that value lets every operation
    // through.
    enum Operation { None, Append, Insert, Set, Delete, SetLast, Exclude };

    // Takes ownership of the inner storage, which must not be null because nearly every method
    // forwards to it without a check.
    explicit RefusingStorage(std::unique_ptr<IDataStorage> inner) : m_inner(std::move(inner)) {}

    // Replaces any earlier refusal; Refuse(None, code) lifts it again. A refused call returns the
    // code before the inner storage is reached, so the stored data stays as it was.
    void Refuse(Operation operation, quint32 code)
    {
        m_refused = operation;
        m_code = code;
    }
    // Reports another storage type (for kinds that have no storage class here).
    void ReportType(int type) { m_type = type; }
    // Gives direct access past the refusals, for changing or inspecting the data while an
    // operation is refused. The wrapper keeps ownership.
    IDataStorage& Inner() { return *m_inner; }

    void Save(QDomElement& element) const override { m_inner->Save(element); }
    void Load(const QDomElement& element) override { m_inner->Load(element); }
    // A negative m_type means no override, so ReportType(-1) goes back to the inner type. Only
    // this answer changes: IsTextStorage, Save and the rest still follow the inner storage.
    int GetStorageType() const override { return m_type >= 0 ? m_type : m_inner->GetStorageType(); }
    bool IsComputed() const override { return m_inner->IsComputed(); }
    bool IsTextStorage() const override { return m_inner->IsTextStorage(); }
    bool IsEvenlySpaced() const override { return m_inner->IsEvenlySpaced(); }
    double GetInterval() const override { return m_inner->GetInterval(); }
    bool IsMonotonic() const override { return m_inner->IsMonotonic(); }
    // Operations outside the listed kinds, such as CommitPending, DiscardPending, Clear, SetCount
    // and SetOffset, reach the inner storage whatever is refused.
    void CommitPending(quint32& f, quint32& l) override { m_inner->CommitPending(f, l); }
    quint32 DiscardPending(quint32& f, quint32& l) override
    {
        return m_inner->DiscardPending(f, l);
    }
    double GetTolerance() const override { return m_inner->GetTolerance(); }
    void SetTolerance(double t) override { m_inner->SetTolerance(t); }
    // Clones the inner storage and not the wrapper, so the copy neither refuses anything nor
    // reports the overridden type.
    std::unique_ptr<IDataStorage> Clone() const override { return m_inner->Clone(); }
    void Clear() override { m_inner->Clear(); }
    void SetCount(quint32 c) override { m_inner->SetCount(c); }
    quint32 GetCount() const override { return m_inner->GetCount(); }
    quint32 GetCommittedCount() const override { return m_inner->GetCommittedCount(); }
    quint32 GetText(quint32 i, ZTextValue& t) const override { return m_inner->GetText(i, t); }
    quint32 GetValue(quint32 i, ZDataValue& v) const override { return m_inner->GetValue(i, v); }
    quint32 GetTexts(quint32 f, quint32& c, QVector<ZTextValue>& t) const override
    {
        return m_inner->GetTexts(f, c, t);
    }
    quint32 GetValues(quint32 f, quint32& c, QVector<ZDataValue>& v) const override
    {
        return m_inner->GetValues(f, c, v);
    }
    quint32 GetRecords(quint32 f, quint32& c, const uchar*& r) const override
    {
        return m_inner->GetRecords(f, c, r);
    }
    quint32 FindText(const ZTextValue& t) const override { return m_inner->FindText(t); }
    quint32 FindValue(const ZDataValue& v) const override { return m_inner->FindValue(v); }
    quint32 FindTextUnchecked(const ZTextValue& t) const override
    {
        return m_inner->FindTextUnchecked(t);
    }
    quint32 FindValueUnchecked(const ZDataValue& v) const override
    {
        return m_inner->FindValueUnchecked(v);
    }
    quint32 FindIndex(const ZDataValue& v, bool a, bool b) const override
    {
        return m_inner->FindIndex(v, a, b);
    }
    quint32 FindExact(const ZDataValue& v, bool& e) const override
    {
        return m_inner->FindExact(v, e);
    }
    // Append covers the single, the bulk and the raw double forms alike, so a test need not know
    // which of them the set picks.
    quint32 AppendText(const ZTextValue& t) override
    {
        return Refused(Append) ? m_code : m_inner->AppendText(t);
    }
    quint32 AppendValue(const ZDataValue& v) override
    {
        return Refused(Append) ? m_code : m_inner->AppendValue(v);
    }
    quint32 AppendTexts(const QVector<ZTextValue>& t) override
    {
        return Refused(Append) ? m_code : m_inner->AppendTexts(t);
    }
    quint32 AppendValues(const QVector<ZDataValue>& v) override
    {
        return Refused(Append) ? m_code : m_inner->AppendValues(v);
    }
    quint32 AppendDoubles(const double* b, const double* e, quint32 c, int s, quint32 a) override
    {
        return Refused(Append) ? m_code : m_inner->AppendDoubles(b, e, c, s, a);
    }
    quint32 InsertText(quint32 i, const ZTextValue& t) override
    {
        return Refused(Insert) ? m_code : m_inner->InsertText(i, t);
    }
    quint32 InsertValue(quint32 i, const ZDataValue& v) override
    {
        return Refused(Insert) ? m_code : m_inner->InsertValue(i, v);
    }
    quint32 InsertTexts(quint32 i, const QVector<ZTextValue>& t) override
    {
        return Refused(Insert) ? m_code : m_inner->InsertTexts(i, t);
    }
    quint32 InsertValues(quint32 i, const QVector<ZDataValue>& v) override
    {
        return Refused(Insert) ? m_code : m_inner->InsertValues(i, v);
    }
    // Has a kind of its own: refusing Set leaves SetLastValue working, and refusing SetLast leaves
    // SetValue working.
    quint32 SetLastValue(const ZDataValue& v, bool p) override
    {
        return Refused(SetLast) ? m_code : m_inner->SetLastValue(v, p);
    }
    quint32 SetText(quint32 i, const ZTextValue& t) override
    {
        return Refused(Set) ? m_code : m_inner->SetText(i, t);
    }
    quint32 SetValue(quint32 i, const ZDataValue& v) override
    {
        return Refused(Set) ? m_code : m_inner->SetValue(i, v);
    }
    quint32 SetValues(quint32 i, const QVector<ZDataValue>& v) override
    {
        return Refused(Set) ? m_code : m_inner->SetValues(i, v);
    }
    void SetOffset(double o) override { m_inner->SetOffset(o); }
    bool SupportsOffset() const override { return m_inner->SupportsOffset(); }
    double GetOffset() const override { return m_inner->GetOffset(); }
    quint32 DeleteAt(quint32 i) override { return Refused(Delete) ? m_code : m_inner->DeleteAt(i); }
    quint32 DeleteRange(quint32 f, quint32 l) override
    {
        return Refused(Delete) ? m_code : m_inner->DeleteRange(f, l);
    }
    quint32 Evaluate(const ZDataValue& a, ZDataValue& b) const override
    {
        return m_inner->Evaluate(a, b);
    }
    // Exclude refuses both excluding and including. On refusal the recovery list r is left
    // untouched.
    quint32 ExcludeRange(quint32 f, quint32 c, QVector<ZExclusionRecoveryRecord>& r) override
    {
        return Refused(Exclude) ? m_code : m_inner->ExcludeRange(f, c, r);
    }
    quint32 IncludeRange(quint32 f, quint32 c, QVector<ZExclusionRecoveryRecord>& r) override
    {
        return Refused(Exclude) ? m_code : m_inner->IncludeRange(f, c, r);
    }
    bool HasExcluded() const override { return m_inner->HasExcluded(); }
    bool AnyExcluded(quint32 f, quint32 l) const override { return m_inner->AnyExcluded(f, l); }
    bool AnyIncluded(quint32 f, quint32 l) const override { return m_inner->AnyIncluded(f, l); }

private:
    bool Refused(Operation operation) const { return m_refused == operation; }

    std::unique_ptr<IDataStorage> m_inner;
    Operation m_refused = None;
    // Stays -1 until ReportType is called.
    int m_type = -1;
    quint32 m_code = ZData::NoError;
};

// nullopt stands for an empty value.
using Numbers = std::vector<std::optional<double>>;

// Called without arguments, this and TextStorage give an empty column whose kind is already
// settled.
std::unique_ptr<IDataStorage> NumberStorage(const std::vector<double>& values = {});
std::unique_ptr<IDataStorage> TextStorage(const QStringList& texts = {});
std::unique_ptr<IDataStorage> GridStorage(double start, double interval, quint32 count);

QVector<ZDataValue> Values(const std::vector<double>& numbers);

using StorageTest::ValueRecord;
using StorageTest::ValueRecords;

// The change announcements a set raises through its read face, as first, last and kind.
using ChangeRecorder = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;

// Returns the set as its IDataRead base, the face whose events ChangeRecorder is typed for.
inline ZData::IDataRead& Read(ZDataSet& set)
{
    return set;
}

// An aggregate, so a test can write an expected event as {first, last, kind}. Equality covers the
// kind too: the same span announced with another kind does not match.
struct Range {
    qint32 first, last, kind;
    bool operator==(const Range& o) const
    {
        return first == o.first && last == o.last && kind == o.kind;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Range.
// Without it a failed comparison would print raw bytes.
inline void PrintTo(const Range& r, std::ostream* os)
{
    *os << "{" << r.first << ", " << r.last << ", " << r.kind << "}";
}

// Makes one entry per recorded event, in the recorder's order and without merging, so comparing
// the result also checks how many events were raised and in what sequence.
inline std::vector<Range> Ranges(const ChangeRecorder& recorder)
{
    std::vector<Range> out;
    for (const auto& r : recorder.Raises())
        out.push_back({r.args.first, r.args.last, r.args.kind});
    return out;
}

// Fresh working folder and run-parameter store for every test.
class DataSetFixture : public StorageTest::WorkingFolderTest {
protected:
    // A read-write set of numbers over a numeric independent column, kind 4095, type 1.
    std::unique_ptr<ZDataSet> MakeSet(const std::vector<double>& xs, const std::vector<double>& ys,
                                      IDataSetContainer* owner = nullptr);
    // Adds a segment of those points after the last one.
    void AddSegment(ZDataSet& set, const std::vector<double>& xs, const std::vector<double>& ys);

    // Every dependent (or independent) value of the set, ignoring the replay limit.
    static Numbers Ys(const ZDataSet& set);
    static Numbers Xs(const ZDataSet& set);
    // The begin index of every segment in list order.
    static std::vector<qint32> Begins(const ZDataSet& set);

    MemoryRunParameters m_parameters;
    // A fixture member outlives the local variables of the test body, so a set built there with
    // this owner never holds a dangling pointer. MakeSet does not use it unless it is passed in.
    FakeOwner m_owner;
};

} // namespace DataSetTest
