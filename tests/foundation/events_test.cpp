// Tests of the event library: subscription identity, changes made by handlers during a raise,
// lifetimes of both sides and how arguments reach the handlers.
#include "foundation/events.h"
#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Exercises an event whose handlers are member functions of host objects, mainly through a
// publisher that owns one event and listeners that append to a shared log. A raise goes from the
// publisher through the event to the handlers in subscription order, so comparing the log with a
// literal list checks both who was called and when. Handlers can run an action in the middle of a
// raise, which is how the tests change, nest, destroy or abort it. Later tests attach recorders or
// small view classes to events with other argument forms and handler declarations.
class Publisher;

// Passed by reference, so all handlers of one raise add to the same counter and its final value is
// the number of handler calls.
struct ChangeEventArgs : ZEventArgs {
    int increments = 0;
};

using ChangeEvent = ZEvent<Publisher&, ChangeEventArgs&>;

// Holds the event by value, so destroying the publisher destroys the event; the lifetime tests
// depend on that.
class Publisher {
public:
    ChangeEvent Changed;
    void RaiseChanged(ChangeEventArgs& args) { Changed.Raise(*this, args); }
};

// A subscriber with two handlers that write "<name>.<handler>" to a shared log and may run an
// action of the test while it is being called.
class Listener : public ZEventHandlerHost {
public:
    // The log is kept by reference and must outlive the listener, which is why the tests declare
    // the log first.
    Listener(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}

    // Counting and logging come before the action because the action may delete this listener; no
    // member is used once it returns.
    void OnA(Publisher&, ChangeEventArgs& args)
    {
        ++args.increments;
        m_log << m_name + ".A";
        if (ActionA)
            ActionA();
    }
    void OnB(Publisher&, ChangeEventArgs& args)
    {
        ++args.increments;
        m_log << m_name + ".B";
    }

    void SubscribeA(ChangeEvent& event) { event.AddDelegate(this, &Listener::OnA); }
    void SubscribeB(ChangeEvent& event) { event.AddDelegate(this, &Listener::OnB); }
    void UnsubscribeA(ChangeEvent& event) { event.RemoveDelegate(this, &Listener::OnA); }
    void UnsubscribeB(ChangeEvent& event) { event.RemoveDelegate(this, &Listener::OnB); }

    // Empty unless a test sets it, and OnA checks for that because calling an empty std::function
    // throws.
    std::function<void()> ActionA;

private:
    QString m_name;
    QStringList& m_log;
};

// Clears the log first and returns a copy, so the result covers this raise alone. A handler must
// not call it for a nested raise, as that would wipe the outer raise's entries.
QStringList RaiseAndLog(Publisher& publisher, QStringList& log)
{
    log.clear();
    ChangeEventArgs args;
    publisher.RaiseChanged(args);
    return log;
}

TEST(Events, SubscriptionIdentityIsHostAndMethod)
{
    Publisher publisher;
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);

    first.SubscribeB(publisher.Changed);
    first.SubscribeA(publisher.Changed);
    first.SubscribeA(publisher.Changed); // same host and method again: ignored
    // A delegate built by hand for the same host and method must equal the one SubscribeA makes,
    // so this is ignored too.
    publisher.Changed.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, Publisher&, ChangeEventArgs&>(&first, &Listener::OnA));
    second.SubscribeA(publisher.Changed);
    second.UnsubscribeB(publisher.Changed); // never subscribed: nothing changes

    // Five adds leave three entries: 1.B, 1.A and 2.A. The two repeats neither count nor move 1.A
    // from its first position.
    EXPECT_EQ(publisher.Changed.Count(), 3u);
    EXPECT_EQ(first.SubscriptionCount(&publisher.Changed), 2u);
    EXPECT_EQ(RaiseAndLog(publisher, log), QStringList({"1.B", "1.A", "2.A"}));
}

TEST(Events, RaiseWithoutSubscribersCallsNothing)
{
    Publisher publisher;
    ChangeEventArgs args;
    publisher.RaiseChanged(args);
    EXPECT_EQ(args.increments, 0);
    EXPECT_EQ(publisher.Changed.Count(), 0u);
}

