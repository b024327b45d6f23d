// How a spectrum coordinates tool finds, keeps, follows and loses the point it sits on.
#include "app/graphs/spec_coordinates_tool.h"

#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/adapter_change_request.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"

#include <QTimer>

#include <cmath>

namespace {

// Decides whether NearestIndex may steer by a value. A NaN would compare false with everything and
// send the search to the right at each step, so one such x ends the search instead.
bool AssociationSearchable(const ZDataValue& value)
{
    const std::uint32_t kind = value.Kind();
    return !std::isnan(value.number) && kind != ZDataValue::KindEmpty &&
           kind != ZDataValue::KindImaginary && (value.header & ZDataValue::UnusableMask) == 0;
}

// The repository's token of the run's data set in the source; empty when there is none.
ZDataToken AssociationRunToken(const QUuid& sourceId, const QUuid& runId)
{
    // Callers tell the empty token by its null EUID and must test that before they ask the plot
    // area for a renderer.
    ZData::IDataInfo* info = DataSetInfoOfToken(ZDataToken(sourceId, runId, 0, 0));
    return info ? info->GetDataToken() : ZDataToken();
}

// FindBundleOnAxis compares this with GetSourceType(). The read-out code keeps a constant of its
// own with the same value, so the two have to change together.
constexpr qint32 AssociationCalculatedSource = 1007;
// A calculated concentration keeps its values in the data set numbered (10, 1).
constexpr qint32 AssociationCalculationKind = 10;
constexpr qint32 AssociationCalculationNumber = 1;

// A source that is not live gives -1. Two such sources therefore compare as one type in
// FindBundleOnAxis, and the run lookup that follows decides.
qint32 AssociationSourceType(const QUuid& sourceId)
{
    ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(sourceId);
    return source ? source->GetSourceType() : -1;
}

// The token of the data set a calculated concentration keeps its values in; empty when it has
// none.
ZDataToken AssociationCalculationToken(const QUuid& sourceId)
{
    // The lookup can stop at two places, at a source without a measurement or a measurement
    // without that data set. Both end in the empty token.
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(sourceId);
    ZData::IDataInfo* set =
        measurement ? measurement->FindDataSetInfo(AssociationCalculationKind,
                                                   AssociationCalculationNumber)
                    : nullptr;
    return set ? set->GetDataToken() : ZDataToken();
}

} // namespace

// Halves the range until the probe stops moving, then compares the neighbour. It needs x values in
// ascending order. The parameter last is the highest index, not the count, and below 2 the answer
// is -1. With x at 400, 410, 420, 430, 440 and 428 asked for, the probes are 2, 3 and 2 again;
// point 3 is 2 away and point 2 is 8 away, so the result is 3.
int SpecCoordinatesTool::NearestIndex(ZData::IDataBundle* bundle, int last, double x)
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(bundle);
    if (!points || last < 2)
        return -1;
    int low = 0;
    int high = last;
    int probe = last / 2;
    double d = 0.0;
    int next = probe;
    for (;;) {
        ZDataValue px;
        ZDataValue py;
        if (points->GetPoint(probe, px, py) != 0 || !AssociationSearchable(px))
            return -1;
        d = px.number;
        if (x < d)
            high = probe;
        else
            low = probe;
        // Rounds down, so the probe settles on the lower end of the last interval and the loop
        // stops once low and high are neighbours.
        next = low + (high - low) / 2;
        if (next == probe)
            break;
        probe = next;
    }
    // The loop does not probe the last index itself; that point is reached only as the neighbour r
    // + 1. For x = 500 in the example above, r stops at 3 and the comparison 70 >= -60 moves it to
    // 4.
    const int r = probe;
    ZDataValue nx;
    ZDataValue ny;
    if (x > d) {
        // Halfway between two points the higher index wins: 425 between 420 and 430 gives 5 >= 5
        // and so the point at 430.
        if (points->GetPoint(r + 1, nx, ny) == 0 && (x - d) >= (nx.ToDouble() - x))
            return r + 1;
    } else if (r > 0 && points->GetPoint(r - 1, nx, ny) == 0 && (x - nx.ToDouble()) < (d - x)) {
        return r - 1;
    }
    return r;
}

// GetPoint answers 0 on success. On failure x and y keep what the caller put there. A value that
// was read may still be non-finite, so callers that place the marker test for that themselves.
bool SpecCoordinatesTool::ReadPoint(ZData::IDataBundle* bundle, int index, double& x,
                                    double& y) const
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(bundle);
    ZDataValue px;
    ZDataValue py;
    if (!points || index < 0 || points->GetPoint(index, px, py) != 0)
        return false;
    x = px.ToDouble();
    y = py.ToDouble();
    return true;
}

