// The STAPL player's check before a run, over files whose cost lies in what the check does beyond
// reading them: scan ranges written as long sums, and a procedure whose USES names thousands of
// others. Each beside a reference of the same size that the check only reads: the sums printed,
// and the calls made to a procedure named in a USES of one.
#include "platform/stapl/stapl_player.h"

#include <QByteArray>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// A port the check never drives.
class IdlePort : public CJAM {
public:
    int JtagIo(int, int, int) override { return 0; }
    void JtagScan(int, const unsigned char*, const unsigned char*, unsigned char*) override {}
};

// 1,000 statements, each with two sums of `terms` terms over a variable the file stores into,
// as the ends of a scan's range or as the items of a PRINT.
QByteArray SumsFile(int terms, bool inScans)
{
    QByteArray sum = "I";
    for (int term = 0; term < terms; ++term)
        sum += " + 1";
    QByteArray file = "ACTION RUN = MAIN;\nPROCEDURE MAIN;\nBOOLEAN A[16];\nINTEGER I;\nLET I = 0;\n";
    for (int statement = 0; statement < 1000; ++statement)
        file += inScans ? "DRSCAN 1, A[" + sum + " .. " + sum + "];\n" : "PRINT " + sum + ", " + sum + ";\n";
    return file + "ENDPROC;\n";
}

// `procedures` empty procedures, and MAIN calling the last of them 100,000 times: named in a
// USES list of all of them, or of that one alone.
QByteArray UsesFile(int procedures, bool namesAll)
{
    QByteArray file = "ACTION RUN = MAIN;\n";
    for (int p = 0; p < procedures; ++p)
        file += "PROCEDURE P" + QByteArray::number(p) + ";\nENDPROC;\n";
    const QByteArray last = "P" + QByteArray::number(procedures - 1);
    file += "PROCEDURE MAIN USES ";
    if (namesAll) {
        for (int p = 0; p < procedures; ++p)
            file += (p ? ", P" : "P") + QByteArray::number(p);
    } else {
        file += last;
    }
    file += ";\n";
    for (int call = 0; call < 100000; ++call)
        file += "CALL " + last + ";\n";
    return file + "ENDPROC;\n";
}

void Check(benchmark::State& state, const QByteArray& file)
{
    IdlePort port;
    for (auto _ : state) {
        const int code = port.Check(file, {QStringLiteral("RUN")});
        if (code != 0)
            state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}

void BM_CheckSumsInScanRanges(benchmark::State& state)
{
    Check(state, SumsFile(int(state.range(0)), true));
}
BENCHMARK(BM_CheckSumsInScanRanges)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_CheckSumsPrintedReference(benchmark::State& state)
{
    Check(state, SumsFile(int(state.range(0)), false));
}
BENCHMARK(BM_CheckSumsPrintedReference)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_CheckLongUsesList(benchmark::State& state)
{
    Check(state, UsesFile(int(state.range(0)), true));
}
BENCHMARK(BM_CheckLongUsesList)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_CheckShortUsesListReference(benchmark::State& state)
{
    Check(state, UsesFile(int(state.range(0)), false));
}
BENCHMARK(BM_CheckShortUsesListReference)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
