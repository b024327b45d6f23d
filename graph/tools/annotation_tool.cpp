// The annotation tool base and the free text note.
#include "graph/tools/annotation_tool.h"

#include "foundation/resource_manager.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/plotarea/visual_layering.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/box_control_point.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/text_edit_graphics_item.h"
#include "graph/tools/text_item_widget.h"
#include "graph/tools/visual_control_element.h"
#include "widgets/gui_appearance.h"

#include <QEvent>
#include <QTextDocument>

namespace {

constexpr double kAnchorExtent = 6.0;
constexpr double kTextAnchorExtent = 12.0;
constexpr double kMinimumNoteWidth = 20.0;
// Wider notes let their document find its own width as the text changes.
constexpr double kAdjustingNoteWidth = 100.0;

void ApplyPartLook(ZSmartToolBox* box, bool drawBorder, const QColor& focusedFill,
                   const QColor& unfocusedFill, int focusedOpacity, int unfocusedOpacity)
{
    box->SetDrawBorder(drawBorder);
    box->SetActiveBorderColor(Qt::black);
    box->SetInactiveBorderColor(Qt::darkGray);
    box->update();
    box->SetFillColors(focusedFill, unfocusedFill);
    box->update();
    box->SetFillOpacities(focusedOpacity, unfocusedOpacity);
    box->update();
}

} // namespace

// --- ZAnnotationToolBase ---------------------------------------------------------------------

ZAnnotationToolBase::ZAnnotationToolBase(QGraphicsWidget* parent, ZPlotArea* plotArea,
                                         const QSizeF& boxSize, const QPointF& anchorPosition,
                                         const QPointF& boxPosition)
    : ZGraphTool(parent, plotArea, AnnotationToolType)
{
    FitToDataArea();
    m_annotation =
        new ZAttachableAnnotation(parent, plotArea, boxSize, anchorPosition, boxPosition);
    ZAttachableAnnotation* annotation = m_annotation;
    ZSmartToolBox* anchor = annotation->AnchorBox();
    const QSizeF anchorSize(kAnchorExtent, kAnchorExtent);
    anchor->SetBoxSize(anchorSize);
    anchor->resize(anchorSize);
    anchor->UpdateBorderLines();
    anchor->update();
    annotation->MoveBy(0, QPointF());

    annotation->hideBoxIfAnchorOffScreen = true;
    annotation->ignoreAxesChanges = false;
    ApplyPartLook(anchor, false, Qt::black, Qt::darkGray, 150, 100);
    ApplyPartLook(annotation->MainBox(), true, Qt::white, Qt::white, 254, 254);
}

ZAnnotationToolBase::~ZAnnotationToolBase()
{
    delete m_annotation.data();
}

ZAttachableAnnotation* ZAnnotationToolBase::Annotation() const
{
    return m_annotation;
}

void ZAnnotationToolBase::FitToDataArea()
{
    ZPlotArea* plotArea = GetPlotArea();
    if (!plotArea || !plotArea->GetDataArea())
        return;
    setGeometry(plotArea->DataAreaWidget()->geometry());
}

void ZAnnotationToolBase::SetFont(const QFont& font)
{
    if (m_annotation && m_annotation->MainBox())
        m_annotation->MainBox()->setFont(font);
}

QFont ZAnnotationToolBase::Font() const
{
    if (m_annotation && m_annotation->MainBox())
        return m_annotation->MainBox()->font();
    return QFont();
}

bool ZAnnotationToolBase::HasFocus() const
{
    return m_annotation && m_annotation->HasFocus();
}

void ZAnnotationToolBase::HideForData(const ZDataToken& token)
{
    SetControlsVisible(false);
    if (!m_annotation || !IsAssociatedWith(token))
        return;
    ZAttachableAnnotation* annotation = m_annotation;
    annotation->SetPartsShown(false);
    annotation->SetSuspended(true);
    annotation->MainBox()->SetSuspended(true);
    annotation->AnchorBox()->SetSuspended(true);
    annotation->Line()->SetSuspended(true);
    annotation->HideParts();
    annotation->Line()->setVisible(false);
}