// Reads the quick calculation applied to input 1, the dependent values. An invalid QVariant stands
// for no bundle or no such adapter, so results can be compared without a separate test.
QVariant SpecCoordinatesTool::QuickCalcIdentity(ZData::IDataBundle* bundle) const
{
    AdapterChangeRequest option;
    if (!bundle ||
        !bundle->GetInputAdapterOption(1, AdapterChangeRequest::QuickCalcAdapterType, option))
        return QVariant();
    return option.firstParameter;
}

// Tries to set the tool on the run's point nearest to x, or on the newest point for a monitor.
// Success clears m_pendingAttach and returns true. Any failure on the way falls through to the
// end, where the wanted text goes into the editor and m_pendingAttach records that the attachment
// is still owed.
bool SpecCoordinatesTool::AttachToRun(const QUuid& sourceId, const QUuid& runId, double x,
                                      bool checkEnds, const QString& label)
{
    ZPlotArea* plotArea = GetPlotArea();
    QUuid source = sourceId;
    // A caller that names no source means the one the left axis shows at present.
    if (source.isNull() && plotArea && plotArea->GetLeftAxis(0))
        source = plotArea->GetLeftAxis(0)->CurrentDataToken().EUID();
    const ZDataToken token = AssociationRunToken(source, runId);
    ZTwoDimensionDataRender* renderer =
        plotArea && !token.EUID().isNull() ? plotArea->FindRenderer(token) : nullptr;
    SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr;
    // The first attempt ends the untouched state even if it fails further down, because the text
    // put into the editor below must not compete with the prompt.
    if (m_uninitialized) {
        m_uninitialized = false;
        if (editor) {
            editor->ClearForEntry();
            editor->SetShowingPrompt(false);
        }
    }
    ZData::IDataBundle* bundle = renderer ? renderer->GetBundle() : nullptr;
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(bundle);
    // A hidden renderer counts as no run, so the tool does not settle on a curve the user cannot
    // see.
    if (renderer && renderer->ShowRenderer && points) {
        const int n = points->GetCount();
        if (n > 0) {
            const int index = m_monitor ? n - 1 : NearestIndex(points, n - 1, x);
            double px = 0.0;
            double py = 0.0;
            if (index >= 0 && ReadPoint(points, index, px, py)) {
                SetBoxColors(renderer->BaseColor, renderer->BaseColor);
                SetCurrentColor(renderer->BaseColor);
                // The index has to be recorded and the tool marked as associated before
                // AssociateWithPoint. That method takes the index from PointIndex(), and the
                // read-out and binding it starts both ask IsAssociatedWithData().
                SetPointRecord(index, QPointF(px, py));
                SetAssociatedWithData(true);
                AssociateWithPoint(px, py, bundle);
                // The text goes in after AssociateWithPoint, whose read-out may itself have
                // written the point's x. Without a label, typed text stays unless it lies past an
                // end: 750 typed on a run from 400 to 700 lands on the last point, and the editor
                // then shows 700 in the tool's decimals.
                if (!label.isEmpty()) {
                    PutIntoEditor(label);
                } else if (editor && checkEnds &&
                           ((index == 0 && x < px) || (index == n - 1 && x > px))) {
                    // A value beyond the spectrum shows where the tool really went.
                    PutIntoEditor(
                        ZNumberFormatter::FormatNumber(px, true, m_independentDecimals, false, false));
                }
                m_pendingAttach = false;
                return true;
            }
        } else if (m_monitor) {
            // A monitor may attach to a run that has no points yet. Index 0 with a zero point is
            // only a placeholder; OnStoredPoint fails for it, so the read-out shows the
            // missing-value text until the first point arrives.
            SetBoxColors(renderer->BaseColor, renderer->BaseColor);
            SetCurrentColor(renderer->BaseColor);
            SetPointRecord(0, QPointF());
            SetAssociatedWithData(true);
            AssociateWithPoint(0.0, 0.0, bundle);
            if (!label.isEmpty())
                PutIntoEditor(ZResourceManager::GetString(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT));
            m_pendingAttach = false;
            return true;
        }
    }
    if (!label.isEmpty()) {
        PutIntoEditor(label);
    } else if (editor) {
        // Text that already names x within 0.001 stays as the user typed it. The negated
        // comparison also catches a NaN difference, which a plain >= 0.001 would let through.
        bool invalid = false;
        const double typed = ZNumberFormatter::ParseNumber(EditorText(), &invalid);
        if (invalid || !(std::abs(typed - x) < 0.001))
            PutIntoEditor(IndependentFormatter().FormatValue(x));
    }
    m_pendingAttach = true;
    return false;
}

