// The plot area's dependent axes and render sets: creating, attaching, detaching, moving and
// deleting them (directly, or as undo commands), finding them again, the independent
// measurement, and the plot area's answers as the owner of its independent axis.
#include "graph/framework/plotarea/plot_area.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area_commands.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/render_set_commands.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QSet>

// --- Columns -----------------------------------------------------------------------------------

QList<ZLinearAxis*>& ZPlotArea::Column(int side)
{
    // Every side except RightSide lands in the left column, even the independent side. Methods
    // that change a column therefore test the side before they call this.
    return side == ZAxisUsage::RightSide ? m_rightAxes : m_leftAxes;
}

const QList<ZLinearAxis*>& ZPlotArea::Column(int side) const
{
    return side == ZAxisUsage::RightSide ? m_rightAxes : m_leftAxes;
}

// Tells the axis which side it is on, then places it. An index outside the column, -1 included,
// means append: with two axes, index 1 goes between them, while 2 or -1 goes to the end. Any side
// that is not left or right leaves both the axis and the columns alone.
void ZPlotArea::InsertIntoColumn(ZLinearAxis* axis, int side, int index)
{
    if (side != ZAxisUsage::LeftSide && side != ZAxisUsage::RightSide)
        return;
    axis->SetRightSide(side == ZAxisUsage::RightSide);
    QList<ZLinearAxis*>& column = Column(side);
    if (index >= 0 && index < column.size())
        column.insert(index, axis);
    else
        column.append(axis);
}

// Left axes come first, then right ones, each in column order. The result is a new list, so a loop
// over it is not disturbed when a column changes meanwhile.
QList<ZLinearAxis*> ZPlotArea::DependentAxes() const
{
    return m_leftAxes + m_rightAxes;
}

QList<ZLinearAxis*> ZPlotArea::AllAxes() const
{
    QList<ZLinearAxis*> axes = DependentAxes();
    if (m_independentAxis)
        axes.append(m_independentAxis);
    return axes;
}

// --- Creation ----------------------------------------------------------------------------------

ZRenderSet* ZPlotArea::CreateRenderSet()
{
    auto* set = new ZRenderSet(this, m_aggregator.get());
    set->SetRendererFont(GetAppearanceFont());
    return set;
}

ZLinearAxis* ZPlotArea::CreateDependentAxis(int orientation)
{
    auto* axis = new ZLinearAxis(this, this, this, orientation != 0, true);
    axis->InitializeDataSelector();
    return axis;
}

// Side 0 is left and 1 is right; any other value picks the shorter column, with a tie going left.
// The index is one past the column's end, so the axis is appended. With two left axes and one
// right axis, the answer is the right side at index 1.
ZAxisUsage ZPlotArea::NextAxisUsage(int side)
{
    if (side == 0)
        return ZAxisUsage(this, ZAxisUsage::LeftSide, m_leftAxes.size());
    if (side == 1)
        return ZAxisUsage(this, ZAxisUsage::RightSide, m_rightAxes.size());
    return NextAxisUsage(m_rightAxes.size() < m_leftAxes.size() ? 1 : 0);
}

void ZPlotArea::AddDependentAxis()
{
    AddAxisAndRenderSet(ZDataToken(),
                        NextAxisUsage(m_rightAxes.size() < m_leftAxes.size() ? 1 : 0));
}

void ZPlotArea::AddDependentAxisAt(const ZDataToken& token, const ZAxisUsage& usage)
{
    AddAxisAndRenderSet(token, usage);
}

