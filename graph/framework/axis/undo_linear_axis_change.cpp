// The axis-change undo command.
#include "graph/framework/axis/undo_linear_axis_change.h"

#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/axis_plot_area.h"

UndoLinearAxisChange::UndoLinearAxisChange(ZLinearAxis* axis, bool isTranslation, bool mergeable)
    : m_axis(axis), m_isTranslation(isTranslation), m_mergeable(mergeable)
{
    if (!axis)
        return;
    setText(isTranslation ? axis->TranslateText() : axis->ScaleText());
    IAxisPlotArea* plotArea = axis->GetPlotArea();
    m_savedScalesLocked = plotArea && plotArea->GetScalesLockedForMultiAxis();
    m_before = axis->ScaleState();
    m_after = m_before;
}

ZLinearAxis* UndoLinearAxisChange::GetAxis() const
{
    return m_axis;
}

void UndoLinearAxisChange::redo()
{
    if (!m_axis)
        return;
    // The first redo runs when the command is pushed: the change is already on the axis.
    if (m_undone) {
        m_axis->SetScaleState(m_after);
        m_axis->setFocus(Qt::OtherFocusReason);
    }
    IAxisPlotArea* plotArea = m_axis->GetPlotArea();
    if (plotArea && !m_isTranslation && plotArea->HasScalingLockedDependentAxis() &&
        m_savedScalesLocked)
        plotArea->SetScalesLockedForMultiAxis(false);
}

void UndoLinearAxisChange::undo()
{
    if (m_axis) {
        m_axis->SetScaleState(m_before);
        m_axis->setFocus(Qt::OtherFocusReason);
        IAxisPlotArea* plotArea = m_axis->GetPlotArea();
        if (plotArea && !m_isTranslation)
            plotArea->SetScalesLockedForMultiAxis(m_savedScalesLocked);
    }
    m_undone = true;
}

bool UndoLinearAxisChange::mergeWith(const QUndoCommand* other)
{
    const auto* change = dynamic_cast<const UndoLinearAxisChange*>(other);
    if (!change || !m_mergeable || change->m_axis != m_axis ||
        change->m_isTranslation != m_isTranslation)
        return false;
    m_after = change->m_after;
    return true;
}

bool UndoLinearAxisChange::RangeEqualsBefore() const
{
    return m_axis->GetMinimum() == m_before.MinimumUnitValue &&
           m_axis->GetMaximum() == m_before.MaximumUnitValue;
}

bool UndoLinearAxisChange::CaptureOldState()
{
    if (!m_axis)
        return true;
    if (RangeEqualsBefore())
        return false;
    m_before = m_axis->ScaleState();
    return true;
}

bool UndoLinearAxisChange::CaptureNewState()
{
    if (!m_axis)
        return true;
    if (RangeEqualsBefore())
        return false;
    m_after = m_axis->ScaleState();
    return true;
}

void UndoLinearAxisChange::ZoomAxisAt(double factor, int pixel, bool notify)
{
    if (m_axis)
        m_axis->ZoomAbout(factor, m_axis->PixelToValue(double(pixel)), notify);
}

void UndoLinearAxisChange::NotifyAxisScaleChanged()
{
    if (m_axis)
        m_axis->NotifyCustomers(0, true);
}