// Makes the bundle's input 1 the tool's data and moves the record, marker, read-out and guide
// lines to the point. The index must be set beforehand, as only the coordinates are passed in.
void SpecCoordinatesTool::AssociateWithPoint(double x, double y, ZData::IDataBundle* bundle)
{
    ZDataToken token;
    if (bundle)
        bundle->GetInputToken(token, 1);
    SetDataToken(token);
    SetPointRecord(PointIndex(), QPointF(x, y));
    // Keeps the next read-out from replacing typed text with the formatted x. A monitor has no
    // typed place to protect, so its editor may follow the point.
    if (!m_monitor)
        m_skipEditorSync = true;
    if (ZAttachableAnnotation* annotation = Annotation()) {
        // A point without finite coordinates has no place on the axes, so the marker stays where
        // it was.
        if (std::isfinite(x) && std::isfinite(y))
            annotation->SetBoxCenterInUnits(QPointF(x, y));
    }
    UpdateReadOut();
    // Has to come before BindToBundle, which compares this identity with that of the bundle it is
    // given to set m_adapterTokenVisible.
    m_adapterToken = QuickCalcIdentity(Bundle());
    BindToBundle(token, bundle);
    // The marker went to the point: the guide lines cross there, not where it stood.
    UpdateGuideLines();
}

// Holds the change and deletion subscriptions of one bundle at a time. The early return keeps a
// repeated call from adding the delegates twice, which would run the handlers twice for each
// change. Passing null only unsubscribes.
void SpecCoordinatesTool::Follow(ZData::IDataBundle* bundle)
{
    if (m_followed == bundle)
        return;
    if (m_followed) {
        m_followed->BundleDataChanged.RemoveDelegate(this,
                                                     &SpecCoordinatesTool::OnBundleDataChanged);
        m_followed->DataBundleDeleted.RemoveDelegate(this,
                                                     &SpecCoordinatesTool::OnFollowedBundleDeleted);
    }
    m_followed = bundle;
    if (m_followed) {
        m_followed->BundleDataChanged.AddDelegate(this, &SpecCoordinatesTool::OnBundleDataChanged);
        m_followed->DataBundleDeleted.AddDelegate(this,
                                                  &SpecCoordinatesTool::OnFollowedBundleDeleted);
    }
}

void SpecCoordinatesTool::OnFollowedBundleDeleted(ZData::IDataBundle& bundle,
                                                  ZData::ZDataBundleDeletedEventArgs&)
{
    // Lets go of the raw pointer during the deletion event, so a later Follow does not unsubscribe
    // from a bundle that is gone.
    if (&bundle == m_followed)
        Follow(nullptr);
}

// Changes only the difference between the old and the new list. Going from A and B to B and C
// unsubscribes A, subscribes C and leaves B alone. That matters because the read-out can be
// rebuilt from within B's own change event. The list must hold no bundle twice; ValueOnAxis sees
// to that when it collects them.
void SpecCoordinatesTool::WatchReadBundles(const QVector<ZData::IDataBundle*>& bundles)
{
    for (ZData::IDataBundle* watched : qAsConst(m_readBundles)) {
        if (bundles.contains(watched))
            continue;
        watched->BundleDataChanged.RemoveDelegate(this,
                                                  &SpecCoordinatesTool::OnReadBundleDataChanged);
        watched->DataBundleDeleted.RemoveDelegate(this, &SpecCoordinatesTool::OnReadBundleDeleted);
    }
    for (ZData::IDataBundle* bundle : bundles) {
        if (m_readBundles.contains(bundle))
            continue;
        bundle->BundleDataChanged.AddDelegate(this, &SpecCoordinatesTool::OnReadBundleDataChanged);
        bundle->DataBundleDeleted.AddDelegate(this, &SpecCoordinatesTool::OnReadBundleDeleted);
    }
    // Stored last, since both loops compare against the previous list.
    m_readBundles = bundles;
}