// What handlers do to the event while it is raised, and what the raise and the next raise
// call. The subscribers are 1.A (which runs the action), 2.A and 3.A, in that order.
struct DuringRaiseCase {
    const char* name;
    // Receives the array of owning pointers rather than plain listeners, so that a case can delete
    // a host with reset(). The extra listener starts out unsubscribed.
    std::function<void(Publisher&, std::unique_ptr<Listener>*, Listener& extra)> action;
    QStringList firstRaise;
    // The state after the action has run once; its length doubles as the expected subscription
    // count.
    QStringList secondRaise;
};

TEST(Events, HandlersChangingTheEventDuringARaise)
{
    const DuringRaiseCase cases[] = {
        {"remove a later handler",
         [](Publisher& p, std::unique_ptr<Listener>* l, Listener&) {
             // 3.A is removed before the raise reaches it, so it is skipped in this raise already.
             l[2]->UnsubscribeA(p.Changed);
         },
         {"1.A", "2.A"},
         {"1.A", "2.A"}},
        {"add a handler",
         [](Publisher& p, std::unique_ptr<Listener>*, Listener& extra) {
             // A handler added during a raise waits for the next one: x.B is missing from the
             // first list and last in the second.
             extra.SubscribeB(p.Changed);
         },
         {"1.A", "2.A", "3.A"},
         {"1.A", "2.A", "3.A", "x.B"}},
        {"remove its own subscription",
         [](Publisher& p, std::unique_ptr<Listener>* l, Listener&) {
             // The running call finishes and the later handlers still get theirs; the removal
             // shows only in the second raise.
             l[0]->UnsubscribeA(p.Changed);
         },
         {"1.A", "2.A", "3.A"},
         {"2.A", "3.A"}},
        {"delete its own host",
         [](Publisher&, std::unique_ptr<Listener>* l, Listener&) { l[0].reset(); },
         {"1.A", "2.A", "3.A"},
         {"2.A", "3.A"}},
        {"delete another host",
         [](Publisher&, std::unique_ptr<Listener>* l, Listener&) { l[1].reset(); },
         {"1.A", "3.A"},
         {"1.A", "3.A"}},
        {"clear the event",
         [](Publisher& p, std::unique_ptr<Listener>*, Listener&) { p.Changed.Clear(); },
         {"1.A"},
         {}},
        {"remove and subscribe a later handler again",
         [](Publisher& p, std::unique_ptr<Listener>* l, Listener&) {
             // Subscribing again makes a new entry at the end, which counts as added during the
             // raise. So 2.A is skipped now and comes after 3.A next time.
             l[1]->UnsubscribeA(p.Changed);
             l[1]->SubscribeA(p.Changed);
         },
         {"1.A", "3.A"},
         {"1.A", "3.A", "2.A"}},
    };
    for (const DuringRaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Publisher publisher;
        QStringList log;
        Listener extra("x", log);
        std::unique_ptr<Listener> listeners[3] = {std::make_unique<Listener>("1", log),
                                                  std::make_unique<Listener>("2", log),
                                                  std::make_unique<Listener>("3", log)};
        for (auto& listener : listeners)
            listener->SubscribeA(publisher.Changed);
        bool acted = false;
        // The action must run in the first raise only. Repeated in the second, the last case would
        // remove and add 2.A once more, and that raise would log 1.A and 3.A without it.
        listeners[0]->ActionA = [&] {
            if (acted)
                return;
            acted = true;
            c.action(publisher, listeners, extra);
        };

        EXPECT_EQ(RaiseAndLog(publisher, log), c.firstRaise);
        EXPECT_EQ(RaiseAndLog(publisher, log), c.secondRaise);
        EXPECT_EQ(publisher.Changed.Count(), static_cast<std::size_t>(c.secondRaise.size()));
    }
}

TEST(Events, NestedRaiseRunsToCompletionBeforeTheOuterResumes)
{
    Publisher publisher;
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);
    first.SubscribeA(publisher.Changed);
    second.SubscribeA(publisher.Changed);
    int depth = 0;
    // The depth check stops the recursion: the outer call raises depth to 1 and starts the inner
    // raise, whose own call of 1.A raises it to 2 and returns.
    first.ActionA = [&] {
        if (++depth > 1)
            return;
        ChangeEventArgs inner;
        publisher.RaiseChanged(inner);
        log << "inner done";
    };

    // The outer 1.A is followed by the whole inner raise, 1.A and 2.A, then the marker, and only
    // then by the outer 2.A.
    EXPECT_EQ(RaiseAndLog(publisher, log), QStringList({"1.A", "1.A", "2.A", "inner done", "2.A"}));
}

