// The next number of a namespace after a document that holds the top of the range, so that every
// number is searched for among the others: beside a plain sort of the same numbers.
#include "foundation/numbered_object_id.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QString kNamespace = QStringLiteral("Run");

// Numbers 1 to count, descending, with the top of the range in place of the middle one.
std::vector<std::int32_t> DocumentNumbers(int count)
{
    std::vector<std::int32_t> numbers;
    for (std::int32_t number = count; number >= 1; --number)
        numbers.push_back(number == count / 2 ? std::numeric_limits<std::int32_t>::max() : number);
    return numbers;
}

void LoadDocument(const std::vector<std::int32_t>& numbers)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("NameFactory"));
    QDomElement space = document.createElement(QStringLiteral("namespace"));
    space.setAttribute(QStringLiteral("name"), kNamespace);
    for (std::int32_t number : numbers) {
        QDomElement id = document.createElement(QStringLiteral("nameID"));
        id.setAttribute(QStringLiteral("value"), number);
        space.appendChild(id);
    }
    root.appendChild(space);
    ZNumberedObjectID::LoadNumbering(root);
}

void BM_CreateAfterTopNumber(benchmark::State& state)
{
    LoadDocument(DocumentNumbers(int(state.range(0))));
    for (auto _ : state) {
        const ZNumberedObjectID id = ZNumberedObjectID::Create(kNamespace);
        benchmark::DoNotOptimize(id.Number());
        id.Release(false);
    }
    ZNumberedObjectID::ClearNumbering();
}
BENCHMARK(BM_CreateAfterTopNumber)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_SortReference(benchmark::State& state)
{
    const std::vector<std::int32_t> numbers = DocumentNumbers(int(state.range(0)));
    for (auto _ : state) {
        std::vector<std::int32_t> sorted = numbers;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortReference)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