// Creates an axis with its render set and pushes both creations inside one macro, so a single undo
// step covers the pair. The out parameters are filled in as soon as each object exists, before its
// render set command is pushed.
ZLinearAxis* ZPlotArea::AddAxisAndRenderSet(const ZDataToken& token, const ZAxisUsage& usage,
                                            ZLinearAxis** axisOut, ZRenderSet** setOut)
{
    ZLinearAxis* axis = CreateDependentAxis(0);
    if (axisOut)
        *axisOut = axis;
    if (setOut)
        *setOut = nullptr;
    if (!axis)
        return nullptr;
    // The setting-up state lasts until the axis is linked, pushed and synchronised; it is cleared
    // just before the size container is notified and the area is laid out.
    axis->SetSettingUp(true);

    auto* creation = new UndoLinearAxisCreation(this, axis, usage);
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(CreateDependentAxisWithDataText());
    stack->Push(creation);
    ZRenderSet* set = CreateRenderSet();
    if (setOut)
        *setOut = set;
    if (set) {
        // Both directions of the link are set before the set's creation is pushed.
        // FindRenderSetOfAxis recognises a set only by its dependent axis, so a set without this
        // link could not be found from its axis.
        axis->SetAxisOwner(set);
        set->SetDependentAxis(axis);
        stack->Push(new UndoRenderSetCreation(this, token, set));
    }
    stack->EndMacro();

    // A later axis takes its scale from the reference axis. The first axis can itself be the
    // reference and then has nothing to synchronise with.
    if (m_referenceAxis && m_referenceAxis != axis)
        axis->SynchronizeWith(0, m_referenceAxis);
    axis->SetSettingUp(false);
    axis->NotifySizeContainer();
    axis->update();
    // The qualified name calls this base class' SetFont directly, without virtual dispatch.
    axis->ZAxisAppearanceControl::SetFont(GetAppearanceFont());
    LayoutDataArea();
    return axis;
}

// --- Attaching and detaching -------------------------------------------------------------------

void ZPlotArea::AttachDependentAxis(ZLinearAxis* axis, const ZAxisUsage& usage)
{
    if (!axis)
        return;
    axis->setParentItem(this);
    axis->setVisible(true);
    axis->AddCustomer(this);
    // The reference is still the one from before this attachment, because it is chosen anew
    // further down. A first axis therefore keeps its own scaling behaviour and zero snapping,
    // while a later one copies the behaviour and gives up the snapping.
    if (m_referenceAxis) {
        axis->SetAutoScalingBehavior(m_referenceAxis->GetAutoScalingBehavior());
        axis->SetSnapToZero(false);
    }
    // The axis must be in its column before synchronisation is applied, since the reference is
    // picked from the columns. Inserted at left index 0, the new axis becomes the reference
    // itself.
    InsertIntoColumn(axis, usage.side, usage.index);
    ApplyAxisSynchronisation();
    // Either the plot area lays itself out, or its owner hears of the change first and is then
    // asked for a layout. Detaching and moving follow the same pattern.
    if (LaysOutItself) {
        LayoutDataArea();
    } else if (m_owner) {
        m_owner->OnAxisAttached(this, usage);
        m_owner->RequestLayout(this);
    }
    axis->NotifyAttached();
}

// Takes the axis out of its column and hands it to the caller without deleting it. The answer is
// null when the usage names no dependent axis; the layout step still runs then.
ZLinearAxis* ZPlotArea::DetachDependentAxis(const ZAxisUsage& usage)
{
    ZLinearAxis* axis = nullptr;
    if (usage.side == ZAxisUsage::LeftSide || usage.side == ZAxisUsage::RightSide) {
        QList<ZLinearAxis*>& column = Column(usage.side);
        if (usage.index >= 0 && usage.index < column.size())
            axis = column.takeAt(usage.index);
    }
    // The axis has already left its column here, so a new reference is chosen from the remaining
    // ones, and the others stop following the axis that is leaving.
    if (axis == m_referenceAxis)
        ApplyAxisSynchronisation();
    if (axis) {
        // It follows nothing while it is out.
        axis->FollowAxis(nullptr, axis->GetSynchronisationMode());
        axis->setVisible(false);
        axis->RemoveCustomer(this);
        axis->NotifyDetached();
    }
    if (LaysOutItself) {
        LayoutDataArea();
    } else if (m_owner) {
        m_owner->OnAxisDetached(this, usage);
        m_owner->RequestLayout(this);
    }
    // Undoes for a sole remaining axis what AttachDependentAxis switched off when there were
    // several: it snaps to zero again.
    if (CountDependentAxes() == 1 && m_referenceAxis)
        m_referenceAxis->SetSnapToZero(true);
    return axis;
}