void SpecCoordinatesTool::OnReadBundleDataChanged(ZData::IDataBundle& bundle,
                                                  ZData::ZBundleDataChangedEventArgs& args)
{
    // The followed bundle rebuilds the read-out itself, with its own point.
    if (&bundle == m_followed || !m_readBundles.contains(&bundle) || m_refreshing)
        return;
    // With the tool at index 120, a change of points 100 to 150 rebuilds the read-out and one of 0
    // to 99 does not. A monitor takes any change.
    if (!m_monitor && (PointIndex() < args.FirstIndex || PointIndex() > args.LastIndex))
        return;
    // Only a value on another axis changed, not the tool's place, so the text in the editor must
    // survive the rebuild.
    m_skipEditorSync = true;
    UpdateReadOut();
}

void SpecCoordinatesTool::OnReadBundleDeleted(ZData::IDataBundle& bundle,
                                              ZData::ZDataBundleDeletedEventArgs&)
{
    // Forgotten here so that the next WatchReadBundles does not call into a deleted bundle.
    m_readBundles.removeAll(&bundle);
}

// Waits for a bundle that belongs on the tool's axis but does not hold the tool's point yet.
// RefreshDataAssociation starts the wait and ends it by passing null once the point can be read.
void SpecCoordinatesTool::AwaitAxisBundle(ZData::IDataBundle* bundle)
{
    if (m_awaitedAxisBundle == bundle)
        return;
    if (m_awaitedAxisBundle) {
        m_awaitedAxisBundle->BundleDataChanged.RemoveDelegate(
            this, &SpecCoordinatesTool::OnAxisBundleDataChanged);
        m_awaitedAxisBundle->DataBundleDeleted.RemoveDelegate(
            this, &SpecCoordinatesTool::OnAxisBundleDeleted);
    }
    m_awaitedAxisBundle = bundle;
    if (bundle) {
        bundle->BundleDataChanged.AddDelegate(this, &SpecCoordinatesTool::OnAxisBundleDataChanged);
        bundle->DataBundleDeleted.AddDelegate(this, &SpecCoordinatesTool::OnAxisBundleDeleted);
    }
}

void SpecCoordinatesTool::OnAxisBundleDataChanged(ZData::IDataBundle& bundle,
                                                  ZData::ZBundleDataChangedEventArgs&)
{
    double x = 0.0;
    double y = 0.0;
    // Changes are ignored until the tool's own index can be read, and while a refresh is already
    // queued. Many announcements in one burst thus lead to a single refresh.
    if (&bundle != m_awaitedAxisBundle || m_axisBundleRefreshScheduled ||
        !ReadPoint(&bundle, PointIndex(), x, y))
        return;
    // The bundle announces while it works through the points: the tool moves once it is done.
    m_axisBundleRefreshScheduled = true;
    // A zero delay runs the refresh from the event loop after the current handlers have returned.
    // With the tool as context object, Qt drops the call if the tool is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change arriving during or after it can queue
        // another one.
        m_axisBundleRefreshScheduled = false;
        // The wait may have ended, or the bundle may have been deleted, between queueing and
        // running.
        if (m_awaitedAxisBundle)
            RefreshDataAssociation();
    });
}

void SpecCoordinatesTool::OnAxisBundleDeleted(ZData::IDataBundle& bundle,
                                              ZData::ZDataBundleDeletedEventArgs&)
{
    // A refresh already queued then finds null and does nothing.
    if (&bundle == m_awaitedAxisBundle)
        m_awaitedAxisBundle = nullptr;
}

// Connects the bundle only when the tool is associated and the token is still the one it holds, so
// late news about an earlier run cannot take the tool over. The refresh at the end runs in either
// case, because it also decides whether the tool is shown.
void SpecCoordinatesTool::BindToBundle(const ZDataToken& token, ZData::IDataBundle* bundle)
{
    const QVariant identity = QuickCalcIdentity(bundle);
    if (IsAssociatedWithData()) {
        m_adapterTokenVisible = m_adapterToken == identity;
        if (bundle && token == GetDataToken()) {
            // ConnectToBundle and Follow go together: OnBundleDataChanged ignores events of a
            // followed bundle that is not also Bundle().
            ConnectToBundle(bundle);
            Follow(bundle);
            ZPlotArea* plotArea = GetPlotArea();
            if (ZTwoDimensionDataRender* renderer = plotArea ? plotArea->FindRenderer(token)
                                                             : nullptr)
                SetRendererId(renderer->GetUniqueId());
        }
    }
    RefreshDataAssociation();
}