TEST(Events, RemovalInANestedRaiseIsSeenByTheOuterRaise)
{
    Publisher publisher;
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);
    Listener third("3", log);
    first.SubscribeA(publisher.Changed);
    second.SubscribeA(publisher.Changed);
    third.SubscribeA(publisher.Changed);
    // Runs twice, first in the inner raise and then in the outer one, where 3.A is already gone
    // and the removal changes nothing.
    second.ActionA = [&] { third.UnsubscribeA(publisher.Changed); };
    int depth = 0;
    first.ActionA = [&] {
        if (++depth > 1)
            return;
        ChangeEventArgs inner;
        publisher.RaiseChanged(inner);
    };

    // 3.A appears in neither raise: the inner one drops it before its turn, and the outer one,
    // started while it was still subscribed, must notice that.
    EXPECT_EQ(RaiseAndLog(publisher, log), QStringList({"1.A", "1.A", "2.A", "2.A"}));
    EXPECT_EQ(publisher.Changed.Count(), 2u);
}

TEST(Events, DestroyingASubscriberRemovesItFromEveryEvent)
{
    Publisher a;
    Publisher b;
    QStringList log;
    Listener keeper("k", log);
    auto leaving = std::make_unique<Listener>("l", log);
    keeper.SubscribeA(a.Changed);
    leaving->SubscribeA(a.Changed);
    leaving->SubscribeB(a.Changed);
    // One listener now holds three subscriptions over two events, and its destruction has to undo
    // them all while leaving the keeper's entry in place.
    leaving->SubscribeA(b.Changed);

    leaving.reset();

    EXPECT_EQ(a.Changed.Count(), 1u);
    EXPECT_EQ(b.Changed.Count(), 0u);
    EXPECT_EQ(RaiseAndLog(a, log), QStringList({"k.A"}));
    EXPECT_EQ(RaiseAndLog(b, log), QStringList());
}

TEST(Events, SubscriberWithTwoHandlersInOneEventIsRemovedFullyAfterRemovingOne)
{
    auto publisher = std::make_unique<Publisher>();
    QStringList log;
    auto listener = std::make_unique<Listener>("1", log);
    listener->SubscribeA(publisher->Changed);
    listener->SubscribeB(publisher->Changed);
    // The host must still remember the event after losing one of its two handlers there; otherwise
    // its destruction would leave OnB bound to a freed object.
    listener->UnsubscribeA(publisher->Changed);
    EXPECT_EQ(listener->SubscriptionCount(&publisher->Changed), 1u);

    listener.reset(); // must take the remaining OnB delegate with it

    EXPECT_EQ(publisher->Changed.Count(), 0u);
    EXPECT_EQ(RaiseAndLog(*publisher, log), QStringList());
}

TEST(Events, ManySubscribersKeepTheirOrderThroughRemovalsAndResubscription)
{
    QStringList log;
    Publisher publisher;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < 200; ++i) {
        listeners.push_back(std::make_unique<Listener>(QString::number(i), log));
        listeners.back()->SubscribeA(publisher.Changed);
        listeners.back()->SubscribeB(publisher.Changed);
    }
    ASSERT_EQ(publisher.Changed.Count(), 400u);
    // Unsubscribing one handler of every even listener and destroying every third listener
    // leaves many holes; the rest keep their order, and nothing is subscribed twice.
    for (int i = 0; i < 200; i += 2)
        listeners[std::size_t(i)]->UnsubscribeA(publisher.Changed);
    // Has to follow the unsubscribing loop, which dereferences every even element without a null
    // check.
    for (int i = 0; i < 200; i += 3)
        listeners[std::size_t(i)].reset();
    // The surviving odd listeners never lost OnA, so these calls are repeats and must add nothing,
    // even with holes in the list.
    for (int i = 1; i < 200; i += 2) {
        if (listeners[std::size_t(i)])
            listeners[std::size_t(i)]->SubscribeA(publisher.Changed);
    }
    QStringList expected;
    // Odd survivors keep both handlers and even ones only OnB: 1.A, 1.B, 2.B, 4.B, 5.A and so on.
    // With 67 odd and 66 even survivors that makes 200 entries.
    for (int i = 0; i < 200; ++i) {
        if (!listeners[std::size_t(i)])
            continue;
        if (i % 2 == 1)
            expected << QString::number(i) + ".A";
        expected << QString::number(i) + ".B";
    }
    EXPECT_EQ(RaiseAndLog(publisher, log), expected);
    EXPECT_EQ(publisher.Changed.Count(), std::size_t(expected.size()));

    // A handler removed and subscribed again goes to the end.
    listeners[1]->UnsubscribeB(publisher.Changed);
    listeners[1]->SubscribeB(publisher.Changed);
    EXPECT_EQ(RaiseAndLog(publisher, log).last(), "1.B");
    // Listener 1 is odd and has both handlers back, while listener 2 lost OnA in the first loop.
    EXPECT_EQ(listeners[1]->SubscriptionCount(&publisher.Changed), 2u);
    EXPECT_EQ(listeners[2]->SubscriptionCount(&publisher.Changed), 1u);
}

