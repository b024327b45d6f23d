// The read-out tool of the spectrum graphs: a marker that sits on a point of a spectrum (or
// anywhere on the graph), a box with the wavelength (concentration, time) and the values there,
// arrows that step to the previous or next point, a typed value the tool jumps to, and, as the
// graph's monitor tool, a box alone that follows the newest point of a run while it is recorded.
#pragma once

#include "graph/tools/coordinates_tool.h"

#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <memory>

class SpecCoordinatesToolWavelengthLineRenderer;
class SpectrometerPlotArea;
class SpectrometerTwoDimensionDataRender;
class ZNumberFormatter;
namespace ZData {
class ZBundleDataChangedEventArgs;
}

class SpecCoordinatesTool : public ZCoordinatesTool {
    Q_OBJECT

public:
    static constexpr int RetryInterval = 500;
    // How long the entry line stays after the tool lost the focus.
    static constexpr int HideInterval = 250;

    // The parent is the plot area's data area; index is the tool's place among the graph's
    // tools and staggers new tools.
    SpecCoordinatesTool(QGraphicsWidget* parent, ZPlotArea* plotArea, ZGraphVisualLayerer* layerer,
                        int index);
    ~SpecCoordinatesTool() override;

    // The entry line of a tool set up for a page, on the read-out box; null without a box.
    static std::unique_ptr<SpecCoordinatesToolWavelengthLineRenderer>
    CreateLineRenderer(ZSmartToolBox* box, int pageType);
    // The index of the point whose x is nearest to x in points 0..last (ties go up), by binary
    // search over increasing x; -1 for fewer than three points or an unreadable point.
    static int NearestIndex(ZData::IDataBundle* bundle, int last, double x);

    bool SetUpForPageType(int pageType);
    // Puts the tool on the run's spectrum (a null source: the dependent axis' measurement) at
    // the point nearest x, a monitor at the newest point; false, to be retried, when the run
    // is not on the graph yet.
    bool AttachToRun(const QUuid& sourceId, const QUuid& runId, double x, bool checkEnds,
                     const QString& label);
    void DetachFromRun();
    void ShowForSecondAxis(bool secondAxisExists);
    void ApplyFontSize();
    // Retries AttachToRun for the run every 500 ms until it succeeds or is stopped.
    void StartRetry(const QUuid& runId);
    void StopRetry();
    bool IsRetrying() const { return m_retryTimer != 0; }
    // The x the entry line names, where a pending tool is to attach: what was typed, or where a
    // free marker was dragged to since; the tool's x when the line holds no number.
    double EntryLineX() const;
    // The run a typed value attaches the tool to while it has no data.
    void SetPendingRunId(const QUuid& runId) { m_pendingRunId = runId; }

    // Where the read-out box may stand in the area (the parent's rectangle): its delete control
    // stands at its right and reaches above its top, and both stay whole inside.
    QRectF ReadOutRoom(const QRectF& area) const;

    bool IsMonitorTool() const { return m_monitor; }
    void MakeMonitorTool();
    void SetMonitorVisible(bool visible);
    bool IsMonitorVisible() const { return m_monitor && m_monitorVisible; }

    // --- The graph-tool face -------------------------------------------------------------------
    void UpdateReadOut() override;
    // The registry's "rebuild the box text" step.
    void UpdateView() override { UpdateReadOut(); }
    // The next read-out leaves the editor's text alone.
    void SkipNextEditorSync() { m_skipEditorSync = true; }
    void RefreshDataAssociation() override;
    void OnAssociatedDataChanged(const ZDataToken& token, ZTwoDimensionDataRender* renderer) override;
    void PositionControls() override;
    // The entry line's editor has the keyboard focus.
    bool HasOtherFocus() const override;
    // Shows the entry line while the tool has the focus (or was never placed); hides it a
    // moment after the focus went.
    void OnToolFocusChanged(bool focused) override;
    void OnAggregatedNearestPoint(ZRenderSetAggregator* aggregator,
                                  ZTwoDimensionDataRender* renderer,
                                  const ZData::ZFindNearestPointEventArgs& args,
                                  int distance) override;
    // A "CoordinatesTool" child of the node.
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& element) override;

    // --- State read by the graph, the page view and tests --------------------------------------
    const QStringList& ReadOutLines() const { return m_readOutLines; }
    bool IsExpandedFormat() const { return m_expanded; }
    bool IsUninitialized() const { return m_uninitialized; }
    bool IsEditable() const { return m_editable; }
    int IndependentDecimals() const { return m_independentDecimals; }
    int PageType() const { return m_pageType; }
    bool IsPendingAttach() const { return m_pendingAttach; }
    const QUuid& PendingRunId() const { return m_pendingRunId; }
    bool IsAssociatedWithSecondAxis() const { return m_secondAxis; }
    const QString& SavedIndependentText() const { return m_savedIndependentText; }
    const QVariant& AdapterToken() const { return m_adapterToken; }
    bool IsAdapterTokenVisible() const { return m_adapterTokenVisible; }
    ZVisualControlElement* RightArrow() const { return m_rightArrow; }
    ZVisualControlElement* LeftArrow() const { return m_leftArrow; }
    SpecCoordinatesToolWavelengthLineRenderer* LineRenderer() const { return m_lineRenderer.get(); }
    bool IsLineHidePending() const { return m_hidePending; }
    // The text the entry line would hold: the tool's x in the independent format.
    QString IndependentText() const;
    // The x of the place a free marker was given, when the marker is drawn elsewhere: pushed
    // against an edge of the plot by axes that leave that place out of sight. The read-out names
    // that place.
    bool PushedMarkerOwnX(double& x) const;

signals:
    void SignalWavelengthSpecified(const QString& waveLength);
    void SignalWavelengthChanged(const QString& waveLength,
                                 SpectrometerTwoDimensionDataRender* renderer);