// Moves an axis at once, without pushing an undo command; PushAxisMove is the way to record one.
void ZPlotArea::MoveAxis(const ZAxisUsage& from, const ZAxisUsage& to)
{
    if (from.side != ZAxisUsage::LeftSide && from.side != ZAxisUsage::RightSide)
        return;
    QList<ZLinearAxis*>& column = Column(from.side);
    if (from.index < 0 || from.index >= column.size())
        return;
    // The axis is removed first, so the target index counts positions in the column without it.
    // Moving index 0 to index 2 in A, B, C leaves B, C; 2 is then past the end, and the result is
    // B, C, A.
    ZLinearAxis* axis = column.takeAt(from.index);
    // A target that is neither left nor right puts the axis back where it was, so it is never lost
    // from the columns.
    if (to.side == ZAxisUsage::LeftSide || to.side == ZAxisUsage::RightSide)
        InsertIntoColumn(axis, to.side, to.index);
    else
        column.insert(from.index, axis);
    if (LaysOutItself) {
        LayoutDataArea();
    } else if (m_owner) {
        m_owner->OnAxisMoved(this, from, to);
        m_owner->RequestLayout(this);
    }
}

void ZPlotArea::PushAxisMove(const ZAxisUsage& from, const ZAxisUsage& to)
{
    ZUndoStack::Instance()->Push(new UndoLinearAxisMove(this, from, to));
}

// Refuses to delete the last dependent axis, and any axis that is not in one of the two columns,
// such as the independent one. Otherwise the axis and its render set go in one macro, so they are
// undone together.
bool ZPlotArea::DeleteDependentAxis(ZLinearAxis* axis)
{
    if (CountDependentAxes() < 2)
        return false;
    // The usage is worked out before anything is pushed, because the position can be read only
    // while the axis is still in its column.
    const ZAxisUsage usage = FindAxisUsage(axis);
    if (usage.side != ZAxisUsage::LeftSide && usage.side != ZAxisUsage::RightSide)
        return false;

    // The render set supplies the undo text when the axis has one; the plain axis text serves an
    // axis without a set.
    QString text = LinearAxisDeletionText();
    if (ZRenderSet* set = FindRenderSetOfAxis(axis))
        text = set->TextRenderSetDeletion();
    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(text);
    stack->Push(new UndoLinearAxisDelete(this, usage));
    if (ZRenderSet* set = FindRenderSetOfAxis(axis))
        stack->Push(new UndoRenderSetDeletion(this, set));
    stack->EndMacro();
    return true;
}

// Pushes a deletion for the render set alone; no command is pushed for the axis. False means that
// the axis is null or has no set.
bool ZPlotArea::DeleteRenderSetOfAxis(ZLinearAxis* axis)
{
    ZRenderSet* set = axis ? FindRenderSetOfAxis(axis) : nullptr;
    if (!set)
        return false;
    ZUndoStack::Instance()->Push(new UndoRenderSetDeletion(this, set));
    return true;
}

// Appends without looking for duplicates, while the removing methods take out one entry, so a set
// should be attached once only.
void ZPlotArea::AttachRenderSet(ZRenderSet* set)
{
    if (!set)
        return;
    set->SetPlotArea(this);
    m_renderSets.append(set);
}

// The set is found through the axis at this usage, so the axis must still be in its column. The
// set loses its aggregator before it leaves the list, and it goes to the caller undeleted.
ZRenderSet* ZPlotArea::DetachRenderSetOfAxis(const ZAxisUsage& usage)
{
    ZRenderSet* set = FindRenderSetOfAxis(GetAxisOfUsage(usage));
    if (set && m_renderSets.contains(set)) {
        set->SetPlotAreaAggregator(nullptr);
        m_renderSets.removeOne(set);
    }
    return set;
}

// Does the same by pointer instead of by usage. False means the set was null or not in this plot
// area, and nothing was changed.
bool ZPlotArea::RemoveRenderSet(ZRenderSet* set)
{
    if (!set || !m_renderSets.contains(set))
        return false;
    set->SetPlotAreaAggregator(nullptr);
    m_renderSets.removeOne(set);
    return true;
}

