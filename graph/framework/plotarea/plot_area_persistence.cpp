// The plot area's "ZPlotArea" element in the experiment document: its behaviour codes, locks,
// curve-fit choices and column sizes, and the elements of its data area, independent axis,
// render properties and render sets; restoring rebuilds missing axes and render sets.
#include "graph/framework/plotarea/plot_area.h"

#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/render_set.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

// Save and Restore share these constants, so they are the stored format: change one string and
// documents written before read as if that value were missing, which for the numeric codes and
// counts means 0.
const QString PlotAreaTag = QStringLiteral("ZPlotArea");
const QString DataPointChangesAttribute =
    QStringLiteral("ZPAAutoScalingBehaviorWhenDataPointChanges");
const QString NewDataSetScalingAttribute =
    QStringLiteral("ZPAAutoScalingBehaviorWhenNewDataSetAdded");
const QString NewDataSetBehaviourAttribute = QStringLiteral("ZPABehaviorWhenNewDataSetAdded");
const QString LeftCountAttribute = QStringLiteral("ZPALeftSideDependentAxisCount");
const QString RightCountAttribute = QStringLiteral("ZPARightSideDependentAxisCount");
const QString OriginLockedAttribute = QStringLiteral("ZPAOriginLockedForMultiAxis");
const QString ScalesLockedAttribute = QStringLiteral("ZPAScalesLockedForMultiAxis");
// Restore tests only whether this attribute is present, not its value, to tell a document that
// stores fit types from one that stores menu indexes.
const QString FitTypeLayoutAttribute = QStringLiteral("ZPASavedCurveFitTypeNotMenuIndex");
const QString SelectionsTag = QStringLiteral("ZPACurveFitSelections");
const QString FitStateAttribute = QStringLiteral("ZPACurveFitState");
const QString CheckedTag = QStringLiteral("ZPACurveFitChecked");
const QString FitTypeAttribute = QStringLiteral("ZPACurveFitType");
const QString PlotAreaRenderSetTag = QStringLiteral("ZPlotAreaRenderSet");

// The owner every plot area without one answers like.
const IPlotAreaOwner& DefaultOwner()
{
    // Built on the first call and shared from then on. It answers 17 for the fit type of any menu
    // index and -1 for any menu index asked of it, so callers need no null check on the owner.
    static const IPlotAreaOwner owner;
    return owner;
}

// Accepts the document itself as well as a node inside it, so Save can be given either one as the
// parent.
QDomDocument DocumentOf(const QDomNode& node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

} // namespace

// Builds the whole element detached and appends it to the parent as the last step, so an early
// return leaves the parent unchanged.
void ZPlotArea::Save(QDomNode& parent) const
{
    QDomDocument document = DocumentOf(parent);
    QDomElement element = document.createElement(PlotAreaTag);
    if (element.isNull())
        return;
    element.setAttribute(DataPointChangesAttribute, AutoScalingBehaviorWhenDataPointChanges);
    element.setAttribute(NewDataSetScalingAttribute, AutoScalingBehaviorWhenNewDataSetAdded);
    element.setAttribute(NewDataSetBehaviourAttribute, BehaviorWhenNewDataSetAdded);
    // The cast lets this const method call GetDataArea; the result is held as const, so only const
    // methods of the data area can be called through it.
    if (const ZDataArea* dataArea = const_cast<ZPlotArea*>(this)->GetDataArea())
        dataArea->Save(element);
    if (m_independentAxis)
        m_independentAxis->Save(element);
    // Of the dependent axes only the number per side is written here. With two on the left and one
    // on the right, RestoreAxisCounts later fills the columns up to 2 and 1.
    element.setAttribute(LeftCountAttribute, m_leftAxes.size());
    element.setAttribute(RightCountAttribute, m_rightAxes.size());
    XmlWriteBool(element, OriginLockedAttribute, m_originLockedForMultiAxis);
    XmlWriteBool(element, ScalesLockedAttribute, m_scalesLockedForMultiAxis);
    element.setAttribute(FitTypeLayoutAttribute, 1);

    QDomElement selections = document.createElement(SelectionsTag);
    XmlWriteBool(selections, FitStateAttribute, m_curveFitSelection.enabled);
    const IPlotAreaOwner& owner = m_owner ? *m_owner : DefaultOwner();
    // Menu positions may differ between owners, so the owner turns each into a fit type: if entry
    // 3 is checked and the owner answers 1 for it, 1 is stored. An index without a state counts as
    // unchecked.
    for (int i = 0; i < m_curveFitSelection.names.size(); ++i) {
        if (!m_curveFitSelection.checkedStates.value(i, false))
            continue;
        QDomElement checked = document.createElement(CheckedTag);
        checked.setAttribute(FitTypeAttribute, owner.CurveFitTypeOfMenuIndex(i));
        selections.appendChild(checked);
    }
    element.appendChild(selections);

    ZDataRenderBasicProperties::Save(element);
    // The list order is kept in the document, and RestoreRenderSets depends on it: the first
    // holder goes to the render set the plot area already has.
    for (ZRenderSet* set : m_renderSets) {
        QDomElement holder = document.createElement(PlotAreaRenderSetTag);
        if (holder.isNull())
            continue;
        set->Save(holder);
        element.appendChild(holder);
    }
    parent.appendChild(element);
}