void SpecCoordinatesTool::OnAssociatedDataChanged(const ZDataToken& token,
                                                  ZTwoDimensionDataRender* renderer)
{
    // Without a renderer there is no bundle to connect, and the refresh then works out from the
    // token whether the tool has to hide.
    BindToBundle(token, renderer ? renderer->GetBundle() : nullptr);
}

// Looks for the bundle the tool should move to because its axis now shows another source. Null
// means there is nothing to move to, which covers a missing axis, an unchanged source, no matching
// run and a hidden renderer.
ZData::IDataBundle* SpecCoordinatesTool::FindBundleOnAxis(bool secondAxis,
                                                         const ZDataToken& token) const
{
    ZPlotArea* plotArea = GetPlotArea();
    ZLinearAxis* axis =
        plotArea ? (secondAxis ? plotArea->GetRightAxis(0) : plotArea->GetLeftAxis(0)) : nullptr;
    if (!axis)
        return nullptr;
    const ZDataToken axisToken = axis->CurrentDataToken();
    // Ends the round trip through RefreshDataAssociation and AssociateWithPoint: once the tool has
    // taken over the axis' source, the next pass finds nothing to move to.
    if (axisToken.EUID() == token.EUID())
        return nullptr;
    // The axis' measurement for the tool's run: the same run where both are of one type; a
    // calculated concentration's own data set where it computes over the tool's run; the run a
    // calculated concentration computes over where the tool sits on one.
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    const qint32 axisType = AssociationSourceType(axisToken.EUID());
    quint32 runNumber = 0;
    QUuid runId;
    ZDataToken runToken;
    if (axisType == AssociationSourceType(token.EUID())) {
        // A run has the same data set id in both sources, so only the source part of the token is
        // exchanged.
        runToken = AssociationRunToken(axisToken.EUID(), token.DataSetID());
    } else if (axisType == AssociationCalculatedSource) {
        // RunOfSource fills runId with the run the calculation is based on. The calculation
        // qualifies only if that is the very run the tool sits on.
        if (services.RunOfSource(axisToken.EUID(), runNumber, runId) &&
            runId == token.DataSetID())
            runToken = AssociationCalculationToken(axisToken.EUID());
    } else if (services.RunOfSource(token.EUID(), runNumber, runId)) {
        // The reverse case: runId now comes from the tool's own source and is looked up in the
        // source the axis shows.
        runToken = AssociationRunToken(axisToken.EUID(), runId);
    }
    ZTwoDimensionDataRender* renderer =
        runToken.EUID().isNull() ? nullptr : plotArea->FindRenderer(runToken);
    return renderer && renderer->ShowRenderer ? renderer->GetBundle() : nullptr;
}

// Changes visibility only. Token, index and association stay, so a later RefreshDataAssociation
// can bring the tool back at the same point.
void SpecCoordinatesTool::HideForMissingData()
{
    ZSmartToolBase::SetShown(false);
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->HideParts();
    SetControlsVisible(false);
}

// Works in a fixed order: move to the bundle the axis asks for, else hide if the axis or the curve
// is missing, else connect if nothing is connected yet, and finally show the tool and rebuild its
// read-out.
void SpecCoordinatesTool::RefreshDataAssociation()
{
    // Binding a bundle asks for a refresh again; one pass is enough.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Clears the flag on each way out, including the early returns below. A flag left set would
    // block all later refreshes.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_refreshing};

    ZPlotArea* plotArea = GetPlotArea();
    const ZDataToken token = GetDataToken();
    if (PointIndex() >= 0 && IsAssociatedWithData()) {
        if (ZData::IDataBundle* other = FindBundleOnAxis(m_secondAxis, token)) {
            double x = 0.0;
            double y = 0.0;
            if (ReadPoint(other, PointIndex(), x, y)) {
                AwaitAxisBundle(nullptr);
                // Dropped by hand because AssociateWithPoint comes back here through BindToBundle,
                // and that nested pass has to run in full to show the tool. The guard clearing it
                // a second time does no harm.
                m_refreshing = false;
                AssociateWithPoint(x, y, other);
                return;
            }
            // The axis has its bundle, but the point is not in it yet. The tool carries on with
            // its present data and moves when the bundle has caught up.
            AwaitAxisBundle(other);
        }
    }
    if (m_secondAxis && (!plotArea || !plotArea->GetRightAxis(0))) {
        HideForMissingData();
        return;
    }
    ZTwoDimensionDataRender* renderer =
        plotArea && !token.EUID().isNull() ? plotArea->FindRenderer(token) : nullptr;
    const bool shown = renderer && renderer->ShowRenderer;
    // A tool on no point stays visible without a curve, and so does one on a point of the
    // unknowns, which does not depend on the renderer's own points.
    if (!shown && IsAssociatedWithData() && !m_attachedToUnknown) {
        HideForMissingData();
        return;
    }
    if (!Bundle() && renderer) {
        ConnectToBundle(renderer->GetBundle());
        Follow(renderer->GetBundle());
    }
    if (!m_monitor) {
        ZSmartToolBase::SetShown(true);
        if (ZAttachableAnnotation* annotation = Annotation())
            annotation->ShowParts();
    } else if (m_monitorVisible) {
        // A monitor is brought back only if it was switched on; a refresh must not reveal one that
        // was turned off.
        SetMonitorVisible(true);
    }
    m_skipEditorSync = true;
    UpdateReadOut();
}