// Like the notifications after it, this only forwards to the owner and does nothing when there is
// none.
void ZPlotArea::NotifyRenderSetDetached()
{
    if (m_owner)
        m_owner->OnRenderSetDetached(this);
}

void ZPlotArea::NotifyRenderSetReattached()
{
    if (m_owner)
        m_owner->OnRenderSetReattached(this);
}

void ZPlotArea::NotifyRendererForTokenAdded(const ZDataToken& token, bool shown)
{
    if (m_owner)
        m_owner->OnRendererForTokenAdded(this, token, shown);
}

void ZPlotArea::NoteLatestDataSet(const ZDataToken& token)
{
    if (m_owner)
        m_owner->OnLatestDataSet(this, token);
}

void ZPlotArea::RenderSetSingleInputAdded(ZRenderSet* set, const ZDataToken& token)
{
    if (m_owner)
        m_owner->OnRenderSetMeasurementChanged(this, set, token);
}

// --- Look-ups ----------------------------------------------------------------------------------

ZAxisUsage ZPlotArea::FindAxisUsage(ZLinearAxis* axis) const
{
    // A null axis, or one that belongs elsewhere, gives a default usage, which callers recognise
    // by its side. The independent axis has no column, hence its index of -1. The const_cast is
    // there because a usage carries a non-const plot area pointer; nothing is changed here.
    if (!axis)
        return ZAxisUsage();
    if (m_leftAxes.contains(axis))
        return ZAxisUsage(const_cast<ZPlotArea*>(this), ZAxisUsage::LeftSide,
                          m_leftAxes.indexOf(axis));
    if (m_rightAxes.contains(axis))
        return ZAxisUsage(const_cast<ZPlotArea*>(this), ZAxisUsage::RightSide,
                          m_rightAxes.indexOf(axis));
    if (axis == m_independentAxis)
        return ZAxisUsage(const_cast<ZPlotArea*>(this), ZAxisUsage::IndependentSide, -1);
    return ZAxisUsage();
}

ZLinearAxis* ZPlotArea::GetDependentAxis(int side, int index) const
{
    // The index is checked against the chosen column, so an index of -1 gives null, as in the
    // usage FindAxisUsage returns for the independent axis.
    const QList<ZLinearAxis*>& column = Column(side);
    return index >= 0 && index < column.size() ? column.at(index) : nullptr;
}

ZLinearAxis* ZPlotArea::GetAxisOfUsage(const ZAxisUsage& usage) const
{
    return GetDependentAxis(usage.side, usage.index);
}

ZLinearAxis* ZPlotArea::GetLeftAxis(int index) const
{
    return GetDependentAxis(ZAxisUsage::LeftSide, index);
}

ZLinearAxis* ZPlotArea::GetRightAxis(int index) const
{
    return GetDependentAxis(ZAxisUsage::RightSide, index);
}

bool ZPlotArea::IsDependentAxis(ZLinearAxis* axis) const
{
    return axis && (m_leftAxes.contains(axis) || m_rightAxes.contains(axis));
}

ZRenderSet* ZPlotArea::FindRenderSetOfAxis(ZLinearAxis* axis) const
{
    // Null is sorted out before the search: the search compares pointers, so a null axis would
    // match a render set that has no dependent axis.
    const int index = axis ? IndexOfRenderSetOfAxis(axis) : -1;
    return index >= 0 ? m_renderSets.at(index) : nullptr;
}

int ZPlotArea::IndexOfRenderSetOfAxis(ZLinearAxis* axis) const
{
    // The position in the list is the answer, and the first match wins. Null entries are skipped
    // but still counted in the index.
    for (int i = 0; i < m_renderSets.size(); ++i) {
        if (m_renderSets.at(i) && m_renderSets.at(i)->GetDependentAxis() == axis)
            return i;
    }
    return -1;
}

