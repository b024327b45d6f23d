// The data grid and the experiment: following live rows on a timer, manual entry (the target's
// cell, Alt+P, Return keeping the sample), playback, and user-entered columns switching between
// numbers and texts.
#include "tables/data_content_table.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/sampling_target.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/data_source_types.h"
#include "foundation/data_value.h"
#include "foundation/state_transition_table.h"
#include "foundation/text_value.h"
#include "tables/data_grid_experiment.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace {

constexpr int LiveTimerPeriodMs = 100;

} // namespace

void ZDataContentTable::SubscribeExperiment()
{
    m_experiment->StateChanged.AddDelegate(this, &ZDataContentTable::OnExperimentControlChanged);
    m_experiment->ActiveManualTargetsChanged.AddDelegate(
        this, &ZDataContentTable::OnActiveManualTargetsChanged);
    m_experiment->PlaybackChanged.AddDelegate(this, &ZDataContentTable::OnPlayback);
}

void ZDataContentTable::UnsubscribeExperiment()
{
    m_experiment->StateChanged.RemoveDelegate(this, &ZDataContentTable::OnExperimentControlChanged);
    m_experiment->ActiveManualTargetsChanged.RemoveDelegate(
        this, &ZDataContentTable::OnActiveManualTargetsChanged);
    m_experiment->PlaybackChanged.RemoveDelegate(this, &ZDataContentTable::OnPlayback);
}

void ZDataContentTable::UnsubscribeDataType(ZData::IDataSource* source)
{
    if (!source || source->GetSourceType() != DataSourceType::UserEnteredData)
        return;
    if (auto* measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(source))
        measurement->UserDataTypeChanged.RemoveDelegate(
            this, &ZDataContentTable::OnUserEnteredDataTypeChanged);
}

bool ZDataContentTable::IsBundleLive() const
{
    return m_bundle && m_bundle->IsAnyInputLive();
}

bool ZDataContentTable::FirstManualTarget(ZData::SamplingTarget& target) const
{
    const QVector<ZData::SamplingTarget> targets = m_experiment->GetActiveManualTargets();
    if (targets.isEmpty())
        return false;
    target = targets.front();
    return true;
}

// Manual entry -------------------------------------------------------------------------------

bool ZDataContentTable::IsManualEntryColumn(int column) const
{
    ZData::SamplingTarget target;
    if (!m_followingManualEntry || !FirstManualTarget(target))
        return false;
    const int input = InputOf(column);
    return input >= 0 && IsBundleLive() && m_bundle->IsInputManualTarget(input, target.token);
}

bool ZDataContentTable::IsFollowingManualEntry() const
{
    for (int column = 0; column < ColumnCount(); ++column) {
        if (IsManualEntryColumn(column))
            return true;
    }
    return false;
}

// Painting asks this for every cell, so the live test is left to whoever switched following on,
// and the target is the one read once for the painted cells.
bool ZDataContentTable::IsManualEntryCell(int row, int column) const
{
    if (!m_followingManualEntry)
        return false;
    ZData::SamplingTarget read;
    const ZData::SamplingTarget* target = &read;
    if (m_paintingCells) {
        if (!m_paintTargetValid)
            return false;
        target = &m_paintTarget;
    } else if (!FirstManualTarget(read)) {
        return false;
    }
    if (row != target->index)
        return false;
    const int input = InputOf(column);
    return input >= 0 && m_bundle->IsInputManualTarget(input, target->token);
}

void ZDataContentTable::PaintCells(QPainter* painter)
{
    m_paintTargetValid = m_followingManualEntry && FirstManualTarget(m_paintTarget);
    m_paintingCells = true;
    ZTableSection::PaintCells(painter);
    m_paintingCells = false;
}

void ZDataContentTable::StartFollowingManualEntry()
{
    m_followingManualEntry = true;
    ZData::SamplingTarget target;
    if (IsFollowingManualEntry() && FirstManualTarget(target)) {
        const int column = CurrentCell().column;
        SelectCell(target.index, column, false);
        UpdateScrollBar();
        EnsureCellVisible(target.index, column);
    }
    update();
}

void ZDataContentTable::StopFollowingManualEntry()
{
    m_followingManualEntry = false;
    m_followingNewestRow = true;
    update();
}

