// How the plot area's axes behave together: the behaviour switches for the independent axis, the
// dependent axes or both, keeping several dependent axes on one scale or one origin, the plot
// area's answers as their customer, and fitting the axes to the data.
#include "graph/framework/plotarea/plot_area.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/axis/undo_linear_axis_change.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/plotarea/plot_area_scaling.h"
#include "graph/framework/render/render_set.h"

#include <QDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const char* const InvalidChoiceMessage = "AffectedAxisChoice is not valid for this request";

} // namespace

// Stretches a range that lies wholly on one side of zero until it touches zero: -8 to -3 becomes
// -8 to 0, and 3 to 8 becomes 0 to 8. A range that already touches or spans zero stays as it is,
// and so does one with a NaN bound, because the comparisons fail.
void IncludeZero(double& low, double& high)
{
    if (low < 0.0 && high < 0.0)
        high = 0.0;
    else if (low > 0.0 && high > 0.0)
        low = 0.0;
}

// Reduces the origin splits of all render sets to one decision. It counts the categories (l for 0,
// j for 1, k for 2, i for 3) and merges the shares, then lets the mix choose the type. An empty
// list gives the default decision.
ZAutoScaleDecision DecideAutoScale(const QVector<ZOriginSplit>& splits)
{
    ZAutoScaleDecision decision;
    if (splits.isEmpty())
        return decision;
    // The merge starts from the first split whatever its category, so its shares take part even
    // where its own category would not touch them.
    double P = splits.first().positiveShare;
    double N = splits.first().negativeShare;
    int l = 0;
    int j = 0;
    int i = 0;
    int k = 0;
    for (const ZOriginSplit& split : splits) {
        switch (split.category) {
        case 0:
            ++l;
            P = std::min(P, split.positiveShare);
            break;
        case 1:
            ++j;
            N = std::min(N, split.negativeShare);
            break;
        case 2:
        case 3:
            // Categories 2 and 3 widen both shares to the largest seen, whereas category 0 can
            // only lower the positive share and category 1 only the negative one.
            P = std::max(P, split.positiveShare);
            N = std::max(N, split.negativeShare);
            if (split.category == 3)
                ++i;
            else
                ++k;
            break;
        default:
            break;
        }
    }
    // The tests run from uniform to mixed, and their order matters: the later ones rely on the
    // earlier ones having failed. A split of an unknown category is in count but in no tally, so
    // the tests that compare with count then fail.
    const int count = splits.size();
    int D = 2;
    if (count == l) {
        D = 0;
    } else if (count == j) {
        D = 1;
    } else if (count == j + l) {
        D = 3;
        P = N = 1.0;
    } else if (i == count || i + l == count) {
        D = 3;
    } else if (count == k || count == j + k) {
        D = 2;
    } else if (i > 0 && k > 0) {
        D = 3;
        // Sets of categories 2 and 3 together get the full share on both sides, whatever the merge
        // gave.
        P = N = 1.0;
    } else if (P > N) {
        // Shares 0.6 and 0.4 in category 3 together with 0 and 1 in category 1 merge to P = 0.6
        // and N = 0.4. P is larger, so the type is 3 and P becomes 1; the category 1 set then
        // raises N to 1 as well.
        D = 3;
        P = 1.0;
        if (j > 0)
            N = 1.0;
    } else {
        // Equal shares end up here too. Shares 0.3 and 0.7 in category 2 with 1 and 0 in category
        // 0 merge to P = 0.3 and N = 0.7, giving type 2 with N = 1, and P = 1 because of the
        // category 0 set.
        D = 2;
        N = 1.0;
        if (l > 0)
            P = 1.0;
    }
    decision.type = D;
    decision.positive = P;
    decision.negative = N;
    return decision;
}

// --- Behaviour control -------------------------------------------------------------------------

QList<ZLinearAxis*> ZPlotArea::ChosenAxes(int choice) const
{
    // For the dependent side only the reference axis is returned, not the whole column, so the
    // setters built on this list do not address the other dependent axes themselves. An invalid
    // choice is logged and gives an empty list, which makes those setters do nothing.
    QList<ZLinearAxis*> axes;
    if ((choice == BothAxesChoice || choice == IndependentAxisChoice) && m_independentAxis)
        axes.append(m_independentAxis);
    if ((choice == BothAxesChoice || choice == DependentAxesChoice) && m_referenceAxis)
        axes.append(m_referenceAxis);
    if (choice < BothAxesChoice || choice > IndependentAxisChoice)
        qDebug() << InvalidChoiceMessage;
    return axes;
}

