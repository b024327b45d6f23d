// Unit names asked for from two threads at once, as axes and tables on different threads do:
// neither the remembered answers nor the catalogue's lookup index may be written while the
// other thread reads them. Runs under the thread sanitizer too (scripts/tsan-stress.sh).
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "tests/datasheets/catalog_fixture.h"

#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using TestSupport::CatalogFixture;

namespace {

constexpr int kUnitCount = 64;

// Each thread asks for every name of group 1 and the unit just past it, one from each end, both
// starting together.
void AskFromTwoThreads(ZDatasheetStrings& strings, QStringList names[2])
{
    std::atomic<int> ready{0};
    const auto ask = [&](int side) {
        ready.fetch_add(1);
        while (ready.load() < 2)
            QThread::yieldCurrentThread();
        for (int k = 0; k <= kUnitCount; ++k) {
            const int unit = side == 0 ? k : kUnitCount - k;
            names[side].append(strings.UnitName(0x100 + unit));
        }
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    std::reverse(names[1].begin(), names[1].end());
}

TEST(DatasheetStressTest, TwoThreadsAskForUnitNamesAtOnce)
{
    QByteArray units;
    QByteArray texts = "[UnitStrings]\n";
    for (int k = 0; k < kUnitCount; ++k) {
        units += QStringLiteral("<Unit ID=\"%1\" Tag=\"u%1\" Scale=\"1\"/>").arg(k).toUtf8();
        texts += QStringLiteral("u%1=Unit %1\n").arg(k).toUtf8();
    }
    CatalogFixture fixture;
    fixture.WriteStrings(QStringLiteral("enu"), texts);
    fixture.WriteCatalog(
        CatalogFixture::Document("<Units><UnitGroup ID=\"1\">" + units + "</UnitGroup></Units>"));
    fixture.catalog.Load();

    QStringList names[2];
    AskFromTwoThreads(fixture.strings, names);
    ASSERT_EQ(names[0].size(), kUnitCount + 1);
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(names[0].first(), QStringLiteral("Unit 0"));
    EXPECT_EQ(names[0].at(kUnitCount - 1), QStringLiteral("Unit 63"));
    EXPECT_EQ(names[0].last(), QStringLiteral("?unit1:64?"));
}

TEST(DatasheetStressTest, TwoThreadsAskForUnitNamesOfACatalogueWithoutADocument)
{
    CatalogFixture fixture;
    fixture.catalog.Load();
    ASSERT_FALSE(fixture.catalog.HasDocument());

    QStringList names[2];
    AskFromTwoThreads(fixture.strings, names);
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(names[0].first(), QStringLiteral("?unit1:0?"));
}

} // namespace
