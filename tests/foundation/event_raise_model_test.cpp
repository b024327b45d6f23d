// Raises whose handlers change the event while it is raised, run against a real event and
// against a literal model of a subscription list: a linked list of delegates, a snapshot per
// raise, and each snapshot entry looked up in the live list before it is called. Both must call
// the same handlers in the same order, keep the same subscriptions per host, and survive
// destroyed hosts, destroyed events and throwing handlers alike.
#include "foundation/events.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <list>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Plays one scenario on two buses, one around a real event and one around a plain list, and
// compares the logs they write. The base class holds everything the two share: it subscribes,
// raises three times, logs each handler call and runs the actions tied to that handler. The
// derived classes supply only the operations on their event and hosts, so a difference in the logs
// comes from how the subscriptions are kept or raised. A fixed table covers the awkward cases by
// name, and seeded random scenarios cover combinations of them. Hosts and methods are plain
// indexes below these two constants.
constexpr int kRaiseModelHosts = 4;
constexpr int kRaiseModelMethods = 3;

// The random test casts a number from 0 to 6 to this type, so a value added here is drawn only if
// that bound grows with it.
enum class RaiseModelAct { Remove, Add, DestroyHost, Clear, RaiseAgain, DestroyEvent, Throw };

// What handler (host, method) does on its first call; the target is a (host, method) for
// Remove and Add, a host for DestroyHost.
struct RaiseModelAction {
    int host;
    int method;
    RaiseModelAct act;
    // Clear, RaiseAgain, DestroyEvent and Throw have no target and leave both fields at 0.
    int targetHost = 0;
    int targetMethod = 0;
};

// Several actions may name the same handler; they then run in the order listed, within one call of
// it.
struct RaiseModelScenario {
    const char* name;
    std::vector<std::pair<int, int>> subscriptions; // (host, method) in subscription order
    std::vector<RaiseModelAction> actions;
};

// One side of the comparison. The handlers of both sides end in Called, which logs the call
// and runs the handler's actions once each, through the side's own operations.
class RaiseModelBus {
public:
    explicit RaiseModelBus(std::vector<RaiseModelAction> actions)
        : m_actions(std::move(actions)), m_fired(m_actions.size(), false)
    {
    }
    virtual ~RaiseModelBus() = default;

    // The operations do not check their host themselves. Run asks HostAlive and EventAlive first,
    // because the real bus would otherwise pass on or follow a null pointer.
    virtual void Add(int host, int method) = 0;
    virtual void Remove(int host, int method) = 0;
    virtual void DestroyHost(int host) = 0;
    virtual void Clear() = 0;
    virtual void Raise() = 0;
    virtual void DestroyEvent() = 0;
    virtual bool HostAlive(int host) const = 0;
    virtual bool EventAlive() const = 0;
    virtual std::size_t Count() const = 0;
    // Delegates of the host in the event as the host's own record counts them.
    virtual std::size_t HostCount(int host) const = 0;

    // Both arguments are copies, so the loop can go on after an action has destroyed the host or
    // the list entry the call came from.
    void Called(int host, int method)
    {
        log << QStringLiteral("%1.%2").arg(host).arg(method);
        for (std::size_t i = 0; i < m_actions.size(); ++i) {
            const RaiseModelAction& action = m_actions[i];
            if (m_fired[i] || action.host != host || action.method != method)
                continue;
            // The mark is set before the action runs. A handler that raises again is called once
            // more inside its own action, and would recurse without end if the action were still
            // open. With one subscriber 0.0 the log reads "0.0", "(", "0.0", ")". A throwing
            // action is likewise spent, so the next raise gets past it.
            m_fired[i] = true;
            Run(action);
        }
    }

