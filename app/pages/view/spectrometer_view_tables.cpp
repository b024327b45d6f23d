// The page view and its concentration tables: the row widgets' state and what the view does when a
// table's cells, rows, size or scrolling change.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "experiment/control/experiment_control.h"

#include <QScrollBar>

#include <algorithm>

SpectrometerTable* SpectrometerView::TableOf(ISpectrometerTable* table) const
{
    if (table && table == m_knownTable)
        return m_knownTable;
    if (table && table == m_unknownTable)
        return m_unknownTable;
    return nullptr;
}

bool SpectrometerView::KeepWidgetState(bool& free, int& row)
{
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    if (!keep)
        return false;
    row = keep->Row();
    SpectrometerTable* table = TableOf(keep->Table());
    free = !(table && table->HasValue(row, 1));
    return true;
}

bool SpectrometerView::MonitoredRun(bool& standards, int& run)
{
    if (!m_knownTable && !m_unknownTable)
        return false;
    run = int(m_analysisRun);
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    standards = !(keep && keep->Table() && keep->Table() == m_unknownTable);
    return true;
}

void SpectrometerView::OnCellEdited(ISpectrometerTable* table, int row, int column, const QRectF&,
                                    bool byMouse)
{
    QRectF band;
    if (!m_rowWidgets || !table || !table->GetRowRect(row, band))
        return;
    m_rowWidgets->OnCurrentCellChanged(table, row, column, band, byMouse, m_recording);
}

void SpectrometerView::OnCellValueChanged(ISpectrometerTable* table, int, int, const QRectF&)
{
    if (table && table == m_unknownTable) {
        bool free = false;
        int row = -1;
        // The unknown samples' points follow the table's values.
        if (!m_rowWidgets || KeepWidgetState(free, row))
            RedrawUnknownPoints();
        if (m_rowWidgets)
            m_rowWidgets->PositionAddUnknownWidget(table);
        RefreshUnknownColumn();
    } else if (table && table == m_knownTable) {
        RefreshFitState();
        RefreshUnknownColumn();
    }
}

void SpectrometerView::OnRowsAdded(ISpectrometerTable* table, int rowCount)
{
    RelayoutAt(PreferredSceneSize(), false);
    if (m_rowWidgets) {
        if (SpectrometerTableAddUnknown* add = m_rowWidgets->AddWidget())
            add->SetHidden(true);
        if (table && table == m_unknownTable) {
            if (rowCount <= 1)
                if (SpectrometerTableRemoveUnknown* remove = m_rowWidgets->RemoveWidget())
                    remove->SetHidden(true);
            m_rowWidgets->SetUnknownRowCount(rowCount);
        }
    }
    IPageController* controller = PageServices::Controller();
    if (table && table == m_unknownTable && controller) {
        const ZDataToken unknown = m_unknownTable->GetAxisToken(false);
        if (!unknown.DataSetID().isNull())
            controller->EnsureUnknownConcentrationRows(unknown.DataSetID(), rowCount);
    }
}

void SpectrometerView::OnRowsRemoved(ISpectrometerTable* table, int rowCount)
{
    RelayoutAt(PreferredSceneSize(), false);
    if (m_rowWidgets && table && table == m_unknownTable) {
        if (rowCount <= 1)
            if (SpectrometerTableRemoveUnknown* remove = m_rowWidgets->RemoveWidget())
                remove->SetHidden(true);
        m_rowWidgets->SetUnknownRowCount(rowCount);
    }
    if (table && table == m_unknownTable)
        RedrawUnknownPoints();
}

void SpectrometerView::OnTableReleased(ISpectrometerTable* table)
{
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    if (keep && keep->Table() == table)
        keep->SetHidden(true);
}

