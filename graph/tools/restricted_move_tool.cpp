// The restricted move tools: one borderless square box that is dragged freely, vertically only
// or horizontally only.
#include "graph/tools/restricted_move_tool.h"

#include "foundation/resource_manager.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"

#include <QDomElement>
#include <QGraphicsPixmapItem>
#include <QPixmap>

// Strips the standard annotation down to its main box. The base constructor must already have
// created m_annotation, because it is used here without the null test that the other methods make.
ZRestrictedMoveTool::ZRestrictedMoveTool(QGraphicsWidget* parent, ZPlotArea* plotArea)
    : ZAnnotationToolBase(parent, plotArea, QSizeF(100, 100), QPointF(100, 200),
                          QPointF(200, 100))
{
    ZAttachableAnnotation* annotation = m_annotation;
    ZSmartToolBox* box = annotation->MainBox();
    ZSmartToolBox* anchor = annotation->AnchorBox();
    ZSmartToolLine* line = annotation->Line();

    annotation->showAnchor = false;
    anchor->SetShown(false);
    annotation->showLine = false;
    line->SetShown(false);
    line->setVisible(false);
    const QSizeF size(BoxExtent, BoxExtent);
    box->SetBoxSize(size);
    box->resize(size);
    // Border lines are updated after the resize, so that they follow the new 48 x 48 box and not
    // the 100 x 100 size given to the base class.
    box->UpdateBorderLines();
    anchor->UpdateBorderLines();
    annotation->MoveBy(0, QPointF());

    box->SetFillOpacities(254, 254);
    box->SetAllowResizing(false);
    box->SetFillColors(m_fillColor, m_fillColor);
    box->SetDrawBorder(false);
    box->update();

    // The hidden anchor may lie anywhere; the box stays.
    annotation->hideBoxIfAnchorOffScreen = false;
}

ZRestrictedMoveTool::~ZRestrictedMoveTool() = default;

bool ZRestrictedMoveTool::OwnsItem(QGraphicsItem* item)
{
    return m_annotation && m_annotation->OwnsItem(item);
}

void ZRestrictedMoveTool::Save(QDomNode& parent)
{
    if (m_annotation)
        m_annotation->Save(parent);
}

void ZRestrictedMoveTool::Restore(const QDomNode& parent)
{
    // A node that is not an element becomes a null element here, as toElement defines it.
    if (m_annotation)
        m_annotation->Restore(parent.toElement());
}

QGraphicsPixmapItem* ZRestrictedMoveTool::AddHandPicture()
{
    if (!m_annotation)
        return nullptr;
    const QPixmap picture(ZResourceManager::GetImagePath(QStringLiteral("hand.png")));
    // The box becomes the parent item and deletes the picture with itself, so the pointers kept by
    // the derived tools own nothing.
    auto* item = new QGraphicsPixmapItem(picture, m_annotation->MainBox());
    item->setPos(0, 0);
    return item;
}

ZVerticalMovingTool::ZVerticalMovingTool(QGraphicsWidget* parent, ZPlotArea* plotArea)
    : ZRestrictedMoveTool(parent, plotArea)
{
    ZSmartToolBox* box = m_annotation->MainBox();
    box->SetAllowAxisMovementX(false);
    box->SetAllowAxisMovementY(true);
    // OnBoxMoved is virtual, so an override in a derived class receives the call through this
    // member pointer.
    box->BoxMovedBy.AddDelegate(this, &ZVerticalMovingTool::OnBoxMoved);
    m_picture = AddHandPicture();
}

void ZVerticalMovingTool::OnBoxMoved(unsigned int, QPointF offset)
{
    // The kind is not looked at, so moves of every kind are passed on alike.
    ToolMoved.Raise(GetPlotArea(), offset);
}

ZHorizontalMovingTool::ZHorizontalMovingTool(QGraphicsWidget* parent, ZPlotArea* plotArea)
    : ZRestrictedMoveTool(parent, plotArea)
{
    ZSmartToolBox* box = m_annotation->MainBox();
    // The mirror image of the vertical tool, except that BoxMovedBy gets no delegate, so this
    // class does not raise ToolMoved itself.
    box->SetAllowAxisMovementX(true);
    box->SetAllowAxisMovementY(false);
    m_picture = AddHandPicture();
}