    // The scenario's raises, with the subscriptions after each.
    void Play(const std::vector<std::pair<int, int>>& subscriptions)
    {
        for (const auto& subscription : subscriptions)
            Add(subscription.first, subscription.second);
        // The raises after the first show what the actions left behind, such as a handler added
        // during a raise that is called only from the next one on.
        for (int raise = 0; raise < 3; ++raise) {
            log << QStringLiteral("raise");
            // Only the type that Run throws is caught; any other exception fails the test. The
            // subscriptions are logged after a throw too, so a raise that was cut short must leave
            // the same state on both sides.
            try {
                Raise();
            } catch (const std::runtime_error&) {
                log << QStringLiteral("threw");
            }
            LogSubscriptions();
        }
    }

    QStringList log;

private:
    void Run(const RaiseModelAction& action)
    {
        // An earlier action of the same handler may have destroyed the event. The actions after it
        // are still marked as fired, but do nothing.
        if (!EventAlive())
            return;
        switch (action.act) {
        case RaiseModelAct::Remove:
            if (HostAlive(action.targetHost))
                Remove(action.targetHost, action.targetMethod);
            break;
        case RaiseModelAct::Add:
            if (HostAlive(action.targetHost))
                Add(action.targetHost, action.targetMethod);
            break;
        case RaiseModelAct::DestroyHost:
            if (HostAlive(action.targetHost))
                DestroyHost(action.targetHost);
            break;
        case RaiseModelAct::Clear:
            Clear();
            break;
        case RaiseModelAct::RaiseAgain:
            // The brackets show which calls belong to the nested raise. If that raise throws, the
            // closing one is left out of both logs.
            log << QStringLiteral("(");
            Raise();
            log << QStringLiteral(")");
            break;
        case RaiseModelAct::DestroyEvent:
            DestroyEvent();
            break;
        case RaiseModelAct::Throw:
            throw std::runtime_error("handler failed");
        }
    }

    // Writes the total and then one figure per host, with a dash for a destroyed host. If 1.0
    // destroys host 0 while 0.0, 0.1 and 1.0 are subscribed, the line is "count 1: - 1 0 0". A
    // destroyed event has no counts to ask for and gets a line of its own.
    void LogSubscriptions()
    {
        if (!EventAlive()) {
            log << QStringLiteral("event gone");
            return;
        }
        QString line = QStringLiteral("count %1:").arg(Count());
        for (int host = 0; host < kRaiseModelHosts; ++host)
            line += HostAlive(host) ? QStringLiteral(" %1").arg(HostCount(host))
                                    : QStringLiteral(" -");
        log << line;
    }

    std::vector<RaiseModelAction> m_actions;
    // Must stay declared after m_actions, whose size the constructor reads to set its length.
    std::vector<bool> m_fired;
};

struct RaiseModelSource {};
struct RaiseModelArgs : ZEventArgs {};
using RaiseModelEvent = ZEvent<RaiseModelSource&, RaiseModelArgs&>;

// Drives the real event. Each host is an object with one member function per method index, and
// those functions lead back to Called, so the event's own delegates decide who is called and in
// what order.
class RaiseModelRealBus final : public RaiseModelBus {
public:
    explicit RaiseModelRealBus(std::vector<RaiseModelAction> actions)
        : RaiseModelBus(std::move(actions)), m_event(std::make_unique<RaiseModelEvent>())
    {
        for (int host = 0; host < kRaiseModelHosts; ++host)
            m_hosts[std::size_t(host)] = std::make_unique<Host>(*this, host);
    }