ZLinearAxis* ZPlotArea::ChosenAxis(int choice) const
{
    // A getter needs a single axis, so the choice of both is invalid here, though ChosenAxes
    // accepts it. It is logged and gives null, which the getters turn into false or 0.0.
    if (choice == DependentAxesChoice)
        return m_referenceAxis;
    if (choice == IndependentAxisChoice)
        return m_independentAxis;
    qDebug() << InvalidChoiceMessage;
    return nullptr;
}

void ZPlotArea::SetAutoScalingBehaviorWhenDataPointChanges(int code)
{
    // Codes 0 to 5 go to both kinds of axis unchanged. Code 6 is a combination: 3 for the
    // dependent axes and 5 for the independent one. Any other code falls back to 3 for both.
    int dependent = 3;
    int independent = 3;
    if (code >= 0 && code <= 5) {
        dependent = independent = code;
    } else if (code == 6) {
        dependent = 3;
        independent = 5;
    }
    for (ZLinearAxis* axis : DependentAxes())
        axis->SetAutoScalingBehavior(dependent);
    if (m_independentAxis)
        m_independentAxis->SetAutoScalingBehavior(independent);
}

void ZPlotArea::SetAxisAutoScalingBehaviorWhenDataPointChanges(int choice, int code)
{
    // Unlike the setters that go through ChosenAxes, this reaches every dependent axis and not
    // just the reference. The code is passed on unchecked, without the special treatment of 6.
    if (choice == BothAxesChoice || choice == DependentAxesChoice) {
        for (ZLinearAxis* axis : DependentAxes())
            axis->SetAutoScalingBehavior(code);
    }
    if ((choice == BothAxesChoice || choice == IndependentAxisChoice) && m_independentAxis)
        m_independentAxis->SetAutoScalingBehavior(code);
}

bool ZPlotArea::GetAxisAutoScalingBehaviorWhenDataPointChanges(int choice, int& code)
{
    if (choice == DependentAxesChoice || choice == IndependentAxisChoice) {
        const ZLinearAxis* axis =
            choice == DependentAxesChoice ? m_referenceAxis : m_independentAxis;
        if (!axis)
            return false;
        code = axis->GetAutoScalingBehavior();
        return true;
    }
    if (choice != BothAxesChoice) {
        qDebug() << "ZPlotArea::GetAxisAutoScalingBehaviorWhenDataPointChanges - "
                    "AffectedAxisChoice is not valid for this request";
        return false;
    }
    bool result = false;
    // For both axes, true means that there is an independent axis and that the reference axis, if
    // present, has the same behaviour. When they differ, code is left with the reference axis'
    // value and the answer is false.
    if (m_independentAxis) {
        code = m_independentAxis->GetAutoScalingBehavior();
        result = true;
    }
    if (m_referenceAxis && m_referenceAxis->GetAutoScalingBehavior() != code) {
        code = m_referenceAxis->GetAutoScalingBehavior();
        result = false;
    }
    return result;
}

void ZPlotArea::SetTranslationLocked(int choice, bool locked)
{
    for (ZLinearAxis* axis : ChosenAxes(choice))
        axis->SetTranslationLocked(locked);
}

bool ZPlotArea::GetTranslationLocked(int choice) const
{
    const ZLinearAxis* axis = ChosenAxis(choice);
    return axis && axis->IsTranslationLocked();
}

void ZPlotArea::SetScalingLocked(int choice, bool locked)
{
    for (ZLinearAxis* axis : ChosenAxes(choice))
        axis->SetScalingLocked(locked);
}

bool ZPlotArea::GetScalingLocked(int choice) const
{
    const ZLinearAxis* axis = ChosenAxis(choice);
    return axis && axis->IsScalingLocked();
}

void ZPlotArea::SetMinimumLimitEnabled(int choice, bool enabled)
{
    for (ZLinearAxis* axis : ChosenAxes(choice))
        axis->SetMinimumLimitOn(enabled);
}

bool ZPlotArea::GetMinimumLimitEnabled(int choice) const
{
    const ZLinearAxis* axis = ChosenAxis(choice);
    return axis && axis->GetMinimumLimitOn();
}

void ZPlotArea::SetMinimumLimit(int choice, double limit)
{
    // The qualified name calls the setter of IAxisBehaviorControl directly, without virtual
    // dispatch. The maximum limit and both limit getters do the same.
    for (ZLinearAxis* axis : ChosenAxes(choice))
        axis->IAxisBehaviorControl::SetMinimumLimit(limit);
}