public slots:
    void SlotRightArrowPressed();
    void SlotLeftArrowPressed();
    void SlotControlElementFocusOut();
    void SlotWaveLenthAccepted();
    void SlotIndependentValueEntered(double wavelengthValue);
    void SlotIndependentEditorFocused(bool focused);
    void SlotToggleExpandedFormat();
    void SlotQuickCalcChosenOnAxis(int qcType);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

private:
    // --- Data association ----------------------------------------------------------------------
    bool ReadPoint(ZData::IDataBundle* bundle, int index, double& x, double& y) const;
    // Associated with a point that its run (or the unknowns' table) holds now.
    bool OnStoredPoint() const;
    void AssociateWithPoint(double x, double y, ZData::IDataBundle* bundle);
    void BindToBundle(const ZDataToken& token, ZData::IDataBundle* bundle);
    void Follow(ZData::IDataBundle* bundle);
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnFollowedBundleDeleted(ZData::IDataBundle& bundle,
                                 ZData::ZDataBundleDeletedEventArgs& args);
    // The read-out also shows values of other bundles (the run on the other axis): it is
    // rebuilt when their points change too, whichever bundle hears of a new scan first.
    void WatchReadBundles(const QVector<ZData::IDataBundle*>& bundles);
    void OnReadBundleDataChanged(ZData::IDataBundle& bundle,
                                 ZData::ZBundleDataChangedEventArgs& args);
    void OnReadBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    // The bundle of the measurement an axis now shows for the tool's run, still taking the
    // run's points: the tool goes to its point once the bundle holds it. Null stops waiting.
    void AwaitAxisBundle(ZData::IDataBundle* bundle);
    void OnAxisBundleDataChanged(ZData::IDataBundle& bundle,
                                 ZData::ZBundleDataChangedEventArgs& args);
    void OnAxisBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void TakePoint(int index, double x, double y);
    void RefreshPointRecord();
    // After a restore: the read-out shows the run's point at the saved index, not saved numbers
    // the run no longer holds there.
    void TakeSavedPointFromData();
    bool TypedValueWithinRun() const;
    ZData::IDataBundle* FindBundleOnAxis(bool secondAxis, const ZDataToken& token) const;
    bool FindNearestUnknownPoint(ZTwoDimensionDataRender* renderer, int& best,
                                 QPointF& point) const;
    void AssociateWithUnknownPoint(ZTwoDimensionDataRender* renderer, const QPointF& point,
                                   int distance);
    void DetermineAxisSide(const ZDataToken& token);
    void HideForMissingData();
    QVariant QuickCalcIdentity(ZData::IDataBundle* bundle) const;

    // --- Gestures ------------------------------------------------------------------------------
    void OnAnchorDragged(unsigned int kind, QPointF delta);
    void OnAnchorReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void OnBoxReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void SetArrowsShown(bool shown);
    void SetArrowsHeld(bool held);
    void PlaceArrows();
    void KeepBoxAndControlsInside();
    // Whether the accept control is offered: on "Analyze Solution" while the tool's value
    // differs from the wavelength stored with its run.
    void UpdateAcceptState(bool afterNumericChange);
    void InstallLineRenderer(bool install);
    // The editor shows text, leaving its prompt first.
    void PutIntoEditor(const QString& text);
    QString EditorText() const;
    // Where a saved tool without typed text goes back to: the editor's number, else the x.
    double TargetX() const;
    void StopHideTimer();
    // Opens or closes the entry line and lays the box out for it.
    void ShowEntryLine(bool shown);

    // --- Read-out text -------------------------------------------------------------------------
    ZNumberFormatter IndependentFormatter() const;
    ZNumberFormatter DependentFormatter() const;
    QString IndependentSymbol() const;
    QString MeasurementSymbol(ZLinearAxis* axis) const;
    QString DependentSymbol(int side) const;
    QString DependentUnit() const;
    // The value of the tool's run on the axis at the tool's point; the bundle read, when any,
    // is added to read.
    QString ValueOnAxis(ZLinearAxis* axis, QVector<ZData::IDataBundle*>* read = nullptr) const;
    // May fill an empty editor with the tool's x.
    // `at` is the x the line names when the editor holds none: where a free tool's marker
    // stands; the tool's own x when empty.
    QString IndependentLine(const QString& at = QString());
    QString XUnit() const;
    int GraphPageType() const;
    int GraphTabType() const;

    SpectrometerPlotArea* m_spectrumPlotArea;
    std::unique_ptr<SpecCoordinatesToolWavelengthLineRenderer> m_lineRenderer;
    ZVisualControlElement* m_rightArrow = nullptr;
    ZVisualControlElement* m_leftArrow = nullptr;
    ZData::IDataBundle* m_followed = nullptr;
    ZData::IDataBundle* m_awaitedAxisBundle = nullptr;
    bool m_axisBundleRefreshScheduled = false;
    QVector<ZData::IDataBundle*> m_readBundles;
    QVariant m_adapterToken;
    QStringList m_readOutLines;
    QString m_savedIndependentText;
    QUuid m_pendingRunId;
    int m_retryTimer = 0;
    int m_hideTimer = 0;
    bool m_hidePending = false;
    bool m_hideTimerFiring = false;
    int m_pageType = -1;
    int m_independentDecimals = 3;
    bool m_adapterTokenVisible = true;
    bool m_expanded = false;
    bool m_attachedToUnknown = false;
    bool m_uninitialized = true;
    bool m_secondAxis = false;
    bool m_skipEditorSync = false;
    bool m_pendingAttach = false;
    bool m_monitor = false;
    bool m_monitorVisible = false;
    bool m_editable = false;
    bool m_refreshing = false;
};