    void Add(int host, int method) override
    {
        m_event->AddDelegate(m_hosts[std::size_t(host)].get(), kHandlers[method]);
    }
    void Remove(int host, int method) override
    {
        m_event->RemoveDelegate(m_hosts[std::size_t(host)].get(), kHandlers[method]);
    }
    // This can run from inside a handler of the very host it deletes, and DestroyEvent can
    // likewise delete the event in the middle of its Raise. Surviving both is part of what the
    // scenarios test.
    void DestroyHost(int host) override { m_hosts[std::size_t(host)].reset(); }
    void Clear() override { m_event->Clear(); }
    void Raise() override
    {
        RaiseModelSource source;
        RaiseModelArgs args;
        // Play goes on raising after a handler has destroyed the event, and those raises must do
        // nothing.
        if (m_event)
            m_event->Raise(source, args);
    }
    void DestroyEvent() override { m_event.reset(); }
    bool HostAlive(int host) const override { return m_hosts[std::size_t(host)] != nullptr; }
    bool EventAlive() const override { return m_event != nullptr; }
    std::size_t Count() const override { return m_event->Count(); }
    std::size_t HostCount(int host) const override
    {
        // Asks the host, not the event, for its number of subscriptions. Logged next to Count, it
        // shows whether the two records still agree.
        return m_hosts[std::size_t(host)]->SubscriptionCount(m_event.get());
    }

private:
    // Handlers read what they need before calling on: the call may destroy their host.
    class Host : public ZEventHandlerHost {
    public:
        Host(RaiseModelBus& bus, int id) : m_bus(&bus), m_id(id) {}
        void On0(RaiseModelSource&, RaiseModelArgs&) { m_bus->Called(m_id, 0); }
        void On1(RaiseModelSource&, RaiseModelArgs&) { m_bus->Called(m_id, 1); }
        void On2(RaiseModelSource&, RaiseModelArgs&) { m_bus->Called(m_id, 2); }

    private:
        RaiseModelBus* m_bus;
        int m_id;
    };
    using Handler = void (Host::*)(RaiseModelSource&, RaiseModelArgs&);
    // Indexed by method number. If kRaiseModelMethods grew without a new handler here, the extra
    // entries would be null member pointers.
    static constexpr Handler kHandlers[kRaiseModelMethods] = {&Host::On0, &Host::On1,
                                                              &Host::On2};

    // Hosts die before the event unless a handler destroyed the event first.
    std::unique_ptr<RaiseModelEvent> m_event;
    std::array<std::unique_ptr<Host>, kRaiseModelHosts> m_hosts;
};

// States the expected behaviour in the simplest form: a list in subscription order, with flags for
// the hosts and the event instead of objects. Nothing is really deleted, so the model itself
// cannot fail on a destroyed host or event.
class RaiseModelListBus final : public RaiseModelBus {
public:
    using RaiseModelBus::RaiseModelBus;

    void Add(int host, int method) override
    {
        // A pair that is already subscribed is left as it is and keeps its place, so subscribing
        // 0.0 twice gives one call per raise.
        if (Find(host, method) == m_live.end())
            m_live.push_back({host, method, m_nextSerial++});
    }
    void Remove(int host, int method) override
    {
        const auto found = Find(host, method);
        if (found != m_live.end())
            m_live.erase(found);
    }
    void DestroyHost(int host) override
    {
        m_hostAlive[std::size_t(host)] = false;
        m_live.remove_if([host](const Entry& entry) { return entry.host == host; });
    }
    void Clear() override { m_live.clear(); }
    void Raise() override
    {
        if (!m_eventAlive || m_live.empty())
            return;
        // Copies serials, not iterators or pointers, since entries may be erased while the raise
        // runs. Handlers added during the raise are not in the copy and wait for the next one.
        std::vector<int> snapshot;
        for (const Entry& entry : m_live)
            snapshot.push_back(entry.serial);
        for (int serial : snapshot) {
            // Looks for the serial, not for the pair. With 0.0, 1.1 and 2.2 holding serials 0, 1
            // and 2, let 1.1 remove 2.2 and add it again: it comes back as serial 3, so serial 2
            // is not found and 2.2 is first called in the second raise.
            const auto found = std::find_if(m_live.begin(), m_live.end(), [serial](const Entry& e) {
                return e.serial == serial;
            });
            if (found == m_live.end())
                continue;
            // The entry may be gone when this returns, so found must not be used after it.
            Called(found->host, found->method);
            if (!m_eventAlive)
                return;
        }
    }
    void DestroyEvent() override
    {
        // Needs its own flag, because an empty list alone could also be a live event that was
        // cleared.
        m_eventAlive = false;
        m_live.clear();
    }
    bool HostAlive(int host) const override { return m_hostAlive[std::size_t(host)]; }
    bool EventAlive() const override { return m_eventAlive; }
    std::size_t Count() const override { return m_live.size(); }
    std::size_t HostCount(int host) const override
    {
        return std::size_t(std::count_if(m_live.begin(), m_live.end(), [host](const Entry& e) {
            return e.host == host;
        }));
    }

private:
    struct Entry {
        int host;
        int method;
        int serial; // the delegate's identity: a subscription made again is a new delegate
    };