void SpectrometerView::OnTableResized(ISpectrometerTable* table, int argument)
{
    if (!table)
        return;
    // Captions that need other widths move the graph's edge as well as the tables.
    if (argument == CaptionWidths) {
        if (m_fittingTableHeaders || (table != m_knownTable && table != m_unknownTable))
            return;
        // The live-scan inset keeps its place over the data, in proportion, while the graph
        // gives width to the tables or takes it back. A place the document gave or the user
        // dragged it to is kept by the layout itself; moving it here as well would shift that
        // place at every change of the captions.
        const QRectF before = m_insetGraph ? InsetFrame() : QRectF();
        const QRectF inset = m_insetGraph ? m_insetGraph->geometry() : QRectF();
        Relayout(PreferredSceneSize());
        const QRectF after = InsetFrame();
        if (m_insetGraph && !m_insetPlaceKnown && m_insetGraph->parentItem() && !before.isEmpty() &&
            !after.isEmpty() && after.size() != before.size()) {
            const double x = inset.x() * after.width() / before.width();
            const double y = inset.y() * after.height() / before.height();
            m_insetGraph->setPos(
                std::clamp(x, 0.0, std::max(0.0, after.width() - inset.width())),
                std::clamp(y, 0.0, std::max(0.0, after.height() - inset.height())));
        }
        return;
    }
    if (table != m_unknownTable)
        return;
    LayoutTables(PreferredSceneSize());
    if (m_rowWidgets)
        m_rowWidgets->PositionRowWidgets(false);
}

void SpectrometerView::OnTableScrolled(ISpectrometerTable*)
{
    if (m_rowWidgets)
        m_rowWidgets->PositionRowWidgets(false);
}

void SpectrometerView::OnCellUnfocused(ISpectrometerTable*)
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void SpectrometerView::OnKeepRequested(ISpectrometerTable* table, int, int)
{
    if (SpectrometerTable* kept = TableOf(table))
        StepToNextKeepRow(*kept);
    if (table && table == m_unknownTable && m_mainGraph) {
        if (m_rowWidgets)
            m_rowWidgets->PositionAddUnknownWidget(table);
        RefreshUnknownColumn();
        RedrawUnknownPoints();
    } else if (table && table == m_knownTable) {
        RefreshFitState();
        RefreshUnknownColumn();
    }
}

void SpectrometerView::PlaceKeepAtFirstFreeStandard(bool onlyWhenElsewhere)
{
    SpectrometerContentTable* content = m_knownTable ? m_knownTable->Content() : nullptr;
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    int rows = 0;
    if (!content || !keep || !m_knownTable->GetRowCount(rows))
        return;
    const auto free = [&](int row) {
        return row >= 0 && row < rows && m_knownTable->HasValue(row, 0) &&
               !m_knownTable->HasValue(row, 1);
    };
    if (onlyWhenElsewhere && keep->Table() == m_knownTable && keep->Column() == 1 &&
        free(keep->Row()))
        return;
    int row = 0;
    while (row < rows && !free(row))
        ++row;
    QRectF band;
    if (row >= rows || !m_knownTable->GetRowRect(row, band))
        return;
    content->SelectCell(row, 1, false);
    content->EnsureCellVisible(row, 1);
    // As if the cell were chosen: the button belongs to the standards' table from now on.
    m_rowWidgets->OnCurrentCellChanged(m_knownTable, row, 1, band, true, m_recording);
}

// A keep moves experiment control's target on to the next row; the current cell, and with it the
// keep button and the cell's frame, goes there too, so that the button stands where its next
// reading goes.
void SpectrometerView::StepToNextKeepRow(SpectrometerTable& table)
{
    using ExperimentControls::ZExperimentControl;
    SpectrometerContentTable* content = table.Content();
    if (!content || !ZExperimentControl::HasInstance())
        return;
    const QVector<ZData::SamplingTarget> targets =
        ZExperimentControl::Instance().GetActiveManualTargets();
    int rows = 0;
    const int row = targets.isEmpty() ? -1 : targets.front().index;
    if (row < 0 || !table.GetRowCount(rows) || row >= rows || row == content->CurrentCell().row)
        return;
    content->SelectCell(row, 1, false);
    content->EnsureCellVisible(row, 1);
}