// Concerns only tools on the second axis and returns at once for others. When the axis is there,
// it binds the tool to the right axis' data, either its present bundle or the same run in the
// source that axis shows.
void SpecCoordinatesTool::ShowForSecondAxis(bool secondAxisExists)
{
    if (!m_secondAxis)
        return;
    ZAttachableAnnotation* annotation = Annotation();
    if (!secondAxisExists) {
        ZSmartToolBase::SetShown(false);
        if (annotation)
            annotation->HideParts();
        SetControlsVisible(false);
        return;
    }
    ZSmartToolBase::SetShown(true);
    if (annotation)
        annotation->ShowParts();
    ZPlotArea* plotArea = GetPlotArea();
    ZLinearAxis* right = plotArea ? plotArea->GetRightAxis(0) : nullptr;
    if (Bundle() && right && annotation) {
        ZDataToken bundleToken;
        Bundle()->GetInputToken(bundleToken, 1);
        if (right->CurrentDataToken().EUID() == bundleToken.EUID()) {
            BindToBundle(GetDataToken(), Bundle());
            annotation->SetBoxDependentAxis(right, true);
        } else {
            const ZDataToken runToken =
                AssociationRunToken(right->CurrentDataToken().EUID(), bundleToken.DataSetID());
            ZTwoDimensionDataRender* renderer =
                runToken.EUID().isNull() ? nullptr : plotArea->FindRenderer(runToken);
            if (renderer && renderer->ShowRenderer && renderer->GetBundle()) {
                // The tool's own token is passed with the other bundle, so that the token check in
                // BindToBundle holds and the bundle is connected.
                BindToBundle(GetDataToken(), renderer->GetBundle());
                annotation->SetBoxDependentAxis(right, true);
                return;
            }
        }
    }
    UpdateReadOut();
}

// Gives up the data but keeps the tool's place: the index returns to 0 while Point() is recorded
// unchanged.
void SpecCoordinatesTool::DetachFromRun()
{
    DeletePreview();
    SetPointRecord(0, Point());
    ReleaseData();
    Follow(nullptr);
    ConnectToBundle(nullptr);
    UpdateReadOut();
}

// Moves the record, marker and guide lines but does not rebuild the read-out. It sets
// m_skipEditorSync, which the next UpdateReadOut uses up, so callers call that afterwards and put
// any new text into the editor themselves.
void SpecCoordinatesTool::TakePoint(int index, double x, double y)
{
    SetPointRecord(index, QPointF(x, y));
    m_skipEditorSync = true;
    DeletePreview();
    if (ZAttachableAnnotation* annotation = Annotation()) {
        if (std::isfinite(x) && std::isfinite(y))
            annotation->SetBoxCenterInUnits(QPointF(x, y));
    }
    UpdateGuideLines();
}

// Brings the stored coordinates up to date without moving the marker or touching the read-out. If
// the point cannot be read, the old record stays.
void SpecCoordinatesTool::RefreshPointRecord()
{
    double x = 0.0;
    double y = 0.0;
    if (ReadPoint(Bundle(), PointIndex(), x, y))
        SetPointRecord(PointIndex(), QPointF(x, y));
}

