// The label column of a data table's statistics band: one row per statistic that is switched
// on, each showing that statistic's label.
#pragma once

#include "foundation/xml_helpers.h"
#include "tables/table_section.h"

#include <QMap>

class ZDataStatsHeaderTable : public ZTableSection {
public:
    // Five statistics, indexes 0 to 4: a check list of their names and shown flags, with labels.
    class StatisticsSettings : public ZCheckList {
    public:
        static constexpr int Count = 5;
        StatisticsSettings();

        void SetStatistic(int index, const QString& name, const QString& label, bool shown);
        QList<int> ShownStatistics() const;
        // "!STAT!" for a statistic without a label.
        QString StatisticLabel(int index) const;

        QMap<int, QString> labels;
    };

    explicit ZDataStatsHeaderTable(QGraphicsItem* parent);
    ~ZDataStatsHeaderTable() override;

    void SetStatisticsSettings(const StatisticsSettings& settings);
    const StatisticsSettings& Settings() const { return m_settings; }
    // The widest label in the section font, plus 10.
    double PreferredWidth() const;
    QString CellText(int row, int column) const override;

private:
    StatisticsSettings m_settings;
};