void ZAnnotationToolBase::ShowForData(const ZDataToken& token)
{
    SetControlsVisible(true);
    if (!m_annotation || !IsAssociatedWith(token))
        return;
    ZAttachableAnnotation* annotation = m_annotation;
    annotation->SetPartsShown(true);
    annotation->SetSuspended(false);
    annotation->MainBox()->SetSuspended(false);
    annotation->AnchorBox()->SetSuspended(false);
    annotation->Line()->SetSuspended(false);
    annotation->ShowParts();
    annotation->Line()->setVisible(true);
}

// --- ZTextAnnotationTool ---------------------------------------------------------------------

ZTextAnnotationTool::ZTextAnnotationTool(QGraphicsWidget* parent, ZGraphVisualLayerer* layerer,
                                         ZPlotArea* plotArea)
    : ZTextAnnotationTool(parent, layerer, plotArea,
                          [](ZSmartToolBox* box) { return new ZTextEditGraphicsItem(box, true); })
{
}

ZTextAnnotationTool::ZTextAnnotationTool(QGraphicsWidget* parent, ZGraphVisualLayerer* layerer,
                                         ZPlotArea* plotArea, const EditorMaker& makeEditor)
    : ZAnnotationToolBase(parent, plotArea, QSizeF(100, 100), QPointF(100, 200),
                          QPointF(200, 100))
{
    QSizeF anchorSize(kTextAnchorExtent, kTextAnchorExtent);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        anchorSize *= appearance->GetScaleFactor();

    ZAttachableAnnotation* annotation = m_annotation;
    ZSmartToolBox* box = annotation->MainBox();
    ZSmartToolBox* anchor = annotation->AnchorBox();
    if (box) {
        WireEditor(makeEditor(box));
        connect(box, &ZSmartToolBox::SignalShowEvent, this,
                &ZTextAnnotationTool::SlotBoxShowEvent);

        box->setMinimumHeight(m_editor->effectiveSizeHint(Qt::PreferredSize).height() +
                              2 * m_margin);
        box->setMinimumWidth(kMinimumNoteWidth);
        FitEditorToBox();
        box->SetAllowResizing(false);

        anchor->SetBoxSize(anchorSize);
        anchor->resize(anchorSize);
        anchor->UpdateBorderLines();
        annotation->MoveBy(0, QPointF());

        box->installEventFilter(this);
        anchor->installEventFilter(this);
        WireControlPoints();

        m_deleteButton = CreateControlElement(
            ZResourceManager::GetImagePath(QStringLiteral("deleteTool.svg")), parent);
        m_deleteButton->SetFadeDelay(DeleteButtonFadeDelay);
        m_controlOffset = m_deleteButton->PictureInset();
        MoveControlsToBox();
        connect(m_deleteButton, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                &ZGraphTool::SlotDeleteToolPressed);
        SetControlsVisible(false);
        Subscribe(true);
    }

    RegisterWithLayerer(layerer);
}

ZTextEditGraphicsItem* ZTextAnnotationTool::Editor() const
{
    return m_editor.data();
}

void ZTextAnnotationTool::WireEditor(ZTextEditGraphicsItem* editor)
{
    m_editor = editor;
    connect(m_editor, &ZTextEditGraphicsItem::DocumentSizeChanged, this,
            &ZTextAnnotationTool::SlotDocumentSizeChanged);
    connect(m_editor, &ZTextEditGraphicsItem::TextChanged, this,
            &ZTextAnnotationTool::SlotTextChanged);
    m_editor->TextItem()->installEventFilter(this);
    m_editor->setFlag(QGraphicsItem::ItemIsFocusable, true);
    m_editor->setFlag(QGraphicsItem::ItemClipsToShape, true);
    m_editor->widthFollowsDocument = true;
    m_editor->heightFollowsDocument = true;
    m_editor->SetWordWrapMode(QTextOption::NoWrap);
}

void ZTextAnnotationTool::ReplaceEditor(ZTextEditGraphicsItem* editor)
{
    if (!editor || editor == m_editor)
        return;
    if (m_editor) {
        disconnect(m_editor, nullptr, this, nullptr);
        m_editor->TextItem()->removeEventFilter(this);
        delete m_editor;
    }
    WireEditor(editor);
    FitEditorToBox();
}

void ZTextAnnotationTool::AssignLayers(QVector<ZGraphVisualLayeredItem>& items)
{
    ZGraphTool::AssignLayers(items);
    AppendAnnotationLayers(items, m_annotation, AnnotationToolType);
}

