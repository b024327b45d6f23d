// The single-wavelength marker.
#include "app/graphs/spec_single_value_renderer.h"

#include "app/graphs/spectrometer_render_set.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

// Draws a vertical line at one value of a horizontal axis, with an arrow and a boxed label that
// stays inside the plot where it fits. UpdateLabel builds the text, and the label's size, side and
// box, the arrow's anchor and the bounding rectangle are worked out from it again on each call, so
// painting and bounds agree. Text or unit changes go through Refresh. Construction adds the marker
// to the layerer when there is one, and destruction removes it.
SpecSingleValueRenderer::SpecSingleValueRenderer(QGraphicsWidget* parent,
                                                 ZTwoDimensionDataRender* spectrum,
                                                 ZLinearAxis* axis, IRenderSetPlotArea* plotArea,
                                                 const QString& name, const ZDataValue& value,
                                                 const QColor& colour, double opacity,
                                                 const QFont& font, ZGraphVisualLayerer* layerer)
    : ZSingleValueRenderer(parent, spectrum, axis, plotArea, name, value, 0, UpperLimit, colour,
                           opacity, font),
      ZGraphVisualLayeringManagedElement(layerer)
{
    ArrowHead = Tarn_ArrowHead(HeadBarb, HeadLength, HeadDepth, HeadShaft);
    m_unitId = axis ? axis->GetAdapterUnitType() : 0;
    Unit = m_unitId;
    UpdateLabel();
    UpdateGeometry();
    ShowUnit = true;
    UpdateLabel();
    UpdateGeometry();
    if (layerer) {
        layerer->AddElement(this);
        layerer->AssignZValues(this);
    }
}

SpecSingleValueRenderer::~SpecSingleValueRenderer()
{
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->RemoveItem(this);
}

// A text set in m_valueText takes precedence over the formatted number. The geometry must be
// updated afterwards, because the framework's layout measures the text stored here.
void SpecSingleValueRenderer::UpdateLabel()
{
    const QString value =
        m_valueText.isEmpty() ? ValueFormatter.FormatValue(Value.ToDouble()) : m_valueText;
    const QString unit = ZDatasheetStrings::Instance().UnitName(m_unitId);
    m_label = ZResourceManager::GetString(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL)
                  .arg(value, 0, QLatin1Char(' '))
                  .arg(unit, 0, QLatin1Char(' '));
    // The framework's layout measures its own label text: it is this one.
    LabelText = m_label;
}

void SpecSingleValueRenderer::Refresh()
{
    UpdateLabel();
    UpdateGeometry();
    update();
}

ZGraphVisualLayeredItem SpecSingleValueRenderer::LayerInfo()
{
    return ZGraphVisualLayeredItem(3, this);
}

// The position of the marker's spectrum in its render set, used as the label's row. Without a
// spectrum, in another kind of set or when not found (indexOf gives -1), the row is 0.
int SpecSingleValueRenderer::StackIndex() const
{
    if (!ParentRenderer)
        return 0;
    auto* set = dynamic_cast<SpectrometerRenderSet*>(ParentRenderer->GetOwner());
    return set ? std::max(0, set->GetRenderers().indexOf(ParentRenderer)) : 0;
}

QSizeF SpecSingleValueRenderer::LabelSize() const
{
    const QRectF box = QFontMetricsF(LabelFont).boundingRect(QRectF(), Qt::AlignLeft, m_label);
    return box.size();
}

double SpecSingleValueRenderer::LineX() const
{
    return rect().adjusted(1.0, 1.0, -1.0, -1.0).right();
}

// Tries the right side at full distance, then the left, then a tighter place on the roomier side,
// and finally a place over the line.
double SpecSingleValueRenderer::LabelLeft() const
{
    const QGraphicsWidget* area = parentWidget();
    const double width = LabelSize().width();
    const double line = LineX();
    // The plot's edges in local coordinates.
    const double areaLeft = -pos().x();
    const double areaRight = (area ? area->size().width() : 0.0) - pos().x();
    if (line + LabelDistance + width <= areaRight - LabelEdgeRoom)
        return line + LabelDistance;
    if (line - LabelDistance - width >= areaLeft + LabelEdgeRoom)
        return line - LabelDistance - width;
    // Neither side has room at the arrow's full length: the label comes nearer the line, over the
    // arrow's tail, leaving its head in sight, where more room is.
    const double start = areaLeft + LabelEdgeRoom;
    const double end = areaRight - LabelEdgeRoom;
    const double beside = HeadDepth + 2.0;
    const double rightRoom = end - (line + beside);
    const double leftRoom = (line - beside) - start;
    // Right wins if the label fits there and the right has at least as much room, or the left is
    // too narrow. Width 40 with 50 right and 60 left goes left; width 55 with 58 right and 50 left
    // goes right.
    if (width <= rightRoom && (rightRoom >= leftRoom || width > leftRoom))
        return end - width;
    if (width <= leftRoom)
        return start;
    // Not even beside the head: whole inside the plot, over the line.
    return std::max(start, std::min(line + LabelDistance, end - width));
}