bool ZDataContentTable::IsPreviewCellColumn(int column) const
{
    const int input = InputOf(column);
    return input >= 0 && IsBundleLive() &&
           m_experiment->GetState() == ExperimentState::WaitingForStartCondition &&
           m_bundle->InputHasPreview(input);
}

ZData::IUserEnteredDataMeasurement* ZDataContentTable::InputUserEnteredMeasurement(int column) const
{
    const int input = InputOf(column);
    if (input < 0 || m_bundle->GetInputSourceType(input) != DataSourceType::UserEnteredData)
        return nullptr;
    return dynamic_cast<ZData::IUserEnteredDataMeasurement*>(m_bundle->GetInputSource(input));
}

int ZDataContentTable::ColumnOfDataSource(const QUuid& id) const
{
    for (int column = 0; column < ColumnCount(); ++column) {
        const int input = InputOf(column);
        if (input < 0)
            continue;
        const ZData::IDataSource* source = m_bundle->GetInputSource(input);
        if (source && source->GetEUID() == id)
            return column;
    }
    return -1;
}

QUuid ZDataContentTable::FirstHighlightId(int column) const
{
    const int input = InputOf(column);
    if (input < 0)
        return QUuid();
    std::vector<ZSelection> selections;
    m_bundle->GetSelections(selections, input);
    return selections.empty() ? QUuid() : selections.front().Id;
}

// Live mode ----------------------------------------------------------------------------------

void ZDataContentTable::UpdateLiveMode()
{
    const bool timerRan = m_liveTimer != 0;
    if (timerRan)
        StopLiveTimer();
    const int state = m_experiment->GetState();
    const bool live = IsBundleLive();

    if (live && state == ExperimentState::Recording &&
        m_experiment->GetActiveRecordingMode() == ExperimentControls::RecordingMode::Manual)
        StartFollowingManualEntry();
    else if (m_followingManualEntry)
        StopFollowingManualEntry();

    if (live && state >= ExperimentState::WaitingForStartCondition &&
        state <= ExperimentState::Monitoring) {
        m_liveTimer = startTimer(LiveTimerPeriodMs, Qt::CoarseTimer);
        m_followingNewestRow = true;
        CollectLiveColumns();
        if (!m_liveColumns.isEmpty())
            EnsureCellVisible(0, 0);
    }
    // Offsets were left alone while values streamed in; the final values set them once.
    if (timerRan && state == ExperimentState::Idle) {
        for (int column = 0; column < ColumnCount(); ++column) {
            if (ColumnFormat(column).decimalAlignment)
                UpdateDecimalOffset(column);
        }
    }
    UpdateScrollBar();
}

void ZDataContentTable::CollectLiveColumns()
{
    m_liveColumns.clear();
    for (int column = 0; column < ColumnCount(); ++column) {
        const int input = InputOf(column);
        if (input < 0 || !m_bundle->IsInputTracking(input))
            continue;
        if (m_bundle->IsInputLive(input) || m_bundle->IsInputReplaying(input))
            m_liveColumns << column;
    }
}

int ZDataContentTable::FollowRow() const
{
    if (m_liveColumns.isEmpty())
        return -1;
    int row = 0;
    for (const int column : m_liveColumns) {
        const int input = InputOf(column);
        if (input < 0)
            continue;
        row = std::max(row, std::max(m_bundle->GetInputPointCount(input) - 1, 0));
        ZData::SamplingTarget target;
        if (IsManualEntryColumn(column) && FirstManualTarget(target))
            row = target.index;
    }
    return row;
}

void ZDataContentTable::timerEvent(QTimerEvent* event)
{
    if (m_liveTimer == 0 || event->timerId() != m_liveTimer) {
        ZTableSection::timerEvent(event);
        return;
    }
    UpdateScrollBar();
    const int row = FollowRow();
    if (m_followingNewestRow && row != -1)
        EnsureCellVisible(row, 0);
    update();
}

void ZDataContentTable::StopLiveTimer()
{
    const int row = FollowRow();
    if (m_followingNewestRow && row != -1)
        EnsureCellVisible(row, 0);
    if (m_liveTimer != 0)
        killTimer(m_liveTimer);
    m_liveTimer = 0;
}

// Experiment and measurement events ----------------------------------------------------------

void ZDataContentTable::OnExperimentControlChanged(
    ExperimentControls::IExperimentControl&, const ExperimentControls::ZExperimentControlEventArgs&)
{
    UpdateLiveMode();
}