ZRenderSet* ZPlotArea::RenderSetAt(int index) const
{
    return index >= 0 && index < m_renderSets.size() ? m_renderSets.at(index) : nullptr;
}

// Falls back to the first left axis when no reference has been chosen, and to null when the left
// column is empty too.
ZLinearAxis* ZPlotArea::GridAxis() const
{
    if (m_referenceAxis)
        return m_referenceAxis;
    return m_leftAxes.isEmpty() ? nullptr : m_leftAxes.first();
}

bool ZPlotArea::AnyAxisHasFocus() const
{
    for (const ZLinearAxis* axis : DependentAxes()) {
        if (axis->hasFocus())
            return true;
    }
    return false;
}

void ZPlotArea::CollectAxes(QVector<ZLinearAxis*>& axes) const
{
    for (ZLinearAxis* axis : DependentAxes())
        axes.append(axis);
}

bool ZPlotArea::HitTestAxis(const QPointF& position, bool withIndependent, ZAxisUsage& usage) const
{
    // The usage is reset first, so a miss leaves a default one rather than the caller's old value.
    // The position is in the plot area's own coordinates, the same system as the geometry of its
    // child axes. Left axes are tried first, then right ones, then the independent axis, so the
    // earlier one wins where they overlap.
    usage = ZAxisUsage();
    if (!rect().contains(position))
        return false;
    auto* self = const_cast<ZPlotArea*>(this);
    for (int i = 0; i < m_leftAxes.size(); ++i) {
        if (m_leftAxes.at(i)->geometry().contains(position)) {
            usage = ZAxisUsage(self, ZAxisUsage::LeftSide, i);
            return true;
        }
    }
    for (int i = 0; i < m_rightAxes.size(); ++i) {
        if (m_rightAxes.at(i)->geometry().contains(position)) {
            usage = ZAxisUsage(self, ZAxisUsage::RightSide, i);
            return true;
        }
    }
    if (withIndependent && m_independentAxis && m_independentAxis->geometry().contains(position)) {
        usage = ZAxisUsage(self, ZAxisUsage::IndependentSide, m_rightAxes.size());
        return true;
    }
    return false;
}

// Appends one entry for each render set, even an empty one, so that starting from an empty list
// the entries line up with RenderSetAt. The three collectors that follow keep to the same rule.
void ZPlotArea::CollectRenderers(RendererLists& lists, bool onlyActive) const
{
    for (const ZRenderSet* set : m_renderSets) {
        ZRenderSet::InputDefinitions definitions;
        set->CollectInputDefinitions(definitions, onlyActive);
        lists.append(definitions);
    }
}

void ZPlotArea::CollectRendererLists(RendererLists& lists) const
{
    for (const ZRenderSet* set : m_renderSets) {
        ZRenderSet::InputDefinitions definitions;
        set->CollectShownInputDefinitions(definitions);
        lists.append(definitions);
    }
}

void ZPlotArea::CollectRendererTokens(const ZDataToken& token, RendererLists& lists) const
{
    for (const ZRenderSet* set : m_renderSets) {
        ZRenderSet::InputDefinitions definitions;
        set->CollectMatchingInputDefinitions(token, definitions);
        lists.append(definitions);
    }
}

void ZPlotArea::CollectRendererValues(QList<QVector<ZDataToken>>& lists) const
{
    for (const ZRenderSet* set : m_renderSets) {
        QVector<ZDataToken> tokens;
        set->GetInputTokens(tokens);
        lists.append(tokens);
    }
}