double ZPlotArea::GetMinimumLimit(int choice) const
{
    const ZLinearAxis* axis = ChosenAxis(choice);
    return axis ? axis->IAxisBehaviorControl::GetMinimumLimit() : 0.0;
}

void ZPlotArea::SetMaximumLimitEnabled(int choice, bool enabled)
{
    for (ZLinearAxis* axis : ChosenAxes(choice))
        axis->SetMaximumLimitOn(enabled);
}

bool ZPlotArea::GetMaximumLimitEnabled(int choice) const
{
    const ZLinearAxis* axis = ChosenAxis(choice);
    return axis && axis->GetMaximumLimitOn();
}

void ZPlotArea::SetMaximumLimit(int choice, double limit)
{
    for (ZLinearAxis* axis : ChosenAxes(choice))
        axis->IAxisBehaviorControl::SetMaximumLimit(limit);
}

double ZPlotArea::GetMaximumLimit(int choice) const
{
    const ZLinearAxis* axis = ChosenAxis(choice);
    return axis ? axis->IAxisBehaviorControl::GetMaximumLimit() : 0.0;
}

void ZPlotArea::SetSynchronisationMode(int mode)
{
    m_synchronisationMode = mode;
    ApplyAxisSynchronisation();
}

void ZPlotArea::SetIndependentAxisPartner(ZLinearAxis* axis, int mode)
{
    if (m_independentAxis)
        m_independentAxis->FollowAxis(axis, mode);
}

// --- Multi-axis synchronisation ----------------------------------------------------------------

void ZPlotArea::SetOriginLockedForMultiAxis(bool locked)
{
    // The scale lock outranks the origin lock: while scales are locked, the mode stays as it is
    // and only the flag below is remembered for later.
    if (!m_scalesLockedForMultiAxis)
        m_synchronisationMode = locked ? 2 : 0;
    m_originLockedForMultiAxis = locked;
    if (locked)
        ApplyAxisSynchronisation();
    else
        PropagateSynchronisationMode();
}

void ZPlotArea::SetScalesLockedForMultiAxis(bool locked)
{
    // Unlocking the scales returns to the origin lock if that is still set. Locking the origin,
    // then the scales, then unlocking the scales takes the mode through 2, 1 and back to 2.
    m_synchronisationMode = locked ? 1 : m_originLockedForMultiAxis ? 2 : 0;
    m_scalesLockedForMultiAxis = locked;
    // Locking chooses the reference again and makes the others follow it. Unlocking only hands out
    // the new mode and leaves untouched which axis follows which.
    if (locked)
        ApplyAxisSynchronisation();
    else
        PropagateSynchronisationMode();
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->UpdateGridlines();
}

void ZPlotArea::ApplyAxisSynchronisation()
{
    // The first left axis is the reference, or the first right one when the left column is empty;
    // with no axes it is null. The choice depends on the columns alone, so they must be up to date
    // before this is called.
    m_referenceAxis = !m_leftAxes.isEmpty()    ? m_leftAxes.first()
                      : !m_rightAxes.isEmpty() ? m_rightAxes.first()
                                               : nullptr;
    for (ZLinearAxis* axis : DependentAxes()) {
        // The reference axis takes the mode but follows no axis, least of all itself.
        if (axis == m_referenceAxis)
            axis->FollowAxis(nullptr, m_synchronisationMode);
        else
            axis->FollowAxis(m_referenceAxis, m_synchronisationMode);
    }
    // The data area gets the reference even when it is null, so it does not hold on to an axis
    // that has left the columns.
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->SetDependentAxis(m_referenceAxis);
}

void ZPlotArea::PropagateSynchronisationMode()
{
    for (ZLinearAxis* axis : DependentAxes())
        axis->SetSynchronisationMode(m_synchronisationMode);
}

// --- Customer of the dependent axes ------------------------------------------------------------

void ZPlotArea::OnAxisChanged(ZLinearAxis*)
{
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->UpdateGridlines();
}

void ZPlotArea::OnAxisScaleChanged(ZLinearAxis* axis)
{
    // The axis that changed is left out, as it is the source the others adapt to.
    for (ZLinearAxis* other : DependentAxes()) {
        if (other != axis)
            other->SynchronizeWith(0, axis);
    }
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->UpdateGridlines();
}

void ZPlotArea::OnAxisTranslated(ZLinearAxis* axis)
{
    for (ZLinearAxis* other : DependentAxes()) {
        // An axis whose translation is locked stays put while the others move along.
        if (other != axis && !other->IsTranslationLocked())
            other->SynchronizeWith(2, axis);
    }
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->UpdateGridlines();
}