void SpecCoordinatesTool::TakeSavedPointFromData()
{
    // A document keeps the numbers the box showed when it was saved. Saved beside a run whose
    // points have moved since (wavelengths a calibration moved while recording), they would name
    // a point that no file of the run has; the box reads the run instead.
    double x = 0.0;
    double y = 0.0;
    // A monitor is left out because it goes to the newest point anyway. QPointF compares with a
    // small tolerance, so mere rounding in the saved numbers does not count as a move.
    if (m_monitor || !IsAssociatedWithData() || !ReadPoint(Bundle(), PointIndex(), x, y) ||
        !std::isfinite(x) || !std::isfinite(y) || QPointF(x, y) == Point())
        return;
    // Typed text inside the run survives the move. On a run from 400 to 700 a saved 512.3 stays,
    // while 750 is replaced by the x of the point.
    const bool typedWithin = !m_savedIndependentText.isEmpty() && TypedValueWithinRun();
    TakePoint(PointIndex(), x, y);
    if (!typedWithin && m_lineRenderer)
        PutIntoEditor(IndependentFormatter().FormatValue(x));
    UpdateReadOut();
}

bool SpecCoordinatesTool::TypedValueWithinRun() const
{
    // As when it was typed: a value beyond the run's ends shows the end point's x instead.
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(Bundle());
    const int n = points ? points->GetCount() : 0;
    bool invalid = false;
    const double typed = ZNumberFormatter::ParseNumber(m_savedIndependentText, &invalid);
    double firstX = 0.0;
    double lastX = 0.0;
    double unused = 0.0;
    // Reads the ends at the first and last index, so it needs ascending x. The ends themselves
    // count as within. The order matters: firstX and lastX are filled by the calls before they are
    // compared, and an empty run stops at n > 0.
    return n > 0 && !invalid && ReadPoint(Bundle(), 0, firstX, unused) &&
           ReadPoint(Bundle(), n - 1, lastX, unused) && typed >= firstX && typed <= lastX;
}

void SpecCoordinatesTool::OnBundleDataChanged(ZData::IDataBundle& bundle,
                                              ZData::ZBundleDataChangedEventArgs& args)
{
    // The followed bundle and the connected one can differ for a while; only the connected one may
    // move the tool.
    if (!Bundle() || &bundle != Bundle())
        return;
    double x = 0.0;
    double y = 0.0;
    if (m_monitor) {
        // A monitor moves on to the newest point and never back.
        if (args.LastIndex < PointIndex() || !ReadPoint(Bundle(), args.LastIndex, x, y))
            return;
        TakePoint(args.LastIndex, x, y);
        if (m_lineRenderer)
            PutIntoEditor(IndependentFormatter().FormatValue(x));
        UpdateReadOut();
        return;
    }
    if (PointIndex() < args.FirstIndex || PointIndex() > args.LastIndex ||
        !ReadPoint(Bundle(), PointIndex(), x, y))
        return;
    // The text typed for the point stays while it names the point; a point that moved along x
    // (a standard's concentration typed anew) is named by where it stands now.
    ZNumberFormatter format = IndependentFormatter();
    // Must be worked out before TakePoint overwrites Point(). Comparing the formatted texts
    // ignores shifts too small to show: with one decimal, 500.02 to 500.04 is no move, but 500.04
    // to 500.06 is.
    const bool moved = format.FormatValue(Point().x()) != format.FormatValue(x);
    TakePoint(PointIndex(), x, y);
    if (moved && m_lineRenderer) {
        // The saved text names the old place and would otherwise pass for a typed value later on.
        m_savedIndependentText.clear();
        PutIntoEditor(format.FormatValue(x));
    }
    UpdateReadOut();
}

// --- Snapping ----------------------------------------------------------------------------------

bool SpecCoordinatesTool::FindNearestUnknownPoint(ZTwoDimensionDataRender* renderer, int& best,
                                                  QPointF& point) const
{
    SpecMultiValueRenderer* overlay =
        m_spectrumPlotArea ? m_spectrumPlotArea->GetOverlayRenderer() : nullptr;
    ZSmartToolBox* marker = Marker();
    if (!overlay || !renderer || !marker || !renderer->GetXAxis() || !renderer->GetYAxis())
        return false;
    QVector<double> xs;
    QVector<double> ys;
    // Nothing to snap to without values. The parameter best comes in as the distance to beat and
    // goes out as the distance found, unchanged if no point wins.
    if (overlay->GetValues(xs, ys) <= 0)
        return false;
    QGraphicsItem* area = marker->parentItem();
    const QPointF centre = marker->mapToScene(marker->rect().center());
    bool found = false;
    for (int i = 0; i < xs.size() && i < ys.size(); ++i) {
        const QPointF pixel(renderer->GetXAxis()->ValueToPixel(xs.at(i)),
                            renderer->GetYAxis()->ValueToPixel(ys.at(i)));
        // Axis pixels are in the coordinates of the marker's parent item, while the marker's
        // centre is taken in the scene, so the point is mapped there before measuring.
        const QPointF scene = area ? area->mapToScene(pixel) : pixel;
        const int distance = int((scene - centre).manhattanLength());
        // Strictly smaller, so at equal distance the spectrum's own point, or an earlier unknown,
        // keeps the tool. The distance is the sum of both offsets cut to whole pixels: 3.6 and 4.2
        // give 7.
        if (distance < best && distance < SnapDistance()) {
            best = distance;
            point = QPointF(xs.at(i), ys.at(i));
            found = true;
        }
    }
    return found;
}