    // Add keeps each pair at most once, so the first match is the only one.
    std::list<Entry>::iterator Find(int host, int method)
    {
        return std::find_if(m_live.begin(), m_live.end(), [&](const Entry& entry) {
            return entry.host == host && entry.method == method;
        });
    }

    std::list<Entry> m_live;
    // Runs on through Clear and DestroyHost. Starting again from 0 could give a new entry a serial
    // that a raise in progress still holds, and it would be called too early.
    int m_nextSerial = 0;
    bool m_eventAlive = true;
    // One initial value per host: if kRaiseModelHosts grew, the hosts without one would start as
    // destroyed.
    std::array<bool, kRaiseModelHosts> m_hostAlive{{true, true, true, true}};
};

// Each bus gets its own copy of the actions and its own fired marks, so the first run does not use
// up the actions of the second.
void ExpectSameAsTheModel(const RaiseModelScenario& scenario)
{
    RaiseModelListBus model(scenario.actions);
    model.Play(scenario.subscriptions);
    QStringList real;
    {
        RaiseModelRealBus bus(scenario.actions);
        bus.Play(scenario.subscriptions);
        // The log is copied out before the bus dies, so that the teardown of hosts and event
        // happens within the test as well and a crash there is seen.
        real = bus.log;
    } // hosts and event die here, in whichever order the scenario left them
    EXPECT_EQ(real, model.log);
}

using Act = RaiseModelAct;

