// Number formatting as tables and graphs use it, thousands of values per repaint: the common
// modes beside QString::number and snprintf of the same values, the cached repeat, formatter
// construction and parsing beside QString::toDouble.
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "resources/resources.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// Values of the magnitudes a data table shows, none repeated back to back so the formatter's
// cache never answers.
const std::vector<double>& Values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v;
        v.reserve(4096);
        double x = 0.000123;
        for (int i = 0; i < 4096; ++i) {
            v.push_back((i % 2 ? -x : x) + i * 0.001);
            x *= 1.0047;
        }
        return v;
    }();
    return values;
}

void UseEnglish()
{
    static const bool ready = [] {
        InitLumetraResources();
        SetSettingsApplicationName(QStringLiteral("Lumetra"));
        SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
        ZResourceManager::LoadStringTable(QStringLiteral("Lumetra"));
        ZNumberFormatter::LoadSymbolsFromStringTable();
        return true;
    }();
    (void)ready;
}

void FormatterMode(benchmark::State& state, int mode, int digits)
{
    UseEnglish();
    const std::vector<double>& values = Values();
    ZNumberFormatter formatter(0.0, mode, digits);
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = formatter.FormatValue(values[i]);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void QStringNumber(benchmark::State& state, char format, int precision)
{
    const std::vector<double>& values = Values();
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = QString::number(values[i], format, precision);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void Snprintf(benchmark::State& state, const char* format)
{
    const std::vector<double>& values = Values();
    std::size_t i = 0;
    char buffer[64];
    for (auto _ : state) {
        const int length = std::snprintf(buffer, sizeof buffer, format, values[i]);
        QString text = QString::fromLatin1(buffer, length);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FixedDecimals_Formatter(benchmark::State& state)
{
    FormatterMode(state, ZNumberFormatter::FixedDecimalsMode, 2);
}
void BM_FixedDecimals_QStringNumber(benchmark::State& state)
{
    QStringNumber(state, 'f', 2);
}
void BM_FixedDecimals_Snprintf(benchmark::State& state)
{
    Snprintf(state, "%.2f");
}
void BM_SignificantFigures_Formatter(benchmark::State& state)
{
    FormatterMode(state, ZNumberFormatter::SignificantFiguresMode, 3);
}
void BM_SignificantFigures_QStringNumber(benchmark::State& state)
{
    QStringNumber(state, 'g', 3);
}
void BM_Scientific_Formatter(benchmark::State& state)
{
    FormatterMode(state, ZNumberFormatter::RoriroredaMode, 3);
}
void BM_Scientific_QStringNumber(benchmark::State& state)
{
    QStringNumber(state, 'e', 2);
}
void BM_Scientific_Snprintf(benchmark::State& state)
{
    Snprintf(state, "%.2e");
}
void BM_Engineering_Formatter(benchmark::State& state)
{
    FormatterMode(state, ZNumberFormatter::EngineeringMode, 3);
}

// A repaint of unchanged cells: the same value again and again.
void BM_RepeatedValue_Formatter(benchmark::State& state)
{
    UseEnglish();
    ZNumberFormatter formatter;
    for (auto _ : state) {
        QString text = formatter.FormatValue(3.14159);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

// Text values build a formatter for every conversion.
void BM_Construction(benchmark::State& state)
{
    UseEnglish();
    for (auto _ : state) {
        ZNumberFormatter formatter;
        benchmark::DoNotOptimize(formatter);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Parse_Formatter(benchmark::State& state)
{
    UseEnglish();
    const QString text = QStringLiteral("-1234.5678");
    for (auto _ : state) {
        bool invalid = false;
        double value = ZNumberFormatter::ParseNumber(text, &invalid);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Parse_QStringToDouble(benchmark::State& state)
{
    const QString text = QStringLiteral("-1234.5678");
    for (auto _ : state) {
        bool ok = false;
        double value = text.toDouble(&ok);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FixedDecimals_Formatter);
BENCHMARK(BM_FixedDecimals_QStringNumber);
BENCHMARK(BM_FixedDecimals_Snprintf);
BENCHMARK(BM_SignificantFigures_Formatter);
BENCHMARK(BM_SignificantFigures_QStringNumber);
BENCHMARK(BM_Scientific_Formatter);
BENCHMARK(BM_Scientific_QStringNumber);
BENCHMARK(BM_Scientific_Snprintf);
BENCHMARK(BM_Engineering_Formatter);
BENCHMARK(BM_RepeatedValue_Formatter);
BENCHMARK(BM_Construction);
BENCHMARK(BM_Parse_Formatter);
BENCHMARK(BM_Parse_QStringToDouble);

BENCHMARK_MAIN();
