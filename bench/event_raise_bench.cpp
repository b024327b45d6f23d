// Cost of raising an event with 0, 1 and 8 subscribers, beside the same handlers called
// through a plain vector of member-function pointers, and the heap allocations per raise. Also
// the cost per subscriber of subscribing and destroying many subscribers of one event (a
// document of thousands of settings sets), beside filling and clearing a plain vector.
#include "foundation/events.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

struct Source {};
struct SampleEventArgs : ZEventArgs {
    long sum = 0;
};

class Subscriber : public ZEventHandlerHost {
public:
    void OnSample(Source&, SampleEventArgs& args) { args.sum += weight; }
    long weight = 1;
};

void ReportAllocations(benchmark::State& state, long before)
{
    state.counters["allocs/raise"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}

void BM_EventRaise(benchmark::State& state)
{
    ZEvent<Source&, SampleEventArgs&> event;
    std::vector<Subscriber> subscribers(static_cast<std::size_t>(state.range(0)));
    for (Subscriber& subscriber : subscribers)
        event.AddDelegate(&subscriber, &Subscriber::OnSample);
    Source source;
    SampleEventArgs args;
    const long before = g_allocations.load();
    for (auto _ : state) {
        event.Raise(source, args);
        benchmark::DoNotOptimize(args.sum);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_EventRaise)->Arg(0)->Arg(1)->Arg(8);

// Reference: the same handlers called in a loop over (object, member pointer) pairs.
void BM_PlainMemberPointerLoop(benchmark::State& state)
{
    using Handler = void (Subscriber::*)(Source&, SampleEventArgs&);
    struct Binding {
        Subscriber* object;
        Handler handler;
    };
    std::vector<Subscriber> subscribers(static_cast<std::size_t>(state.range(0)));
    std::vector<Binding> bindings;
    for (Subscriber& subscriber : subscribers)
        bindings.push_back({&subscriber, &Subscriber::OnSample});
    benchmark::DoNotOptimize(bindings.data());
    Source source;
    SampleEventArgs args;
    const long before = g_allocations.load();
    for (auto _ : state) {
        for (const Binding& binding : bindings)
            (binding.object->*binding.handler)(source, args);
        benchmark::DoNotOptimize(args.sum);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_PlainMemberPointerLoop)->Arg(0)->Arg(1)->Arg(8);

// Subscribes n subscribers to one event and destroys them, in creation order; the time per
// subscriber stays flat as n grows when both stay logarithmic.
void BM_SubscribeAndDestroyMany(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ZEvent<Source&, SampleEventArgs&> event;
        {
            std::vector<Subscriber> subscribers(count);
            for (Subscriber& subscriber : subscribers)
                event.AddDelegate(&subscriber, &Subscriber::OnSample);
            benchmark::DoNotOptimize(event.Count());
        }
        benchmark::DoNotOptimize(event.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SubscribeAndDestroyMany)->Arg(1000)->Arg(20000);

// Reference: the same (object, member pointer) pairs pushed into a vector and dropped.
void BM_PlainBindingVectorFillAndClear(benchmark::State& state)
{
    using Handler = void (Subscriber::*)(Source&, SampleEventArgs&);
    struct Binding {
        Subscriber* object;
        Handler handler;
    };
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<Subscriber> subscribers(count);
        std::vector<Binding> bindings;
        for (Subscriber& subscriber : subscribers)
            bindings.push_back({&subscriber, &Subscriber::OnSample});
        benchmark::DoNotOptimize(bindings.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainBindingVectorFillAndClear)->Arg(1000)->Arg(20000);

} // namespace

BENCHMARK_MAIN();