bool SpecSingleValueRenderer::LabelOnLeft() const
{
    return LabelLeft() < LineX();
}

QPointF SpecSingleValueRenderer::ArrowAnchor() const
{
    const QRectF inner = rect().adjusted(1.0, 1.0, -1.0, -1.0);
    // Rows are one label height plus 3 pixels apart, so labels of different spectra do not cover
    // each other. With a height of 15, row 2 and inner top 1 the anchor is at 36 + 1 + 17 = 54,
    // and LabelBox starts 10 above it, at 44.
    const double y = (LabelSize().height() + 3.0) * StackIndex() + inner.top() + 10.0 + 7.0;
    return QPointF(LineX(), y);
}

QRectF SpecSingleValueRenderer::LabelBox() const
{
    const QSizeF size = LabelSize();
    const QPointF anchor = ArrowAnchor();
    return QRectF(QPointF(LabelLeft(), anchor.y() - 7.0 - 3.0), size);
}

QColor SpecSingleValueRenderer::MarkerColour() const
{
    QColor colour = BaseColor;
    if (!Active && ColorChoiceStrategy == 1) {
        colour = QColor(235, 235, 235);
        if (ApplyMasterOpacity)
            colour.setAlpha(int(std::clamp(MasterOpacity, 0.0, 255.0)));
    } else if (!Active && ColorChoiceStrategy == 2) {
        // Half the master opacity, but at least 1, so that an inactive marker does not vanish
        // completely: a master opacity of 1 would otherwise be cut to 0.
        colour.setAlpha(ApplyMasterOpacity ? std::max(1, int(MasterOpacity / 2.0)) : 80);
    } else if (Active && ApplyMasterOpacity) {
        colour.setAlpha(int(std::clamp(MasterOpacity, 0.0, 255.0)));
    }
    // The spectrum's colour replaces everything chosen above, alpha included; the active state and
    // strategy only count for a marker without a spectrum.
    if (ParentRenderer)
        colour = ParentRenderer->BaseColor;
    return colour;
}

QRectF SpecSingleValueRenderer::boundingRect() const
{
    const QSizeF label = LabelSize();
    // The widened rectangle covers a label on the right; uniting it with LabelBox also takes in
    // one on the left, outside the widget's rect.
    return rect().adjusted(0.0, 0.0, LabelDistance + label.width() + 2.0, 0.0).united(LabelBox());
}

void SpecSingleValueRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Must be the font LabelSize measures with, or the text would not fit its box.
    painter->setFont(LabelFont);
    if (!Axis || !Axis->IsHorizontal())
        return;

    const QRectF inner = rect().adjusted(1.0, 1.0, -1.0, -1.0);
    const QColor colour = MarkerColour();
    QColor outline = colour;
    outline.setAlpha(int(std::clamp(Opacity * 200.0, 0.0, 255.0)));
    const bool left = LabelOnLeft();
    const QPointF anchor = ArrowAnchor();
    ArrowHead.Paint(painter, anchor, left ? 90.0 : -90.0, outline, colour);

    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(Qt::black, 0.0));
    const int x = int(LineX());
    painter->drawLine(QPoint(x, int(inner.top())), QPoint(x, int(inner.bottom())));

    // Drawn after the line, so that the white box keeps the text readable where the label had to
    // be placed over it.
    const QRectF box = LabelBox();
    painter->setPen(QPen(colour, 0.0));
    painter->setBrush(Qt::white);
    painter->drawRect(box);
    painter->setPen(Qt::black);
    painter->drawText(box, Qt::AlignLeft, m_label);
}
