// Tests of callback objects: argument handling of the bound forms, matching, and the guarded
// holder's ownership and locking.
#include "foundation/callbacks.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

namespace {

// A record that knows how many of its instances are alive.
struct Record {
    // Both constructors add one and the destructor takes one off, so a test can read the count to
    // find a copy that was leaked or freed twice.
    static int alive;
    Record() { ++alive; }
    // Counts by hand because the implicit copy would duplicate the values without raising the
    // count. Declaring it also suppresses an implicit move constructor, so moving a Record copies
    // it and is counted as well.
    Record(const Record& other) : values(other.values) { ++alive; }
    ~Record() { --alive; }
    QStringList values;
};
int Record::alive = 0;

class Target {
public:
    virtual ~Target() = default;
    void Tick() { ++ticks; }
    void Tock() { ++tocks; }
    void Add(int& counter) { counter += 1; }
    // Logs the text that arrived before altering the parameter. The alteration has to stay in this
    // call's own copy, so a second call through the same callback must log the same text again.
    void Take(Record record)
    {
        received << record.values.join(',');
        record.values << "changed by the call";
    }
    int ticks = 0;
    int tocks = 0;
    QStringList received;
};

// Adds nothing of its own. It lets the tests bind one inherited method through different class
// arguments.
class DerivedTarget : public Target {};

// Two unrelated interfaces whose functions sit at the same place of their virtual tables.
class IStarter {
public:
    virtual ~IStarter() = default;
    virtual void Start() = 0;
};

class IStopper {
public:
    virtual ~IStopper() = default;
    virtual void Stop() = 0;
};

// Has two base subobjects, so the same Machine is reached through two different interface
// pointers. Start and Stop each follow the destructor in their own interface, which is what makes
// their method pointers easy to confuse.
class Machine : public IStarter, public IStopper {
public:
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

TEST(Callbacks, BoundCallsReachTheTarget)
{
    Target target;
    int counter = 0;
    std::unique_ptr<ICallback> tick(new ZCallback0<Target>(&target, &Target::Tick));
    std::unique_ptr<ICallback> add(
        new ZCallback1<Target, Target, int>(&target, &Target::Add, &counter));
    tick->Call();
    add->Call();
    EXPECT_EQ(target.ticks, 1);
    EXPECT_EQ(counter, 1);
}

TEST(Callbacks, ByValueCallbackPassesAFreshCopyEachCall)
{
    Target target;
    {
        // The inner scope ends the life of the record, the callback and the clone before the final
        // check that none is left, while the target outlives them all.
        Record stored;
        stored.values << "a"
                      << "b";
        ZCallback1V<Target, Target, Record> callback(&target, &Target::Take, stored);
        callback.Call();
        callback.Call();
        std::unique_ptr<ICallback> clone(callback.Clone());
        clone->Call();
        EXPECT_EQ(Record::alive, 3); // stored, the callback's and the clone's own copies
    }
    EXPECT_EQ(target.received, QStringList({"a,b", "a,b", "a,b"}));
    EXPECT_EQ(Record::alive, 0);
}

TEST(Callbacks, CloneOfAReferenceCallbackSharesTheArgument)
{
    Target target;
    int counter = 0;
    ZCallback1<Target, Target, int> callback(&target, &Target::Add, &counter);
    // Cloned before either call. Both objects hold the address of the same counter, which goes 0,
    // 1, 2; a clone with an int of its own would leave it at 1.
    std::unique_ptr<ICallback> clone(callback.Clone());
    callback.Call();
    clone->Call();
    EXPECT_EQ(counter, 2);
}

TEST(Callbacks, EqualsComparesTargetAndMethodOnly)
{
    DerivedTarget object;
    DerivedTarget other;
    Record record;
    // This binding and the next two name the same object and the same Tick through different
    // template arguments. They are three unrelated C++ types, so equality cannot rest on the type
    // of the callback.
    const ZCallback0<DerivedTarget, Target> viaBase(&object, &Target::Tick);
    const ZCallback0<Target> asBase(&object, &Target::Tick);
    const ZCallback0<DerivedTarget, DerivedTarget> viaDerived(&object, &DerivedTarget::Tick);
    const ZCallback0<DerivedTarget, Target> otherMethod(&object, &Target::Tock);
    const ZCallback0<DerivedTarget, Target> otherObject(&other, &Target::Tick);
    const ZCallback1V<Target, Target, Record> take(&object, &Target::Take, record);
    // The temporary record dies at the end of this declaration, so the callback depends on holding
    // its own copy.
    const ZCallback1V<Target, Target, Record> takeOther(&object, &Target::Take, Record());
    Machine machine;
    const ZCallback0<Machine, IStarter> start(&machine, &IStarter::Start);
    const ZCallback0<Machine, IStopper> stop(&machine, &IStopper::Stop);
    const ZCallback0<Machine, IStopper> stopAgain(&machine, &IStopper::Stop);

    struct Case {
        const char* name;
        const ICallback& a;
        const ICallback& b;
        bool equal;
    };
    const Case cases[] = {
        {"same binding through another base class", viaBase, asBase, true},
        {"same binding with another declaring class", viaBase, viaDerived, true},
        {"other method", viaBase, otherMethod, false},
        {"other object", viaBase, otherObject, false},
        {"different arguments", take, takeOther, true},
        {"different methods and argument forms", take, viaBase, false},
        {"virtual functions of two interfaces at the same slot", start, stop, false},
        {"the same virtual function", stop, stopAgain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked in both directions, because the two sides often have different types and the
        // answer has to be symmetric.
        EXPECT_EQ(c.a.Equals(c.b), c.equal);
        EXPECT_EQ(c.b.Equals(c.a), c.equal);
    }
    // Matches needs no second callback: it takes the object's address and the number that
    // ZMethodIdentity makes of a method pointer.
    EXPECT_TRUE(viaBase.Matches(&object, ZMethodIdentity(&Target::Tick)));
    EXPECT_TRUE(stop.Matches(&machine, ZMethodIdentity(&IStopper::Stop)));
    EXPECT_FALSE(stop.Matches(&machine, ZMethodIdentity(&IStarter::Start)));
}

// A callback that reports its calls and its destruction.
class Probe : public ICallback {
public:
    // Keeps a reference to the log, so the log must be declared before any holder that owns a
    // probe, as the tests do.
    Probe(QStringList& log, QString name) : m_log(log), m_name(std::move(name)) {}
    ~Probe() override { m_log << m_name + " freed"; }
    void Call() override
    {
        m_log << m_name + " called";
        if (during)
            during();
    }
    // Adds an apostrophe to the name, so "second" becomes "second'" and the log shows whether the
    // original or a copy was called or freed.
    ICallback* Clone() const override
    {
        auto* probe = new Probe(m_log, m_name + "'");
        probe->during = during;
        return probe;
    }
    bool Matches(const void*, std::uint64_t) const override { return false; }
    bool Equals(const ICallback&) const override { return false; }

    // Runs inside Call after the call is logged. It may stay empty, which Call checks because
    // invoking an empty std::function throws.
    std::function<void()> during;

private:
    QStringList& m_log;
    QString m_name;
};

TEST(Callbacks, HolderOwnsOneCallback)
{
    QStringList log;
    {
        ZCallback empty;
        empty.Call();
        EXPECT_FALSE(empty.IsSet());

        ZCallback holder(new Probe(log, "first"));
        holder.Call();
        holder.Set(new Probe(log, "second"));
        EXPECT_EQ(log, QStringList({"first called", "first freed"}));

        ZCallback copy(holder);
        copy.Call();
        ZCallback moved(std::move(copy));
        moved.Call();
        EXPECT_FALSE(copy.IsSet());
        // Leaves just the entries written by the destructors. Locals die in reverse order, so
        // moved frees the clone first, copy has nothing left to free, and holder frees the
        // original last.
        log.clear();
    }
    EXPECT_EQ(log, QStringList({"second' freed", "second freed"}));
}

TEST(Callbacks, SetWaitsForACallInProgress)
{
    QStringList log;
    // All three semaphores start at zero: entered tells that the call is inside the probe, release
    // lets it finish, and replacing tells that the second thread is about to call Set.
    QSemaphore entered;
    QSemaphore release;
    QSemaphore replacing;
    auto* probe = new Probe(log, "slow");
    probe->during = [&] {
        entered.release();
        release.acquire();
        log << "slow returns";
    };
    ZCallback holder(probe);

    std::thread caller([&] { holder.Call(); });
    // Without this wait Set could run before the call has begun, and the probe would be freed
    // uncalled.
    entered.acquire();
    std::thread replacer([&] {
        // Signals just before Set, so Set may be waiting already or not yet started when the call
        // is let go. The expected log is the same in both cases.
        replacing.release();
        holder.Set(nullptr);
    });
    replacing.acquire();
    release.release();
    // Both threads write to the log, so both are joined before it is read.
    caller.join();
    replacer.join();

    EXPECT_EQ(log, QStringList({"slow called", "slow returns", "slow freed"}));
}

TEST(Callbacks, CallbackWithOutputPassesItsOwnCopy)
{
    Target target;
    {
        ZGuardedCallbackWithOutput<Record> holder(
            new ZCallbackWithOutput1<Target, Target, Record>(&target, &Target::Take));
        Record record;
        record.values << "result";
        holder.Call(record);
        std::unique_ptr<ICallbackWithOutput<Record>> clone(
            new ZCallbackWithOutput1<Target, Target, Record>(&target, &Target::Take));
        // The first clone is never called. The two entries expected at the end come from the
        // holder and from this second object.
        std::unique_ptr<ICallbackWithOutput<Record>> second(clone->Clone());
        second->Call(record);
        EXPECT_EQ(record.values, QStringList({"result"}));
        EXPECT_EQ(Record::alive, 1);
    }
    EXPECT_EQ(target.received, QStringList({"result", "result"}));
}

} // namespace