ZTextAnnotationTool::~ZTextAnnotationTool()
{
    UnregisterFromLayerer();
    Subscribe(false);
}

void ZTextAnnotationTool::Subscribe(bool subscribe)
{
    ZAttachableAnnotation* annotation = m_annotation;
    if (!annotation)
        return;
    ZSmartToolBox* box = annotation->MainBox();
    ZSmartToolBox* anchor = annotation->AnchorBox();
    if (subscribe) {
        anchor->BoxMovedBy.AddDelegate(this, &ZTextAnnotationTool::OnAnchorMoved);
        box->BoxMovedBy.AddDelegate(this, &ZTextAnnotationTool::OnMainBoxMoved);
        box->BoxMouseReleased.AddDelegate(this, &ZTextAnnotationTool::OnBoxReleased);
        anchor->BoxMouseReleased.AddDelegate(this, &ZTextAnnotationTool::OnBoxReleased);
        annotation->AxesRescaled.AddDelegate(this, &ZTextAnnotationTool::OnAxesRescaled);
        annotation->AxesTranslated.AddDelegate(this, &ZTextAnnotationTool::OnAxesTranslated);
        annotation->FocusChanged.AddDelegate(this, &ZTextAnnotationTool::OnAnnotationFocusChanged);
        return;
    }
    if (anchor) {
        anchor->BoxMovedBy.RemoveDelegate(this, &ZTextAnnotationTool::OnAnchorMoved);
        anchor->BoxMouseReleased.RemoveDelegate(this, &ZTextAnnotationTool::OnBoxReleased);
    }
    if (box) {
        box->BoxMovedBy.RemoveDelegate(this, &ZTextAnnotationTool::OnMainBoxMoved);
        box->BoxMouseReleased.RemoveDelegate(this, &ZTextAnnotationTool::OnBoxReleased);
    }
    annotation->AxesRescaled.RemoveDelegate(this, &ZTextAnnotationTool::OnAxesRescaled);
    annotation->AxesTranslated.RemoveDelegate(this, &ZTextAnnotationTool::OnAxesTranslated);
    annotation->FocusChanged.RemoveDelegate(this, &ZTextAnnotationTool::OnAnnotationFocusChanged);
}