void ZDataContentTable::OnActiveManualTargetsChanged(
    ExperimentControls::IExperimentControl&,
    const ExperimentControls::ZActiveManualTargetsEventArgs& args)
{
    const int row = args.newTargets.isEmpty() ? -1 : args.newTargets.front().index;
    const Cell current = CurrentCell();
    if (IsFollowingManualEntry()) {
        UpdateScrollBar();
        EnsureCellVisible(row, current.column);
        m_followingNewestRow = true;
    }
    if (IsManualEntryColumn(current.column) && row != current.row)
        SelectCell(row, current.column, false);
    update();
}

void ZDataContentTable::OnPlayback(ExperimentControls::IExperimentControl&,
                                   const ExperimentControls::PlaybackEventArgs& args)
{
    if (IsBundleLive())
        m_followingNewestRow = args.kind == 0 || args.kind == 2;
}

void ZDataContentTable::OnUserEnteredDataTypeChanged(
    ZData::IUserEnteredDataMeasurement* measurement, ZData::ZUserEnteredDataTypeChangedEventArgs&)
{
    if (!measurement)
        return;
    const int column = ColumnOfDataSource(measurement->GetEUID());
    if (column < 0)
        return;
    CellDisplayFormat format = ColumnFormat(column);
    const bool wrapped = format.wordWrap;
    FormatForValues(format, measurement->GetDataType());
    SetColumnFormat(column, format);
    if (format.decimalAlignment)
        UpdateDecimalOffset(column);
    if (wrapped && !format.wordWrap)
        FitRowHeightsToContent();
    UpdateAutoRowHeights();
}

// Keys ---------------------------------------------------------------------------------------

void ZDataContentTable::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_P && (event->modifiers() & Qt::AltModifier)) {
        if (m_followingManualEntry)
            StopFollowingManualEntry();
        else
            StartFollowingManualEntry();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && IsFollowingManualEntry()) {
        // The sample is kept where the experiment control records it; the grid follows the
        // moved target when the control announces it.
        m_experiment->KeepManualTargets();
        event->accept();
        return;
    }
    ZTableSection::keyPressEvent(event);
    if (event->key() == Qt::Key_End && !m_followingManualEntry)
        m_followingNewestRow = true;
}

// Painting the live cells --------------------------------------------------------------------

namespace {

// The pen of the input's data set colour, when the input has a data set.
void SetDataSetPen(QPainter* painter, const ZData::IDataBundlenD& bundle, int input)
{
    if (const ZData::IDataInfo* set = bundle.GetInputDataSet(input))
        painter->setPen(QColor(set->GetColor()));
}

} // namespace

bool ZDataContentTable::PaintLiveCell(QPainter* painter, int row, int column, const QRectF& inner)
{
    const int input = InputOf(column);
    if (IsManualEntryCell(row, column)) {
        painter->save();
        const QRectF outer = inner.adjusted(-3, -3, 3, 3);
        painter->setClipRect(inner.adjusted(-5, -5, 5, 5), Qt::IntersectClip);
        ZTextValue current;
        m_bundle->GetCurrentValueText(input, current);
        ZTextValue value;
        const int code = m_bundle->GetInputValueText(input, row, value);
        if (code == 0 && !value.text.isEmpty() && !(value.header & ZDataValue::PreviewFlag)) {
            painter->drawText(outer.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                              value.text);
            SetDataSetPen(painter, *m_bundle, input);
            painter->drawText(outer, Qt::AlignRight | Qt::AlignBottom, current.text);
        } else {
            SetDataSetPen(painter, *m_bundle, input);
            painter->drawText(outer, Qt::AlignCenter, current.text);
        }
        QPen frame(Qt::darkGray, 1, Qt::DashLine);
        frame.setCosmetic(true);
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(outer);
        painter->restore();
        return true;
    }
    if (!IsPreviewCellColumn(column))
        return false;
    // Before the start condition only the top visible row shows what would be recorded.
    if (row != FirstVisibleRow(false))
        return true;
    ZTextValue current;
    if (m_bundle->GetCurrentValueText(input, current) == 0 && !current.text.isEmpty() &&
        (current.header & ZDataValue::PreviewFlag)) {
        painter->save();
        SetDataSetPen(painter, *m_bundle, input);
        painter->drawText(inner, Qt::AlignCenter, current.text);
        painter->restore();
    }
    return true;
}