// Without the element nothing is changed. The axis columns are filled before the render sets are
// restored, so those steps must keep their order.
void ZPlotArea::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(PlotAreaTag);
    if (element.isNull())
        return;
    // A missing attribute gives an empty string, which toInt reads as 0; the three behaviour codes
    // then become 0 instead of keeping their present values.
    AutoScalingBehaviorWhenDataPointChanges = element.attribute(DataPointChangesAttribute).toInt();
    SetAutoScalingBehaviorWhenDataPointChanges(AutoScalingBehaviorWhenDataPointChanges);
    AutoScalingBehaviorWhenNewDataSetAdded = element.attribute(NewDataSetScalingAttribute).toInt();
    OnAutoScalingBehaviorWhenNewDataSetAddedChanged(AutoScalingBehaviorWhenNewDataSetAdded);
    SetBehaviorWhenNewDataSetAdded(element.attribute(NewDataSetBehaviourAttribute).toInt());

    RestoreCurveFits(element);

    if (ZDataArea* dataArea = GetDataArea())
        dataArea->Restore(element);
    if (m_independentAxis)
        m_independentAxis->Restore(element);

    // Unlike the behaviour codes, a lock is set only if its attribute is there and can be read;
    // otherwise the plot area keeps the lock it has.
    bool locked = false;
    if (element.hasAttribute(OriginLockedAttribute) &&
        XmlReadBool(element, OriginLockedAttribute, locked))
        SetOriginLockedForMultiAxis(locked);
    if (element.hasAttribute(ScalesLockedAttribute) &&
        XmlReadBool(element, ScalesLockedAttribute, locked))
        SetScalesLockedForMultiAxis(locked);

    ZDataRenderBasicProperties::Restore(element);
    RestoreAxisCounts(element);
    RestoreRenderSets(element);
}