namespace {

// The axis' value under a plot-area point, its unit and the name of its bundle's input.
ZAxisValue AxisValueAt(const ZLinearAxis* axis, const QPointF& position, int input)
{
    ZAxisValue value;
    // The value is looked up in the axis' own coordinates, and only the coordinate along the axis
    // counts: x for a horizontal axis, y for a vertical one.
    const QPointF local = axis->mapFromParent(position);
    value.value = axis->PixelToValue(axis->IsHorizontal() ? local.x() : local.y());
    value.unitType = axis->GetAdapterUnitType();
    // The name stays empty when the axis has no bundle or the bundle has no source for this input;
    // value and unit are filled in regardless.
    if (const ZData::IDataBundle* bundle = axis->GetDataBundle()) {
        if (const ZData::IDataSource* source = bundle->GetInputSource(input))
            value.name = source->GetDisplayShortName();
    }
    return value;
}

// The data token of the source of the axis' bundle input; false when there is none.
bool AxisSourceToken(const ZLinearAxis* axis, int input, ZDataToken& token)
{
    const ZData::IDataBundle* bundle = axis->GetDataBundle();
    const ZData::IDataSource* source = bundle ? bundle->GetInputSource(input) : nullptr;
    // The token is left untouched on failure, so the caller keeps what it passed in.
    if (!source)
        return false;
    token = source->GetDataToken();
    return true;
}

} // namespace

void ZPlotArea::GetAxisValuesAt(const QPointF& position, QList<ZAxisValue>& values,
                                ZAxisValue& independent) const
{
    // Dependent axes read input 1 of their bundle and the independent axis reads input 0. Each
    // dependent axis adds a value, so the new values follow the order of DependentAxes.
    for (const ZLinearAxis* axis : DependentAxes())
        values.append(AxisValueAt(axis, position, 1));
    independent = m_independentAxis ? AxisValueAt(m_independentAxis, position, 0) : ZAxisValue();
}

void ZPlotArea::CollectAxisTokens(QVector<ZDataToken>& tokens, ZDataToken& independent) const
{
    // An axis without a source adds no token, so unlike the values of GetAxisValuesAt, positions
    // here need not match those of the axes.
    for (const ZLinearAxis* axis : DependentAxes()) {
        ZDataToken token;
        if (AxisSourceToken(axis, 1, token))
            tokens.append(token);
    }
    if (m_independentAxis)
        AxisSourceToken(m_independentAxis, 0, independent);
}

ZTwoDimensionDataRender* ZPlotArea::FindRenderer(const ZDataToken& token) const
{
    for (const ZRenderSet* set : m_renderSets) {
        ZRenderSet::InputDefinitions definitions;
        // Passing false takes in inactive renderers as well. The first definition with this
        // dependent token decides, in render set order.
        set->CollectInputDefinitions(definitions, false);
        for (const ZTwoDimensionDataRendererInputDefinition& definition : definitions) {
            if (definition.dependentToken == token)
                return definition.renderer;
        }
    }
    return nullptr;
}

ZTwoDimensionDataRender* ZPlotArea::FindRendererById(const QUuid& uniqueId) const
{
    // A null id is refused at once, as it would otherwise match a renderer whose own id is null.
    if (uniqueId.isNull())
        return nullptr;
    for (const ZRenderSet* set : m_renderSets) {
        if (!set)
            continue;
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            if (renderer && renderer->GetUniqueId() == uniqueId)
                return renderer;
        }
    }
    return nullptr;
}

// Gathers what is needed to describe a deletion. An axis without a render set gets index -1, and
// lastAxis uses the same limit of two by which DeleteDependentAxis refuses.
ZAxisDeletionInfo ZPlotArea::GetAxisDeletionInfo(ZLinearAxis* axis) const
{
    ZAxisDeletionInfo info;
    const ZAxisUsage usage = FindAxisUsage(axis);
    info.renderSetIndex = axis ? IndexOfRenderSetOfAxis(axis) : -1;
    info.side = usage.side;
    info.index = usage.index;
    info.lastAxis = CountDependentAxes() < 2;
    return info;
}

// --- The independent measurement ---------------------------------------------------------------

ZDataToken ZPlotArea::GetIndependentToken() const
{
    // Stays a default token when there is no independent axis or the axis has no bundle.
    ZDataToken token;
    const ZData::IDataBundle* bundle =
        m_independentAxis ? m_independentAxis->GetDataBundle() : nullptr;
    if (bundle)
        bundle->GetInputToken(token, 0);
    return token;
}

