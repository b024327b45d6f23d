// The statistics labels: one row per shown statistic in index order, "!STAT!" for a statistic
// without a label, and a preferred width of the widest label plus 10.
#include "tables/stats_header_table.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

TEST(StatsHeaderTableTest, RowsFollowTheShownStatisticsInIndexOrder)
{
    struct Case {
        const char* what;
        QList<int> shown;
        QStringList labels;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one and three", {3, 1}, {"Label 1", "Label 3"}},
        {"all", {0, 1, 2, 3, 4}, {"Label 0", "Label 1", "Label 2", "Label 3", "Label 4"}},
    };
    for (const Case& c : cases) {
        ZDataStatsHeaderTable header(nullptr);
        ZDataStatsHeaderTable::StatisticsSettings settings;
        for (int index = 0; index < 5; ++index)
            settings.SetStatistic(index, QStringLiteral("Name %1").arg(index),
                                  QStringLiteral("Label %1").arg(index), c.shown.contains(index));
        header.SetStatisticsSettings(settings);
        ASSERT_EQ(header.RowCount(), c.labels.size()) << c.what;
        QStringList texts;
        for (int row = 0; row < header.RowCount(); ++row)
            texts << header.CellText(row, 0);
        EXPECT_EQ(texts, c.labels) << c.what;
        EXPECT_EQ(header.CellText(header.RowCount(), 0), QString()) << c.what;
        EXPECT_EQ(header.ColumnCount(), 1) << c.what;
    }
}

TEST(StatsHeaderTableTest, AShownStatisticWithoutALabelShowsTheMarkerAndWidthsFitTheLabels)
{
    ZDataStatsHeaderTable header(nullptr);
    EXPECT_DOUBLE_EQ(header.PreferredWidth(), 10.0);

    ZDataStatsHeaderTable::StatisticsSettings settings;
    settings.SetStatistic(1, QStringLiteral("Mean"), QString(), true);
    settings.SetStatistic(4, QStringLiteral("Deviation"), QStringLiteral("Standard deviation"), true);
    EXPECT_EQ(settings.ShownStatistics(), QList<int>({1, 4}));
    header.SetStatisticsSettings(settings);
    EXPECT_EQ(header.CellText(0, 0), QStringLiteral("!STAT!"));
    EXPECT_EQ(header.CellText(1, 0), QStringLiteral("Standard deviation"));

    const QFontMetricsF metrics(header.TableFont());
    int row = -1;
    const double widest = header.MaxContentWidth(0, row);
    EXPECT_EQ(row, 1);
    EXPECT_GE(widest, metrics.horizontalAdvance(QStringLiteral("Standard deviation")) - 1);
    EXPECT_DOUBLE_EQ(header.PreferredWidth(), widest + 10.0);
    EXPECT_DOUBLE_EQ(header.ColumnWidth(0), widest + 10.0);

    // Back to nothing shown: no rows, and the width of an empty section.
    header.SetStatisticsSettings(ZDataStatsHeaderTable::StatisticsSettings());
    EXPECT_EQ(header.RowCount(), 0);
    EXPECT_DOUBLE_EQ(header.PreferredWidth(), 10.0);
}