// Only compares the pointer and calls nothing on the axis, so it does not matter how far its
// destruction has gone. A cleared reference stays null until one is chosen again, for instance by
// ApplyAxisSynchronisation.
void ZPlotArea::OnAxisGone(ZLinearAxis* axis)
{
    // An axis deleted behind the plot area's back (a render set replacing its axis) leaves no
    // pointer behind.
    m_leftAxes.removeAll(axis);
    m_rightAxes.removeAll(axis);
    if (axis == m_referenceAxis)
        m_referenceAxis = nullptr;
    if (axis == m_currentDependentAxis)
        m_currentDependentAxis = nullptr;
    if (axis == m_independentAxis)
        m_independentAxis = nullptr;
}

void ZPlotArea::OnAxisInteraction(ZLinearAxis*, bool)
{
    GetInteractionMode();
    update();
}

void ZPlotArea::OnAxisInteractionChanged(ZLinearAxis*, bool)
{
    if (GetInteractionMode() != 0)
        update();
}

void ZPlotArea::SynchronizeOtherAxes(ZLinearAxis* axis)
{
    for (ZLinearAxis* other : DependentAxes()) {
        if (other != axis)
            other->SynchronizeScaleWith(0, axis);
    }
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->UpdateGridlines();
}

// --- Automatic scaling -------------------------------------------------------------------------

bool ZPlotArea::GetDataExtent(QPointF& minimum, QPointF& maximum)
{
    // The bounds start out inverted, so the first real value replaces them. If nothing supplies a
    // range, the caller receives DBL_MAX as minimum and -DBL_MAX as maximum.
    QPointF low(DBL_MAX, DBL_MAX);
    QPointF high(-DBL_MAX, -DBL_MAX);
    double a = 0.0;
    double b = 0.0;
    // The range known to the independent axis seeds x, and the render sets can only widen it. With
    // 0 to 10 here and a set covering x 2 to 14 and y 1 to 5, the result is (0, 1) to (14, 5).
    if (m_independentAxis && m_independentAxis->GetCustomersDataRange(a, b)) {
        minimum.setX(a);
        maximum.setX(b);
        low.setX(a);
        high.setX(b);
    }
    bool result = false;
    for (ZRenderSet* set : m_renderSets) {
        double setMinimum[2] = {0.0, 0.0};
        double setMaximum[2] = {0.0, 0.0};
        bool flag = false;
        if (!set->GetDataRange(setMinimum, setMaximum, flag))
            continue;
        low.setX(std::min(low.x(), setMinimum[0]));
        high.setX(std::max(high.x(), setMaximum[0]));
        low.setY(std::min(low.y(), setMinimum[1]));
        high.setY(std::max(high.y(), setMaximum[1]));
        // The return value does not say whether data was found: it is true when at least one set
        // that had a range also raised its flag.
        if (flag)
            result = true;
    }
    minimum = low;
    maximum = high;
    return result;
}

