// Annotation tools: graph tools whose visible part is an attachable annotation (main box, anchor
// box, line) with a fixed look that hides and shows with the data it belongs to; and the free
// text note built on it, whose box holds a rich-text editor that grows with its text.
#pragma once

#include "graph/tools/graph_tool.h"

#include <QPointer>
#include <QSizeF>

#include <functional>

class ZAttachableAnnotation;
class ZGraphVisualLayerer;
class ZMouseReleaseEventArgs;
class ZSmartToolBox;
class ZTextEditGraphicsItem;
class ZVisualControlElement;

class ZAnnotationToolBase : public ZGraphTool {
    Q_OBJECT

public:
    ZAnnotationToolBase(QGraphicsWidget* parent, ZPlotArea* plotArea, const QSizeF& boxSize,
                        const QPointF& anchorPosition, const QPointF& boxPosition);
    ~ZAnnotationToolBase() override;

    void SetFont(const QFont& font) override;
    QFont Font() const override;
    bool HasFocus() const override;
    // For the tool's own data: every part of the annotation hides (and is kept out of the saved
    // state) or comes back, whatever was hidden before. The controls follow in any case.
    void HideForData(const ZDataToken& token) override;
    void ShowForData(const ZDataToken& token) override;

    // The tool covers its plot area's data area.
    void FitToDataArea();
    // Null once the annotation went with its parent.
    ZAttachableAnnotation* Annotation() const;

protected:
    QPointer<ZAttachableAnnotation> m_annotation;
};

class ZTextAnnotationTool : public ZAnnotationToolBase {
    Q_OBJECT

public:
    static constexpr int DeleteButtonFadeDelay = 3000;

    // Makes the note's editor, a child of the main box.
    using EditorMaker = std::function<ZTextEditGraphicsItem*(ZSmartToolBox* box)>;

    ZTextAnnotationTool(QGraphicsWidget* parent, ZGraphVisualLayerer* layerer, ZPlotArea* plotArea);
    // A note whose editor is made by makeEditor, so that a note with an editor of its own does
    // not build the plain one only to throw it away.
    ZTextAnnotationTool(QGraphicsWidget* parent, ZGraphVisualLayerer* layerer, ZPlotArea* plotArea,
                        const EditorMaker& makeEditor);
    ~ZTextAnnotationTool() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    // The note, its boxes and line stack in the annotation tools' layer.
    ZGraphVisualLayeredItem LayerInfo() override
    {
        return ZGraphVisualLayeredItem(AnnotationToolType, this);
    }
    void AssignLayers(QVector<ZGraphVisualLayeredItem>& items) override;

    // The line's fills and both boxes' borders: active and inactive.
    void SetBoxColors(const QColor& active, const QColor& inactive);
    void FitEditorToBox();
    // Brings the controls back after a drag faded them.
    void ShowControls();
    void SetDeleteButtonEnabled(bool enabled);
    int Margin() const { return m_margin; }
    void SetMargin(int margin) { m_margin = margin; }
    void WireControlPoints();

    ZTextEditGraphicsItem* Editor() const;
    // The note's editor becomes the given one (a child of the main box), wired and sized as the
    // note's own; the previous editor is deleted.
    void ReplaceEditor(ZTextEditGraphicsItem* editor);
    ZVisualControlElement* DeleteButton() const { return m_deleteButton; }
    double ControlOffset() const { return m_controlOffset; }
    bool IsFadePending() const { return m_fadePending; }

public slots:
    void SlotTextChanged();
    void SlotBoxShowEvent(bool visible);
    void SlotDocumentSizeChanged(const QSizeF& size);
    void SlotControlPointsResized(const QRectF& rect);
    void FocusChangedSlot();

private:
    void OnAnchorMoved(unsigned int kind, QPointF offset);
    void OnMainBoxMoved(unsigned int kind, QPointF offset);
    void OnBoxReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void OnAxesRescaled(int*);
    void OnAxesTranslated(int*);
    void OnAnnotationFocusChanged(bool);
    void Subscribe(bool subscribe);
    void WireEditor(ZTextEditGraphicsItem* editor);
    // The controls beside the main box's top-right corner.
    void MoveControlsToBox();
    void PlaceSingleControl();
    // The main box takes the size and everything around it is laid out again.
    void ResizeMainBox(const QSizeF& size);

    // A child of the main box: it goes with the box, which may be before the tool.
    QPointer<ZTextEditGraphicsItem> m_editor;
    ZVisualControlElement* m_deleteButton = nullptr;
    double m_controlOffset = 0.0;
    bool m_resizable = false;
    bool m_fadePending = false;
    int m_margin = 10;
};