// Applies the change directly, without an undo command. The source name is kept because
// RequestMeasurementChange uses it as the old name in its undo text. The owner is told last, when
// the plot area and its axis already have the new token.
void ZPlotArea::SetIndependentMeasurement(const ZDataToken& token)
{
    m_independentSourceName = DataSourceNameOfToken(token);
    m_independentToken = token;
    if (m_independentAxis)
        m_independentAxis->ApplyMeasurement(token);
    if (m_owner)
        m_owner->OnIndependentMeasurementChanged(this, token);
}

double ZPlotArea::GetValueForToken(const ZDataToken& token) const
{
    // Without an owner, a temporary base-class owner supplies the default answer, so that default
    // is defined in one place.
    return m_owner ? m_owner->GetValueForToken(token) : IPlotAreaOwner().GetValueForToken(token);
}

// --- Owner of the independent axis -------------------------------------------------------------

namespace {

bool IsHorizontalAxis(const ZLinearAxis* axis)
{
    return axis && axis->IsHorizontal();
}

} // namespace

void ZPlotArea::RequestMeasurementChange(ZLinearAxis* axis, const ZDataToken& to,
                                         const ZDataToken& from)
{
    // Only the horizontal axis may change the independent measurement; a vertical or null axis is
    // ignored.
    if (!IsHorizontalAxis(axis))
        return;
    const QString name = DataSourceNameOfToken(to);
    ZUndoStack* stack = ZUndoStack::Instance();
    // The text needs the old name, so it is built before the change is made. The macro encloses
    // both the render sets' replacements and the plot area's own command, so that whatever they
    // push forms one undo step.
    stack->BeginMacro(ChangeIndependentAxisText().arg(m_independentSourceName, name));
    for (ZRenderSet* set : m_renderSets)
        set->ReplaceIndependentMeasurement(to, from);
    stack->Push(new ZRedoUndoIndependentMeasurementChange(this, to, from));
    stack->EndMacro();
}

void ZPlotArea::RequestAddMeasurement(ZLinearAxis* axis, const ZDataToken& token)
{
    if (!IsHorizontalAxis(axis))
        return;
    for (ZRenderSet* set : m_renderSets)
        set->AddIndependentMeasurement(token, false);
}

void ZPlotArea::RequestMeasurementChangeAlternate(ZLinearAxis* axis, const ZDataToken& to,
                                                  const ZDataToken& from)
{
    RequestMeasurementChange(axis, to, from);
}

// The axis is not consulted: the command is for the whole plot area. The unit's display name goes
// along with its number.
void ZPlotArea::RequestUnitChange(ZLinearAxis*, int unit)
{
    ZUndoStack::Instance()->Push(new ZRedoUndoPlotAreaUnitOfMeasureChange(
        this, unit, ZDatasheetStrings::Instance().UnitName(unit)));
}

void ZPlotArea::ApplyUnit(ZLinearAxis* axis, int unit)
{
    // A dependent axis that follows another one switches its own unit, not the independent one.
    if (axis && !axis->IsHorizontal())
        return;
    ApplyUnitToRenderSets(unit);
}

void ZPlotArea::RequestAdapterChange(ZLinearAxis*, const AdapterChangeRequest& adapter)
{
    ZUndoStack::Instance()->Push(new ZRedoUndoPlotAreaAdapterChange(this, adapter));
}

int ZPlotArea::GetToolMode() const
{
    // Modes 1 and 3 share tool mode 1, and modes 4 to 7 map to two less, so 6 gives 4. Everything
    // else, 0 and 2 included, gives 0.
    switch (GetInteractionMode()) {
    case 1:
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 3;
    case 6:
        return 4;
    case 7:
        return 5;
    default:
        return 0;
    }
}

bool ZPlotArea::IsVerticalAxis(ZLinearAxis* axis) const
{
    // A null axis also counts as vertical, since the helper answers false for it.
    return !IsHorizontalAxis(axis);
}

void ZPlotArea::CollectIndependentDataSetIds(QSet<QUuid>& ids) const
{
    // Without an independent bundle, the id of a default token is inserted, so the set gains an
    // entry in that case too unless it already holds that id.
    ids.insert(GetIndependentToken().DataSetID());
}