TEST(EventRaiseModel, AwkwardRaisesMatchTheListModel)
{
    // In the row where a nested raise removes the outer raise's last handler, the first raise logs
    // 0.0 ( 0.0 1.0 ) 1.0. The nested call of 1.0 removes 2.0, and neither raise reaches it,
    // although both had it in their snapshot.
    const RaiseModelScenario scenarios[] = {
        {"no subscribers", {}, {}},
        {"one subscriber", {{0, 0}}, {}},
        {"one subscriber twice", {{0, 0}, {0, 0}}, {}},
        {"one subscriber removes itself", {{0, 0}}, {{0, 0, Act::Remove, 0, 0}}},
        {"one subscriber destroys its host", {{0, 0}, {0, 1}}, {{0, 1, Act::DestroyHost, 0}}},
        {"one subscriber destroys the event", {{0, 0}}, {{0, 0, Act::DestroyEvent}}},
        {"one subscriber clears and subscribes another",
         {{0, 0}},
         {{0, 0, Act::Clear}, {0, 0, Act::Add, 1, 2}}},
        {"one subscriber raises again", {{0, 0}}, {{0, 0, Act::RaiseAgain}}},
        {"one subscriber throws", {{2, 1}}, {{2, 1, Act::Throw}}},
        {"the last handler removes itself",
         {{0, 0}, {1, 0}, {2, 0}},
         {{2, 0, Act::Remove, 2, 0}}},
        {"the last handler removes the earlier ones",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
         {{3, 0, Act::Remove, 0, 0}, {3, 0, Act::Remove, 1, 0}, {3, 0, Act::Remove, 2, 0}}},
        {"an earlier handler removes the last",
         {{0, 0}, {1, 0}, {2, 0}},
         {{0, 0, Act::Remove, 2, 0}}},
        {"an earlier handler removes most, the last stays",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
         {{0, 0, Act::Remove, 1, 0}, {0, 0, Act::Remove, 2, 0}, {0, 0, Act::Remove, 0, 0}}},
        {"an earlier handler subscribes the last again",
         {{0, 0}, {1, 1}, {2, 2}},
         {{1, 1, Act::Remove, 2, 2}, {1, 1, Act::Add, 2, 2}}},
        {"the last handler destroys the event",
         {{0, 0}, {1, 0}, {1, 1}},
         {{1, 1, Act::DestroyEvent}}},
        {"an earlier handler destroys the event", {{0, 0}, {1, 0}}, {{0, 0, Act::DestroyEvent}}},
        {"the last handler destroys an earlier host",
         {{0, 0}, {0, 1}, {1, 0}},
         {{1, 0, Act::DestroyHost, 0}}},
        {"the last handler raises again after an earlier one left",
         {{0, 0}, {1, 0}, {2, 0}},
         {{0, 0, Act::Remove, 0, 0}, {2, 0, Act::RaiseAgain}}},
        {"a nested raise removes the outer raise's last handler",
         {{0, 0}, {1, 0}, {2, 0}},
         {{0, 0, Act::RaiseAgain}, {1, 0, Act::Remove, 2, 0}}},
        {"a nested raise destroys the event",
         {{0, 0}, {1, 0}, {2, 0}},
         {{0, 0, Act::RaiseAgain}, {1, 0, Act::DestroyEvent}}},
        {"the last handler clears and raises again",
         {{0, 0}, {1, 0}},
         {{1, 0, Act::Clear}, {1, 0, Act::Add, 3, 1}, {1, 0, Act::RaiseAgain}}},
        {"the first handler throws", {{0, 0}, {1, 0}}, {{0, 0, Act::Throw}}},
        {"the last handler throws after removing the first",
         {{0, 0}, {1, 0}},
         {{1, 0, Act::Remove, 0, 0}, {1, 0, Act::Throw}}},
    };
    for (const RaiseModelScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        ExpectSameAsTheModel(scenario);
    }
}

// Seeded random scenarios: up to eight subscriptions of four hosts with three handlers each
// (repeats included), and up to four actions.
TEST(EventRaiseModel, RandomRaisesMatchTheListModel)
{
    // A fixed seed gives the same scenarios on every run with one standard library. The
    // distribution's method is not laid down by the standard, so another library may draw
    // different ones.
    std::mt19937 random(20261214);
    const auto pick = [&random](int bound) {
        // The distribution includes both ends, so pick(n) gives 0 to n - 1 and its result can
        // serve directly as an index.
        return std::uniform_int_distribution<int>(0, bound - 1)(random);
    };
    for (int round = 0; round < 3000; ++round) {
        RaiseModelScenario scenario{"random", {}, {}};
        const int subscriptions = pick(9);
        for (int i = 0; i < subscriptions; ++i)
            scenario.subscriptions.push_back({pick(kRaiseModelHosts), pick(kRaiseModelMethods)});
        const int actions = pick(5);
        // Values in braces are evaluated from left to right, which keeps the order of the draws
        // fixed. The target is drawn for every act, even one that ignores it.
        for (int i = 0; i < actions; ++i)
            scenario.actions.push_back({pick(kRaiseModelHosts), pick(kRaiseModelMethods),
                                        static_cast<Act>(pick(7)), pick(kRaiseModelHosts),
                                        pick(kRaiseModelMethods)});
        SCOPED_TRACE(round);
        ExpectSameAsTheModel(scenario);
        // Stops at the first round that differs, so the output shows a single scenario and its
        // round number, not thousands of failures.
        if (HasFailure())
            return;
    }
}

} // namespace