// Needs a renderer, which it uses unchecked. The index stays as it was, because the point comes
// from the overlay's values and not from the connected bundle. The caller sets the data token and
// axis side afterwards.
void SpecCoordinatesTool::AssociateWithUnknownPoint(ZTwoDimensionDataRender* renderer,
                                                    const QPointF& point, int distance)
{
    SetAssociatedWithData(true);
    SetDependentAxis(renderer->GetYAxis());
    SetPointRecord(PointIndex(), point);
    SetCurrentColor(renderer->BaseColor);
    SetBoxColors(renderer->BaseColor, renderer->BaseColor);
    ConnectToBundle(renderer->GetBundle());
    Follow(renderer->GetBundle());
    ZSmartToolBox* marker = Marker();
    if (!marker || !renderer->GetXAxis() || !renderer->GetYAxis())
        return;
    const QPointF pixel(renderer->GetXAxis()->ValueToPixel(point.x()),
                        renderer->GetYAxis()->ValueToPixel(point.y()));
    // The share falls from 1 on the point towards 0 at the snap limit: 5 pixels away with a snap
    // distance of 20 gives 0.75. The cast to double keeps the division from being cut to 0.
    ShowAtPoint(marker->geometry().topLeft(), marker->GetBoxSize(), pixel.toPoint(),
                renderer->BaseColor, 1.0 - double(distance) / SnapDistance(),
                renderer->GetYAxis());
}

// The left axis wins when both show the source. If it does not match and there is no right axis,
// m_secondAxis keeps its value, which is why the drag handler resets it first.
void SpecCoordinatesTool::DetermineAxisSide(const ZDataToken& token)
{
    ZPlotArea* plotArea = GetPlotArea();
    ZLinearAxis* left = plotArea ? plotArea->GetLeftAxis(0) : nullptr;
    ZLinearAxis* right = plotArea ? plotArea->GetRightAxis(0) : nullptr;
    if (left && left->CurrentDataToken().EUID() == token.EUID())
        m_secondAxis = false;
    else if (right)
        m_secondAxis = right->CurrentDataToken().EUID() == token.EUID();
}

void SpecCoordinatesTool::OnAggregatedNearestPoint(ZRenderSetAggregator* aggregator,
                                                   ZTwoDimensionDataRender* renderer,
                                                   const ZData::ZFindNearestPointEventArgs& args,
                                                   int distance)
{
    // Nearest-point answers that arrive when no drag is going on must not move a placed tool.
    if (!IsDragging())
        return;
    m_secondAxis = false;
    int best = distance;
    QPointF unknown;
    // An unknown's point is taken only if it is nearer than the spectrum's point, whose distance
    // best starts from.
    if (renderer && FindNearestUnknownPoint(renderer, best, unknown)) {
        AssociateWithUnknownPoint(renderer, unknown, best);
        SetDataToken(renderer->GetDataToken());
        DetermineAxisSide(renderer->GetDataToken());
    } else if (distance < SnapDistance() && renderer) {
        ZCoordinatesTool::OnAggregatedNearestPoint(aggregator, renderer, args, distance);
        // The base class does the snapping to the spectrum; following whatever bundle is connected
        // afterwards keeps the change events in step with it.
        Follow(Bundle());
        DetermineAxisSide(renderer->GetDataToken());
    } else {
        // Nothing is within reach: the tool lets go of its data, but its place stays recorded.
        DeletePreview();
        SetPointRecord(0, Point());
        ReleaseData();
        Follow(nullptr);
    }
    if (ZAttachableAnnotation* annotation = Annotation()) {
        const bool associated = IsAssociatedWithData();
        if (associated)
            m_adapterToken = QuickCalcIdentity(Bundle());
        // The line style shows during the drag whether letting go here would leave the tool on a
        // point: dashed on data, solid when free.
        annotation->Line()->SetPenStyle(associated ? Qt::DashLine : Qt::SolidLine);
        annotation->Line()->update();
    }
}