bool ZTextAnnotationTool::eventFilter(QObject* watched, QEvent* event)
{
    // Focus moving between the note's boxes and its editor is one focus of the tool.
    if (m_editor && watched == m_editor->TextItem() &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        FocusChangedSlot();
    return ZAnnotationToolBase::eventFilter(watched, event);
}

void ZTextAnnotationTool::SetBoxColors(const QColor& active, const QColor& inactive)
{
    ZAttachableAnnotation* annotation = m_annotation;
    if (!annotation)
        return;
    annotation->Line()->SetFillColors(active, inactive);
    for (ZSmartToolBox* box : {annotation->MainBox(), annotation->AnchorBox()}) {
        box->SetActiveBorderColor(active);
        box->SetInactiveBorderColor(inactive);
        box->update();
    }
    annotation->Line()->update();
}

void ZTextAnnotationTool::FitEditorToBox()
{
    if (!m_editor || !m_annotation)
        return;
    const QSizeF size = m_annotation->MainBox()->size();
    m_editor->setGeometry(
        QRectF(0, 0, size.width(), size.height()).adjusted(m_margin, m_margin, -m_margin, -m_margin));
}

void ZTextAnnotationTool::ShowControls()
{
    m_fadePending = false;
    ZGraphTool::ShowControls();
}

void ZTextAnnotationTool::SetDeleteButtonEnabled(bool enabled)
{
    if (!m_deleteButton)
        return;
    if (!enabled) {
        m_deleteButton->setVisible(false);
        RemoveControlElement(m_deleteButton);
        disconnect(m_deleteButton, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                   &ZGraphTool::SlotDeleteToolPressed);
        return;
    }
    if (!ControlElements().contains(m_deleteButton))
        AddControlElement(m_deleteButton);
    connect(m_deleteButton, &ZVisualControlElement::SignalVisualControlElementClicked, this,
            &ZGraphTool::SlotDeleteToolPressed, Qt::UniqueConnection);
}

void ZTextAnnotationTool::WireControlPoints()
{
    if (!m_annotation)
        return;
    for (ZBoxControlPointWidget* handle : m_annotation->MainBox()->ControlPoints()) {
        if (m_resizable)
            connect(handle, &ZBoxControlPointWidget::ResizedSignal, this,
                    &ZTextAnnotationTool::SlotControlPointsResized, Qt::UniqueConnection);
    }
}

void ZTextAnnotationTool::MoveControlsToBox()
{
    if (!m_annotation)
        return;
    const QPointF corner = m_annotation->MainBox()->geometry().topRight();
    MoveControlElements(int(corner.x() + 10), int(corner.y() - m_controlOffset));
}

void ZTextAnnotationTool::PlaceSingleControl()
{
    if (!m_annotation || ControlElements().size() != 1)
        return;
    const QPointF corner = m_annotation->MainBox()->geometry().topRight();
    MoveControlElements(int(corner.x() + 10), int(corner.y() + int(-m_controlOffset)));
}

void ZTextAnnotationTool::OnAnchorMoved(unsigned int, QPointF)
{
    if (m_fadePending)
        return;
    FadeOutControls();
    m_fadePending = true;
    MoveControlsToBox();
    update();
}

void ZTextAnnotationTool::OnMainBoxMoved(unsigned int, QPointF)
{
    MoveControlsToBox();
    update();
}

void ZTextAnnotationTool::OnBoxReleased(bool&, ZMouseReleaseEventArgs&)
{
    ShowControls();
}

void ZTextAnnotationTool::OnAxesRescaled(int*)
{
    FitToDataArea();
    PlaceSingleControl();
}

void ZTextAnnotationTool::OnAxesTranslated(int*)
{
    PlaceSingleControl();
}

void ZTextAnnotationTool::OnAnnotationFocusChanged(bool)
{
    FocusChangedSlot();
}

void ZTextAnnotationTool::SlotTextChanged()
{
    if (!m_editor || !m_annotation)
        return;
    if (m_editor->TextItem()->document()->isEmpty()) {
        m_editor->widthFollowsDocument = true;
        m_editor->heightFollowsDocument = true;
        m_editor->SetWordWrapMode(QTextOption::NoWrap);
    }
    if (m_annotation->MainBox()->size().width() > kAdjustingNoteWidth)
        m_editor->SetAdjustDocumentSize(true);
}

void ZTextAnnotationTool::SlotBoxShowEvent(bool visible)
{
    if (m_editor)
        m_editor->setVisible(visible);
}

void ZTextAnnotationTool::ResizeMainBox(const QSizeF& size)
{
    ZAttachableAnnotation* annotation = m_annotation;
    if (!annotation)
        return;
    ZSmartToolBox* box = annotation->MainBox();
    box->resize(size);
    // The minimum size may have kept the box larger than asked.
    box->SetBoxSize(box->size());
    box->UpdateBorderLines();
    annotation->Line()->update();
    annotation->MoveBy(0, QPointF());
    annotation->AnchorBox()->UpdateBorderLines();
    MoveControlsToBox();
}

void ZTextAnnotationTool::SlotDocumentSizeChanged(const QSizeF& size)
{
    ResizeMainBox(QSizeF(size.width() + 2 * m_margin, size.height() + 2 * m_margin));
}

void ZTextAnnotationTool::SlotControlPointsResized(const QRectF& rect)
{
    if (m_editor)
        m_editor->resize(rect.width() - 10, rect.height() - 10);
    ResizeMainBox(rect.size());
}

void ZTextAnnotationTool::FocusChangedSlot()
{
    ZAttachableAnnotation* annotation = m_annotation;
    if (IsSuspended() || !annotation)
        return;
    const bool focused = annotation->HasFocus() ||
                         (m_editor && m_editor->TextItem()->hasFocus()) ||
                         annotation->MainBox()->HasControlPointFocus();
    if (focused)
        ZGraphTool::ShowControls();
    else
        FadeOutControls();
    if (IsFocused() != focused) {
        annotation->MainBox()->SetFocused(focused);
        annotation->AnchorBox()->SetFocused(focused);
        annotation->Line()->SetFocused(focused);
        SetFocused(focused);
        update();
    }
    ToolFocusChangedEventArgs args(GetPlotArea(), focused, this);
    ToolFocusChanged.Raise(args);
    Restack();
}
