// The range selection tool of the spectrum graphs: the framework's selection box bound to one
// spectrum renderer (found again after loading by its unique id), enabled only while that
// renderer is shown, with a delete button, two resize handles, a black selection over a grey
// fill, its four bounds saved, and the page's selection button following it.
#pragma once

#include "graph/tools/graph_selection_tool.h"

#include <QUuid>

class ZVisualControlElement;

class SpecSelectionTool : public ZGraphSelectionTool {
    Q_OBJECT

public:
    // The two handles of the box the tool keeps.
    static constexpr int FirstHandle = 66536;
    static constexpr int LastHandle = 66543;

    SpecSelectionTool(QGraphicsWidget* parent, const QUuid& ownerId, ZPlotArea* plotArea,
                      ZGraphVisualLayerer* layerer, int index);
    ~SpecSelectionTool() override;

    // Finds the renderer of the tool's data token: shown, the tool is enabled and the box sits
    // over the bounds; otherwise the box and its selections go.
    void RefreshDataAssociation() override;
    // A renderer for the tool's own token came or changed: the tool binds to it.
    void OnAssociatedDataChanged(const ZDataToken& token, ZTwoDimensionDataRender* renderer) override;
    void AddSelection(const RendererInputs& definitions) override;
    void UpdateColorsFromData() override;
    void UpdateBoundsFromBox() override;
    void OnAxisScaleChanged(ZLinearAxis* axis) override;
    void OnAxisTranslated(ZLinearAxis* axis) override;
    // Hiding and showing the tool unchecks and checks the page's selection button.
    void Hide() override;
    void Show() override;
    // A "GraphSelectionTool" child with the framework's part and the four bounds.
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& element) override;

    // By id over the render sets in order; else the last renderer of the first render set that
    // has any; null without renderers.
    ZTwoDimensionDataRender* FindSavedRenderer() const;
    const QUuid& RendererId() const { return m_rendererId; }
    bool IsEnabledForRenderer() const { return m_enabled; }
    ZVisualControlElement* DeleteButton() const { return m_deleteButton; }

private:
    void OnBoxDragged(unsigned int kind, QPointF delta);
    void PlaceDeleteButton();
    // The box over the four bounds through the first axis of each list.
    void PlaceBoxOverBounds();

    QUuid m_rendererId;
    bool m_enabled = true;
    ZVisualControlElement* m_deleteButton = nullptr;
    double m_deleteOffset = 0.0;
};