TEST(Events, EventDestroyedBeforeItsSubscribers)
{
    QStringList log;
    Listener listener("1", log);
    {
        Publisher publisher;
        listener.SubscribeA(publisher.Changed);
        listener.SubscribeB(publisher.Changed);
        // When the scope ends, the event dies first, so here it is the event that must make the
        // listener forget both subscriptions.
        EXPECT_EQ(listener.SubscriptionCount(&publisher.Changed), 2u);
    }
    Publisher other; // may reuse the freed address; the listener must not believe it subscribed
    EXPECT_EQ(listener.SubscriptionCount(&other.Changed), 0u);
}

TEST(Events, ClearUnsubscribesEverything)
{
    Publisher publisher;
    QStringList log;
    Listener listener("1", log);
    listener.SubscribeA(publisher.Changed);
    listener.SubscribeB(publisher.Changed);

    publisher.Changed.Clear();

    // Clearing must reach the host's side too, not just empty the event's own list.
    EXPECT_EQ(listener.SubscriptionCount(&publisher.Changed), 0u);
    EXPECT_EQ(RaiseAndLog(publisher, log), QStringList());
    listener.SubscribeB(publisher.Changed); // the event stays usable
    EXPECT_EQ(RaiseAndLog(publisher, log), QStringList({"1.B"}));
}

TEST(Events, HandlerDestroyingTheEventBeingRaisedEndsTheRaise)
{
    auto publisher = std::make_unique<Publisher>();
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);
    first.SubscribeA(publisher->Changed);
    second.SubscribeA(publisher->Changed);
    // Frees the event while its own Raise is still on the call stack, so Raise must not touch the
    // event after this handler returns.
    first.ActionA = [&] { publisher.reset(); };

    // Taken before the raise because the publisher pointer is null afterwards; from then on the
    // address serves only to ask the listeners about it.
    const ZEventBase* destroyedEvent = &publisher->Changed;
    ChangeEventArgs args;
    publisher->RaiseChanged(args);

    EXPECT_EQ(log, QStringList({"1.A"}));
    EXPECT_EQ(first.SubscriptionCount(destroyedEvent), 0u);
    EXPECT_EQ(second.SubscriptionCount(destroyedEvent), 0u);
}

TEST(Events, EventDestroyedInANestedRaiseEndsTheOuterRaiseToo)
{
    auto publisher = std::make_unique<Publisher>();
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);
    Listener third("3", log);
    first.SubscribeA(publisher->Changed);
    second.SubscribeA(publisher->Changed);
    third.SubscribeA(publisher->Changed);
    bool nested = false;
    first.ActionA = [&] {
        if (nested)
            return;
        nested = true;
        ChangeEventArgs inner;
        publisher->RaiseChanged(inner);
    };
    // Fires in the inner raise, so two active raises lose their event at once. The inner one must
    // skip 3.A, and the outer one must stop without calling 2.A or 3.A.
    second.ActionA = [&] { publisher.reset(); };

    ChangeEventArgs args;
    publisher->RaiseChanged(args);

    EXPECT_EQ(log, QStringList({"1.A", "1.A", "2.A"}));
}

