// The fixed texts of a render set's undo commands and macros; "%1", "%2" and "%L2" are filled
// in by the commands.
#pragma once

#include <QString>

class ZRenderSetUITextProvider {
public:
    virtual ~ZRenderSetUITextProvider() = default;
    virtual QString TextUnknownDependentAxis() const
    {
        return QStringLiteral("ZRS Unknown Dependent Axis");
    }
    virtual QString TextUnknownIndependentAxis() const
    {
        return QStringLiteral("ZRS Unknown Independent Axis");
    }
    virtual QString TextDependentAxisNotAvailable() const
    {
        return QStringLiteral("ZRS Error: Dependent Axis Not Available");
    }
    virtual QString TextIndependentAxisNotAvailable() const
    {
        return QStringLiteral("ZRS Error: Independent Axis Not Available");
    }
    virtual QString TextPlotAreaNotAvailable() const
    {
        return QStringLiteral("ZRS Error: Plot Area Not Available");
    }
    virtual QString TextAdjustScalesToFitData() const
    {
        return QStringLiteral("ZRS UICommandToAdjustScalesToFitData");
    }
    virtual QString TextUnknownDataSource() const
    {
        return QStringLiteral("ZRS Unknown Data Source");
    }
    virtual QString TextRenderSetCreation() const
    {
        return QStringLiteral("ZRS Render Set Creation");
    }
    virtual QString TextRenderSetDeletion() const
    {
        return QStringLiteral("ZRS Render Set Deletion");
    }
    virtual QString TextChangeDependentAxis() const
    {
        return QStringLiteral("ZRS Change Dependent Axis from '%1' to '%2'");
    }
    virtual QString TextChangeDependentQuickCalc() const
    {
        return QStringLiteral("ZRS Change Dependent QuickCalc from '%1' to '%2'");
    }
    virtual QString TextAddQuickCalc() const
    {
        return QStringLiteral("ZRS Add '%1' QuickCalc:'%2'");
    }
    virtual QString TextRemoveQuickCalc() const
    {
        return QStringLiteral("ZRS Remove '%1' QuickCalc:'%2'");
    }
    virtual QString TextChangeDependentAxisShowing() const
    {
        return QStringLiteral(
            "ZRS Change Dependent Axis from '%1' (Showing %L2 Data Sets) to '%3'");
    }
    virtual QString TextChangeIndependentAxis() const
    {
        return QStringLiteral("ZRS Change Independent Axis from '%1' to '%2'");
    }
    virtual QString TextChangeIndependentAxisShowing() const
    {
        return QStringLiteral(
            "ZRS Change Independent Axis from '%1' (Showing %L2 Data Sets) to '%3'");
    }
    virtual QString TextGraphModeDoNotAdd() const
    {
        return QStringLiteral("ZRS Change Graph Mode: DoNotAddNewDataSetsAutomatically");
    }
    virtual QString TextGraphModeLatestOnly() const
    {
        return QStringLiteral("ZRS Change Graph Mode: Show Latest Data Set Only");
    }
    virtual QString TextGraphModeShowAll() const
    {
        return QStringLiteral("ZRS Change Graph Mode: Show ALL Data Sets");
    }
    virtual QString TextAddingDataSetOnly() const
    {
        return QStringLiteral("ZRS Render Set Adding %1, Data Set %2 ONLY");
    }
    virtual QString TextAddingDataSets() const
    {
        return QStringLiteral("ZRS Render Set Adding Data For %1, %L2 Data Sets");
    }
    virtual QString TextAdding() const { return QStringLiteral("ZRS Render Set Adding %1"); }
    virtual QString TextRemovingDataSetOnly() const
    {
        return QStringLiteral("ZRS Render Set Removing %1, Data Set %2 ONLY");
    }
    virtual QString TextRemovingDataSets() const
    {
        return QStringLiteral("ZRS Render Set Removing Data For %1, %L2 Data Sets");
    }
    virtual QString TextRemoving() const { return QStringLiteral("ZRS Render Set Removing %1"); }
    virtual QString TextChangeDependentUnit() const
    {
        return QStringLiteral(
            "ZRS Change Dependent Axis Unit of Measure for '%1' from '%2' to '%3'");
    }
    virtual QString TextUnknownDataSource2() const
    {
        return QStringLiteral("ZRS Unknown Data Source");
    }
    virtual QString TextEmpty() const { return QString(); }
};
