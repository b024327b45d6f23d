// The statistics band's labels: rows for the shown statistics, sized to the widest label.
#include "tables/stats_header_table.h"

namespace {

const char* const StatsHeaderMissingLabel = "!STAT!";

} // namespace

ZDataStatsHeaderTable::StatisticsSettings::StatisticsSettings()
{
    for (int index = 0; index < Count; ++index) {
        names << QString();
        checkedStates.insert(index, false);
    }
}

void ZDataStatsHeaderTable::StatisticsSettings::SetStatistic(int index, const QString& name,
                                                             const QString& label, bool shown)
{
    if (index < 0 || index >= Count)
        return;
    names[index] = name;
    checkedStates.insert(index, shown);
    labels.insert(index, label);
}

QList<int> ZDataStatsHeaderTable::StatisticsSettings::ShownStatistics() const
{
    QList<int> shown;
    for (int index = 0; index < Count; ++index) {
        if (checkedStates.value(index, false))
            shown << index;
    }
    return shown;
}

QString ZDataStatsHeaderTable::StatisticsSettings::StatisticLabel(int index) const
{
    const QString label = labels.value(index);
    return label.isEmpty() ? QString::fromLatin1(StatsHeaderMissingLabel) : label;
}

ZDataStatsHeaderTable::ZDataStatsHeaderTable(QGraphicsItem* parent)
    : ZTableSection(parent, true, true)
{
    AppendColumns(1);
    SetStretchColumns(true);
}

ZDataStatsHeaderTable::~ZDataStatsHeaderTable() = default;

void ZDataStatsHeaderTable::SetStatisticsSettings(const StatisticsSettings& settings)
{
    m_settings = settings;
    if (RowCount() > 0)
        RemoveRows(0, RowCount());
    const int shown = m_settings.ShownStatistics().size();
    if (shown > 0)
        AppendRows(shown);
    SetColumnWidth(0, PreferredWidth(), false);
    update();
}

double ZDataStatsHeaderTable::PreferredWidth() const
{
    int row = -1;
    return MaxContentWidth(0, row) + 10.0;
}

QString ZDataStatsHeaderTable::CellText(int row, int) const
{
    const QList<int> shown = m_settings.ShownStatistics();
    if (row < 0 || row >= shown.size())
        return QString();
    return m_settings.StatisticLabel(shown.at(row));
}