TEST(Events, ThrowingHandlerLeavesTheEventUsable)
{
    Publisher publisher;
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);
    Listener third("3", log);
    first.SubscribeA(publisher.Changed);
    second.SubscribeA(publisher.Changed);
    third.SubscribeA(publisher.Changed);
    // Removes a later handler and then leaves the raise by an exception, so the event has to
    // settle that removal although the raise never reaches its end.
    first.ActionA = [&] {
        second.UnsubscribeA(publisher.Changed);
        throw std::runtime_error("handler failed");
    };

    ChangeEventArgs args;
    // The exception reaches the caller unchanged, and the handlers after the throwing one are not
    // called.
    EXPECT_THROW(publisher.RaiseChanged(args), std::runtime_error);
    EXPECT_EQ(log, QStringList({"1.A"}));

    // Without its action 1.A returns normally, so the next raise shows the settled list: 2.A gone,
    // 3.A called again.
    first.ActionA = nullptr;
    EXPECT_EQ(RaiseAndLog(publisher, log), QStringList({"1.A", "3.A"}));
}

TEST(Events, ReferenceArgumentsAccumulateByValueArgumentsDoNot)
{
    Publisher publisher;
    QStringList log;
    Listener first("1", log);
    Listener second("2", log);
    first.SubscribeA(publisher.Changed);
    first.SubscribeB(publisher.Changed);
    second.SubscribeA(publisher.Changed);
    ChangeEventArgs args;
    publisher.RaiseChanged(args);
    // Three handlers, 1.A, 1.B and 2.A, each incremented the same object.
    EXPECT_EQ(args.increments, 3);

    ZEvent<int, QPointF> moved;
    TestSupport::EventRecorder<int, QPointF> changer(moved);
    // Attached after the changer, so it would see x as 99 if both handlers were given the same
    // point.
    TestSupport::EventRecorder<int, QPointF> reader(moved);
    changer.OnRaise([](int, QPointF point) { point.setX(99.0); });
    const QPointF sent(1.0, 2.0);
    moved.Raise(7, sent);
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.Last().args, QPointF(1.0, 2.0));
    EXPECT_EQ(reader.Last().sender, 7);
}

// The argument forms the program's events use, each raised once through a recorder.
struct Sheet {
    int rows = 0;
};
struct QueryEventArgs : ZEventArgs {
    bool answer = false;
};

TEST(Events, ArgumentFormsReachHandlers)
{
    Sheet sheet;
    {
        ZEvent<Sheet*, QueryEventArgs*> event;
        TestSupport::EventRecorder<Sheet*, QueryEventArgs*> recorder(event);
        recorder.OnRaise([](Sheet*, QueryEventArgs* query) { query->answer = true; });
        QueryEventArgs query;
        event.Raise(&sheet, &query);
        EXPECT_TRUE(query.answer);
        // For pointer and reference senders alike the recorder is compared by address, which shows
        // that the original object arrived and not a copy.
        EXPECT_EQ(recorder.Last().sender, &sheet);
    }
    {
        ZEvent<bool&, QueryEventArgs&> event;
        TestSupport::EventRecorder<bool&, QueryEventArgs&> recorder(event);
        recorder.OnRaise([](bool& handled, QueryEventArgs&) { handled = true; });
        bool handled = false;
        QueryEventArgs query;
        event.Raise(handled, query);
        EXPECT_TRUE(handled);
        EXPECT_EQ(recorder.Last().sender, &handled);
    }
    {
        ZEvent<Sheet&, const QueryEventArgs&> event;
        TestSupport::EventRecorder<Sheet&, const QueryEventArgs&> recorder(event);
        QueryEventArgs query;
        query.answer = true;
        event.Raise(sheet, query);
        EXPECT_TRUE(recorder.Last().args.answer);
    }
    {
        // With ZNullTypelist as second parameter, Raise takes one argument and the recorder offers
        // it as value instead of sender and args.
        ZEvent<const Sheet&, ZNullTypelist> event;
        TestSupport::EventRecorder<const Sheet&> recorder(event);
        sheet.rows = 4;
        event.Raise(sheet);
        EXPECT_EQ(recorder.Last().value.rows, 4);
    }
    {
        ZEvent<int*, ZNullTypelist> event;
        TestSupport::EventRecorder<int*> recorder(event);
        recorder.OnRaise([](int* value) { *value += 1; });
        int value = 1;
        event.Raise(&value);
        EXPECT_EQ(value, 2);
    }
    {
        ZEvent<QList<int>, ZNullTypelist> event;
        TestSupport::EventRecorder<QList<int>> changer(event);
        TestSupport::EventRecorder<QList<int>> reader(event);
        // Appends to this handler's own copy of the list, so the reader called next still gets 1
        // and 2.
        changer.OnRaise([](QList<int> list) { list.append(9); });
        event.Raise(QList<int>{1, 2});
        EXPECT_EQ(reader.Last().value, QList<int>({1, 2}));
    }
    {
        ZEvent<unsigned int, QPointF> event;
        TestSupport::EventRecorder<unsigned int, QPointF> recorder(event);
        event.Raise(3u, QPointF(0.5, 0.25));
        EXPECT_EQ(recorder.Last().sender, 3u);
        EXPECT_EQ(recorder.Last().args, QPointF(0.5, 0.25));
    }
}