// Takes the choices from one of three sources: stored fit types, an older list of menu indexes, or
// the owner's defaults if neither is found. Entries are only ever switched on, so those already
// checked stay checked.
void ZPlotArea::RestoreCurveFits(const QDomElement& element)
{
    const IPlotAreaOwner& owner = m_owner ? *m_owner : DefaultOwner();
    // Indexes the owner does not know (-1) are left out: they name no menu entry.
    const auto check = [this](int menuIndex) {
        if (menuIndex >= 0)
            m_curveFitSelection.checkedStates[menuIndex] = true;
    };
    // Both layouts use the same tag for the selections, so the marker has to be tested first, and
    // the return below keeps the older reading away from newer documents.
    if (element.hasAttribute(FitTypeLayoutAttribute)) {
        const QDomElement selections = element.firstChildElement(SelectionsTag);
        XmlReadBool(selections, FitStateAttribute, m_curveFitSelection.enabled);
        ShowCurveFits = m_curveFitSelection.enabled;
        for (QDomElement checked = selections.firstChildElement(CheckedTag); !checked.isNull();
             checked = checked.nextSiblingElement(CheckedTag))
            check(owner.MenuIndexOfCurveFitType(checked.attribute(FitTypeAttribute).toInt()));
        return;
    }
    ZCheckList older;
    if (XmlReadCheckList(element, SelectionsTag, older)) {
        m_curveFitSelection.enabled = ShowCurveFits = older.enabled;
        // Here the key is a menu index of the older layout. If key 4 is checked and the owner
        // answers 2 for it, entry 2 of the present menu is checked.
        for (auto it = older.checkedStates.cbegin(); it != older.checkedStates.cend(); ++it) {
            if (it.value())
                check(owner.MenuIndexOfOldMenuIndex(it.key()));
        }
    } else if (m_owner) {
        m_owner->FillDefaultCurveFitSelection(m_curveFitSelection);
    }
}

// Only adds axes: a column that already has as many as the document asks for, or more, is left
// alone, and a missing or negative count adds none.
void ZPlotArea::RestoreAxisCounts(const QDomElement& element)
{
    for (const int side : {int(ZAxisUsage::LeftSide), int(ZAxisUsage::RightSide)}) {
        const QString& attribute =
            side == ZAxisUsage::LeftSide ? LeftCountAttribute : RightCountAttribute;
        int wanted = element.attribute(attribute).toInt();
        // The count comes from the document, so it is capped before it controls how many axes the
        // loop creates.
        if (wanted > MaximumAxesPerSide) {
            qWarning() << "ZPlotArea: a document asks for" << wanted << "axes on one side;"
                       << MaximumAxesPerSide << "are made";
            wanted = MaximumAxesPerSide;
        }
        // The first new axis goes to the end, each further one before the column's last axis.
        while (Column(side).size() < wanted) {
            ZLinearAxis* axis = CreateDependentAxis(0);
            // Without a new axis the column would not grow and the loop would never end.
            if (!axis)
                break;
            // The index is taken from the size before attaching. For three axes in an empty column
            // it is -1, 0 and 1: A is placed first, B goes before A, then C between them, giving
            // B, C, A.
            AttachDependentAxis(axis, ZAxisUsage(this, side, Column(side).size() - 1));
            // As an axis added by hand: one left with no font of its own would be painted, title
            // and labels, in the font of whatever view shows it.
            axis->ZAxisAppearanceControl::SetFont(GetAppearanceFont());
        }
    }
}

void ZPlotArea::RestoreRenderSets(const QDomElement& element)
{
    int i = 0;
    for (QDomElement holder = element.firstChildElement(PlotAreaRenderSetTag); !holder.isNull();
         holder = holder.nextSiblingElement(PlotAreaRenderSetTag)) {
        // The first holder fills the render set that is already there, if any, so restoring does
        // not leave an extra one in front. Later holders each get a new render set, which is
        // restored before it is attached.
        if (i == 0 && !m_renderSets.isEmpty()) {
            ZRenderSet* first = m_renderSets.first();
            first->Restore(holder);
            first->SetPlotArea(this);
        } else {
            ZRenderSet* set = CreateRenderSet();
            // Skips the increment too, so i counts the render sets restored so far and not the
            // holders read.
            if (!set)
                continue;
            set->Restore(holder);
            AttachRenderSet(set);
        }
        // The owner is told after the render set is restored and in place, since the token is read
        // from the list at that position; the bounds check covers a list that has not grown that
        // far.
        if (i < m_renderSets.size() && m_owner)
            m_owner->OnRenderSetRestored(this, m_renderSets.at(i)->GetPrimaryInputToken());
        ++i;
    }
}
