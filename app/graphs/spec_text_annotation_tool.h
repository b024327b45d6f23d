// The text note of the spectrum graphs: the framework's note with the program's own editor,
// sizes for high-resolution screens, and attachment to the unknown-concentration points: while
// the anchor is dragged the nearest candidate gets a growing marker, the release pins the anchor
// to it, and the note then hides with its curve or when the curve's quick calculation changes.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "data/bundles/nearest_data_point.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/tools/annotation_tool.h"

#include <QPointer>
#include <QUuid>
#include <QVariant>

class SpectrometerPlotArea;
class SpectrometerTextEdit;
namespace ZData {
class IDataBundle;
class ZDataBundleDeletedEventArgs;
class ZInputAdapterChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

class SpecTextAnnotationTool : public ZTextAnnotationTool,
                               public IRenderSetAggregatorOwner,
                               public ZData::IDataBundleOwner {
    Q_OBJECT

public:
    static constexpr int CaptureDistance = 100;

    // A note opens beside what the graph shows, unless it is made to take a document's place.
    SpecTextAnnotationTool(QGraphicsWidget* dataArea, ZGraphVisualLayerer* layerer, int index,
                           ZPlotArea* plotArea, bool openBesideShown = true);
    ~SpecTextAnnotationTool() override;

    // The squared movement from which a release of the box ends a drag instead of a click: 16
    // on screens of more than 100 dots per inch, else the application's scale factor.
    static int ClickThreshold(double dotsPerInch, int scaleFactor);
    // The marker's look for a candidate at the distance: anchor side, opacity, line width.
    struct MarkerLook {
        double side;
        int opacity;
        int width;
    };
    static MarkerLook MarkerLookAt(int distance);

    // Shown with its curve (or always while free or on unknown concentrations).
    void UpdateVisibility();
    void RefreshDataAssociation() override { UpdateVisibility(); }
    void OnAssociatedDataChanged(const ZDataToken& token, ZTwoDimensionDataRender* renderer) override;
    void OnAggregatedNearestPoint(ZRenderSetAggregator* aggregator,
                                  ZTwoDimensionDataRender* renderer,
                                  const ZData::ZFindNearestPointEventArgs& args,
                                  int distance) override;
    // A "TextAnnotation" child with the note, its box, its text and its attachment.
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& element) override;

    QString GetOwnerDescription() const override { return QStringLiteral("SpecTextAnnotationTool"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    // --- State read by the graph and tests -----------------------------------------------------
    SpectrometerTextEdit* TextEdit() const;
    bool IsAttached() const { return m_attached; }
    bool IsSearching() const { return m_searching; }
    QPointF AttachedPoint() const { return m_attachedPoint; }
    bool QuickCalcMatches() const { return m_quickCalcMatches; }
    const QUuid& RendererId() const { return m_rendererId; }
    ZData::IDataBundle* WatchedBundle() const { return m_watched; }
    // The marker shown during a drag near a candidate; null otherwise.
    ZAttachableAnnotation* Marker() const;
    // A release of the anchor: the marker goes and an attached note pins its anchor.
    void FinishAttachment();
    // A release of the main box after a movement of (dx, dy).
    void HandleBoxRelease(double dx, double dy, int threshold);
    // The keys go to the note's words (a click on its box, or a note just made).
    void StartTyping();
    // Notes the words' keys leaving for a press on the note's own box or anchor: the drag that
    // press begins gives them back at its release.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves a new note's box off what the graph shows in its place, anchor room kept.
    void OpenBesideShownBoxes(QGraphicsItem* box, const QRectF& area, const QPointF& anchorOffset,
                              const QSizeF& anchorSize);
    void OnAnchorDragged(unsigned int kind, QPointF delta);
    void OnAnchorDropped(bool& handled, ZMouseReleaseEventArgs& args);
    void OnBoxDragged(unsigned int kind, QPointF delta);
    void OnBoxDropped(bool& handled, ZMouseReleaseEventArgs& args);
    void OnPartPressed(QGraphicsSceneMouseEvent* event);
    // The keys back to the words after a drag begun while the user was writing.
    void GiveBackKeys();
    void OnWordsChanged();
    void StartSearch();
    bool FindCandidate(ZTwoDimensionDataRender* renderer, int& best, QPointF& point) const;
    void ShowCandidate(ZTwoDimensionDataRender* renderer, const QPointF& point, int distance);
    void WatchBundle(ZData::IDataBundle* bundle);
    void OnDataSetDeleted(ZData::IDataBundle& bundle, ZData::ZInputDataSetDeletedEventArgs& args);
    void OnAdapterChanged(ZData::IDataBundle& bundle, ZData::ZInputAdapterChangedEventArgs& args);
    void OnWatchedBundleDeleted(ZData::IDataBundle& bundle,
                                ZData::ZDataBundleDeletedEventArgs& args);
    void LoseCandidate();
    void DeleteMarker();
    QVariant QuickCalcParameter(ZData::IDataBundle* bundle) const;
    ZTwoDimensionDataRender* SavedRunRenderer() const;

    SpectrometerPlotArea* m_spectrumPlotArea;
    QPointer<ZAttachableAnnotation> m_marker;
    ZData::IDataBundle* m_watched = nullptr;
    QPointF m_attachedPoint;
    QUuid m_rendererId;
    QVariant m_quickCalcParameter;
    double m_dragX = 0.0;
    double m_dragY = 0.0;
    double m_scale = 1.0;
    bool m_boxDragged = false;
    bool m_attached = false;
    bool m_attachedToUnknown = false;
    bool m_quickCalcMatches = true;
    bool m_searching = false;
    // Set while a document's words are given to the editor.
    bool m_loadingWords = false;
    // The words lost the keys in the event being handled (a press is given the focus first).
    bool m_wordsJustLostKeys = false;
    // A press on the box or anchor took the keys from the words: its release gives them back.
    bool m_writingThroughDrag = false;
};