namespace {

double ExtentEntry(const ZStatisticsRanges& extent, int index)
{
    // NaN stands for an entry that is absent or invalid, so it cannot be mistaken for a real bound
    // of zero.
    return index < extent.size() && extent.at(index).IsValid()
               ? extent.at(index).ToDouble()
               : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

void ZPlotArea::ScaleAxisToDataRange(bool thenAutoScale, bool scaleIndependent)
{
    const bool includeZero = m_owner && m_owner->ScaleIncludesZero(thenAutoScale, scaleIndependent);
    if (scaleIndependent && m_independentAxis) {
        // These bounds apply when there is no aggregator or its first extent is empty.
        double low = -6.6;
        double high = 66.6;
        if (m_aggregator && !m_aggregator->FirstExtent().isEmpty()) {
            low = ExtentEntry(m_aggregator->FirstExtent(), 0);
            high = ExtentEntry(m_aggregator->FirstExtent(), 1);
        }
        // The order matters: the undo object is created while the axis still has its old range and
        // captures the new state after SetRange. It is pushed only when it has both.
        auto* change = new UndoLinearAxisChange(m_independentAxis, false, false);
        if (includeZero)
            IncludeZero(low, high);
        m_independentAxis->SetRange(low, high);
        change->CaptureNewState();
        ZUndoStack::Instance()->Push(change);
    }
    if (thenAutoScale)
        AutoScale();
    update();
}

void ZPlotArea::AutoScale()
{
    if (m_renderSets.isEmpty())
        return;
    ZRenderSet* first = m_renderSets.first();
    const int mode = m_synchronisationMode;
    // Modes 2 and 4 need the origins aligned and continue below. Mode 1 applies the aggregated
    // dependent range through the first render set, and in the remaining modes each set scales by
    // itself.
    if (mode != 2 && mode != 4) {
        if (mode == 1) {
            if (m_aggregator)
                first->ApplyDependentScaleRange(m_aggregator->SecondExtent());
        } else {
            for (ZRenderSet* set : m_renderSets)
                set->AutoScale();
        }
        return;
    }

    QVector<ZOriginSplit> splits;
    for (ZRenderSet* set : m_renderSets) {
        ZOriginSplit split;
        int xCategory = 0;
        double xPositive = 0.0;
        double xNegative = 0.0;
        // Only the dependent half of the classification is kept; the x values are there because
        // the call requires them.
        set->ClassifyDataRanges(xCategory, xPositive, xNegative, split.category,
                                split.positiveShare, split.negativeShare);
        splits.append(split);
    }
    const ZAutoScaleDecision decision = DecideAutoScale(splits);
    // A single set has no other origin to agree with, so the decision is applied to it directly
    // and no common range or grid is needed.
    if (m_renderSets.size() == 1) {
        first->AlignDependentOrigin(decision.type, decision.positive, decision.negative);
        return;
    }
    for (ZRenderSet* set : m_renderSets)
        set->StoreDependentDataRange();
    // Mode 2 always ends here with the aggregated range. Only mode 4 with type 0 or 1, where all
    // sets share category 0 or all share category 1, goes on to the grid search.
    if (decision.type == 2 || decision.type == 3 || mode == 2) {
        if (m_aggregator)
            first->ApplyDependentScaleRange(m_aggregator->SecondExtent());
        return;
    }
    SearchCommonGrid(decision.type == 0);
}

// Looks for one grid position that suits all the render sets' axes. The first pass scales each set
// and finds how far to search, the second tries the candidates on the axes, and the last applies
// the outcome. Candidates are positive when searching upward and negative otherwise.
void ZPlotArea::SearchCommonGrid(bool upward)
{
    int limit = upward ? 5 : -5;
    bool reported = false;
    double keptMajor = 0.0;
    double lastMajor = 0.0;
    double lastMinor = 0.0;
    for (ZRenderSet* set : m_renderSets) {
        set->AutoScaleImmediate();
        set->StoreDependentDataRange();
        const ZLinearAxis* axis = set->GetDependentAxis();
        if (!axis)
            continue;
        int minor = 0;
        int major = 0;
        double firstMajor = 0.0;
        double step = 0.0;
        double epsilon = 0.0;
        int decimals = 0;
        axis->GetScaleLayout(minor, major, firstMajor, step, epsilon, decimals);
        // Expresses the first major mark in whole steps, with the fraction cut off: 25 with a step
        // of 10 gives 2.
        const int r = int(firstMajor / step);
        // The first set with an axis always replaces the starting limit. After that the smallest
        // value wins upward and the largest downward, so the search stops at the most restrictive
        // axis.
        if (!reported || (upward ? r < limit : r > limit)) {
            limit = r;
            keptMajor = major;
        }
        reported = true;
        lastMajor = major;
        lastMinor = minor;
    }

    const int zeroClass = upward ? 0 : 1;
    int best = 1;
    const int direction = upward ? 1 : -1;
    // Runs from 1 up to the limit or from -1 down to it, both ends included, and the last
    // candidate that fits is kept. With a limit of 3, where 1 and 2 fit but 3 does not, best is 2.
    // When no candidate fits, best keeps its initial 1.
    for (int m = direction; upward ? m <= limit : m >= limit; m += direction) {
        bool fits = true;
        for (ZRenderSet* set : m_renderSets) {
            ZLinearAxis* axis = set->GetDependentAxis();
            if (!axis)
                continue;
            // Each trial really changes the axis, because the relation to the data is read from
            // the axis afterwards. One axis that does not fit rules the candidate out for all.
            axis->SetGrid(lastMajor, lastMinor, m, zeroClass);
            if (axis->GetDataRangeRelation() != 0) {
                fits = false;
                break;
            }
        }
        if (fits)
            best = m;
    }
    // The trials leave the axes on the last candidate tried, perhaps only some of them, so the
    // chosen grid has to be set again on every axis.
    for (ZRenderSet* set : m_renderSets) {
        if (ZLinearAxis* axis = set->GetDependentAxis())
            axis->SetGrid(keptMajor, lastMinor, best, zeroClass);
    }
    if (LaysOutItself)
        LayoutDataArea();
    else if (m_owner)
        m_owner->OnExtentGrew(this);
}