// A subscriber whose handler is declared virtual by its base class and returns a value.
class BaseView : public ZEventHandlerHost {
public:
    virtual bool OnRows(int rows)
    {
        seen << QStringLiteral("base %1").arg(rows);
        return true;
    }
    QStringList seen;
};

// QObject comes first, so the BaseView part, and the handler host inside it, normally starts at
// another address than the TableView itself. Delegates have to convert the pointer correctly
// between them.
class TableView : public QObject, public BaseView {
public:
    bool OnRows(int rows) override
    {
        seen << QStringLiteral("table %1").arg(rows);
        return false;
    }
};

TEST(Events, HandlerDeclaredByABaseClassCallsTheOverride)
{
    ZEvent<int, ZNullTypelist> rowsChanged;
    auto view = std::make_unique<TableView>();
    // Names the object's class and the class declaring the handler separately, along with a method
    // type that returns bool.
    rowsChanged.AddDelegate(ZOneArgDelegate<TableView, BaseView, int, bool (BaseView::*)(int)>(
        view.get(), &BaseView::OnRows));
    rowsChanged.AddDelegate(view.get(), &BaseView::OnRows); // the same subscription again

    rowsChanged.Raise(5);
    // A single entry shows that both forms of adding gave the same subscription, and the word
    // "table" that the call through the base method reached the override.
    EXPECT_EQ(view->seen, QStringList({"table 5"}));

    view.reset();
    EXPECT_EQ(rowsChanged.Count(), 0u);
}

// Two unrelated interfaces whose handlers sit at the same place of their virtual tables.
class IRowsListener {
public:
    virtual ~IRowsListener() = default;
    virtual void OnRowsChanged(int rows) = 0;
};

class IColumnsListener {
public:
    virtual ~IColumnsListener() = default;
    // Declared right after the destructor, just as in IRowsListener. Pointers to virtual members
    // often encode only the table position, so the two handlers may look alike when compared by
    // that alone.
    virtual void OnColumnsChanged(int columns) = 0;
};

class GridView : public ZEventHandlerHost, public IRowsListener, public IColumnsListener {
public:
    void OnRowsChanged(int rows) override { seen << QStringLiteral("rows %1").arg(rows); }
    void OnColumnsChanged(int columns) override
    {
        seen << QStringLiteral("columns %1").arg(columns);
    }
    QStringList seen;
};

TEST(Events, HandlersOfTwoInterfacesAtTheSameSlotAreTwoSubscriptions)
{
    ZEvent<int, ZNullTypelist> changed;
    GridView view;
    changed.AddDelegate(&view, &IRowsListener::OnRowsChanged);
    changed.AddDelegate(&view, &IColumnsListener::OnColumnsChanged);
    // If identity ignored which interface a method belongs to, the second handler would be dropped
    // as a repeat and the count would be 1.
    ASSERT_EQ(changed.Count(), 2u);
    changed.AddDelegate(&view, &IColumnsListener::OnColumnsChanged); // the same one again
    EXPECT_EQ(changed.Count(), 2u);

    changed.Raise(3);
    EXPECT_EQ(view.seen, QStringList({"rows 3", "columns 3"}));

    // Removal needs the same distinction as adding, or it could take out the columns handler
    // instead.
    changed.RemoveDelegate(&view, &IRowsListener::OnRowsChanged);
    view.seen.clear();
    changed.Raise(4);
    EXPECT_EQ(view.seen, QStringList({"columns 4"})) << "the other handler stays subscribed";
}

} // namespace
