// Unit names over the shipped catalogue, as axes and tables ask for them at every repaint,
// beside the same answers found by walking the catalogue document for each call.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/settings.h"
#include "foundation/unit_codes.h"

#include <QCoreApplication>
#include <QDomElement>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

struct ShippedCatalogue {
    ShippedCatalogue()
    {
        SetCommonResourcePath(QStringLiteral(LUMETRA_COMMON_RESOURCE_DIR));
        strings.SetCatalog(&catalog);
        catalog.Load();
        strings.Reload(QStringLiteral("enu"));

        // Every unit of the catalogue and a few codes it lacks, as a display would ask.
        const QDomElement units =
            catalog.Document().documentElement().firstChildElement(QStringLiteral("Units"));
        for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup"));
             !group.isNull(); group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
            for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
                 unit = unit.nextSiblingElement(QStringLiteral("Unit")))
                codes.push_back(group.attribute(QStringLiteral("ID")).toInt() * 256 +
                                unit.attribute(QStringLiteral("ID")).toInt());
        }
        codes.insert(codes.end(), {0x0309, 0x7F01, 0x2E20});
    }

    ZDatasheetStrings strings;
    ZDatasheetCatalog catalog{&strings};
    std::vector<int> codes;
};

ShippedCatalogue& Shipped()
{
    static ShippedCatalogue shipped;
    return shipped;
}

// The reference: the unit's tag found by walking the document, then its text.
QString UnitNameByWalking(const ShippedCatalogue& shipped, int code)
{
    if (code == 0 || code == -1 || IsUserDefinedUnit(code))
        return QString();
    const QString groupId = QString::number(code >> 8);
    const QString unitId = QString::number(code & 0xFF);
    QString tag;
    const QDomElement units =
        shipped.catalog.Document().documentElement().firstChildElement(QStringLiteral("Units"));
    for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup"));
         !group.isNull() && tag.isEmpty();
         group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
        if (group.attribute(QStringLiteral("ID")) != groupId)
            continue;
        for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
             unit = unit.nextSiblingElement(QStringLiteral("Unit"))) {
            if (unit.attribute(QStringLiteral("ID")) == unitId) {
                tag = unit.attribute(QStringLiteral("Tag"));
                break;
            }
        }
    }
    const QString text = shipped.strings.UnitStrings().value(tag);
    if (!text.isEmpty())
        return text;
    return tag.isEmpty() ? QStringLiteral("?unit%1:%2?").arg(code >> 8).arg(code & 0xFF)
                         : QLatin1Char('?') + tag + QLatin1Char('?');
}

void BM_UnitName(benchmark::State& state)
{
    ShippedCatalogue& shipped = Shipped();
    for (auto _ : state) {
        for (int code : shipped.codes)
            benchmark::DoNotOptimize(shipped.strings.UnitName(code));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(shipped.codes.size()));
}
BENCHMARK(BM_UnitName);

void BM_UnitNameByWalkingTheDocument(benchmark::State& state)
{
    const ShippedCatalogue& shipped = Shipped();
    for (auto _ : state) {
        for (int code : shipped.codes)
            benchmark::DoNotOptimize(UnitNameByWalking(shipped, code));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(shipped.codes.size()));
}
BENCHMARK(BM_UnitNameByWalkingTheDocument);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Both ways must give the same names before their speed means anything.
    const ShippedCatalogue& shipped = Shipped();
    for (int code : shipped.codes) {
        if (shipped.strings.UnitName(code) != UnitNameByWalking(shipped, code)) {
            std::fprintf(stderr, "Unit %d: the two ways disagree\n", code);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
