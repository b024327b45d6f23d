// The single-value marker: its label and its place along the axis.
#include "graph/framework/render/single_value_renderer.h"

#include "datasheets/datasheet_strings.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

QString DefaultMarkerName(int kind)
{
    switch (kind) {
    case ZSingleValueRenderer::HardThreshold:
        return QStringLiteral("Hard Threshold");
    case ZSingleValueRenderer::SoftThreshold:
        return QStringLiteral("Soft Threshold");
    case ZSingleValueRenderer::UpperLimit:
        return QStringLiteral("Upper Limit");
    case ZSingleValueRenderer::LowerLimit:
        return QStringLiteral("Lower Limit");
    default:
        return QString();
    }
}

bool HasDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

ZSingleValueRenderer::ZSingleValueRenderer(QGraphicsWidget* parent,
                                           ZTwoDimensionDataRender* parentRenderer,
                                           ZLinearAxis* axis, IRenderSetPlotArea* owner,
                                           const QString& name, const ZDataValue& value, int unit,
                                           int kind, const QColor& color, double opacity,
                                           const QFont& font)
    : QGraphicsWidget(parent), Name(name), ParentRenderer(parentRenderer), Owner(owner),
      Value(value), Unit(unit), LabelFont(font), Kind(kind)
{
    SetAxis(axis);
    if (Name.isEmpty())
        Name = DefaultMarkerName(kind);
    BaseColor = color;
    OnBaseColorChanged();
    Opacity = opacity;
    update();
}

ZSingleValueRenderer::~ZSingleValueRenderer()
{
    if (Axis)
        Axis->RemoveCustomer(this);
}

void ZSingleValueRenderer::SetUnit(int unit)
{
    Unit = unit;
    UpdateLabel();
    UpdateGeometry();
}

void ZSingleValueRenderer::UpdateLabel()
{
    const ZDataValue& shown = LabelValueSource == 1   ? LowValue
                              : LabelValueSource == 2 ? HighValue
                                                      : Value;
    QString number = ValueFormatter.FormatValue(shown.ToDouble());
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft &&
        number.startsWith(QLatin1Char('-')) && HasDigit(number))
        number.prepend(QChar(0x200E));
    if (ShowUnit) {
        const QString format = ParentRenderer ? ParentRenderer->ValueWithUnitFormat()
                                              : QStringLiteral("SVR %1: %2 %3");
        LabelText = format.arg(Name, number, ZDatasheetStrings::Instance().UnitName(Unit));
    } else {
        const QString format =
            ParentRenderer ? ParentRenderer->ValueFormat() : QStringLiteral("SVR %1: %2");
        LabelText = format.arg(Name, number);
    }
}

QRectF ZSingleValueRenderer::TextBoundingRect(const QString& text) const
{
    const QRectF box = QFontMetricsF(LabelFont).boundingRect(rect(), Qt::AlignLeft, text);
    return box.translated(-box.topLeft());
}

void ZSingleValueRenderer::UpdateGeometry()
{
    QGraphicsWidget* area = parentWidget();
    if (!Axis || !Owner || !area || m_placing)
        return;
    LabelRect = TextBoundingRect(LabelText);

    const double value = Value.ToDouble();
    double pixel = 0.0;
    if (std::isfinite(value))
        pixel = Axis->ValueToPixel(value);
    else if (value > 0.0)
        pixel = Axis->ValueToPixel(Axis->GetMaximum() -
                                   Axis->PixelsToValueSpan(int(LabelRect.height())));
    else
        pixel = Axis->ValueToPixel(Axis->GetMinimum() +
                                   Axis->PixelsToValueSpan(int(LabelRect.height() / 2.0)));

    if (Kind == SoftThreshold) {
        if (LowValue.IsValid())
            LowPixels = Axis->ValueSpanToPixels(LowValue.ToDouble());
        if (HighValue.IsValid())
            HighPixels = Axis->ValueSpanToPixels(HighValue.ToDouble());
        BandPixels = LowPixels + HighPixels;
    }

    const bool horizontal = Axis->IsHorizontal();
    const bool farSide = Axis->GetRightSide();
    if (horizontal)
        Placement = Kind == UpperLimit ? 4 : Kind == LowerLimit ? 3 : (farSide ? 2 : 1);
    else
        Placement = Kind == UpperLimit ? 1 : Kind == LowerLimit ? 2 : (farSide ? 3 : 4);

    const bool arrowAcross = Placement <= 2;
    const double barb = ArrowHead.barbHalfWidth;
    const double length = ArrowHead.length;
    double thickness = 0.0;
    if (horizontal)
        thickness = LabelRect.width() + (arrowAcross ? 2.25 * barb : 1.25 * length);
    else
        thickness = arrowAcross ? 1.25 * length : 2.25 * barb;
    const double band = std::max(thickness, BandPixels);

    QRectF place = area->rect();
    if (horizontal) {
        place.setWidth(Kind == SoftThreshold ? band : thickness);
        if (Kind == UpperLimit)
            place.moveRight(pixel);
        else if (Kind == LowerLimit)
            place.moveLeft(pixel);
        else
            place.moveLeft(pixel - place.width() / 2.0);
    } else {
        double height = std::max(2.0 * LabelRect.height(), length);
        if (Kind == SoftThreshold && height < int(band))
            height = int(band);
        place.setHeight(height);
        if (Kind == UpperLimit)
            place.moveTop(pixel);
        else if (Kind == LowerLimit)
            place.moveBottom(pixel);
        else
            place.moveTop(pixel - height / 2.0);
    }
    m_placing = true;
    setGeometry(place);
    m_placing = false;
}

void ZSingleValueRenderer::SetValue(const ZDataValue& value)
{
    Value = value;
    UpdateLabel();
    UpdateGeometry();
    update();
}

void ZSingleValueRenderer::SetName(const QString& name)
{
    Name = name;
    UpdateLabel();
    UpdateGeometry();
    update();
}

void ZSingleValueRenderer::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    ValueFormatter = formatter;
    UpdateLabel();
    UpdateGeometry();
    update();
}

void ZSingleValueRenderer::SetBandHalfWidth(double halfWidth)
{
    LowValue = ZDataValue(halfWidth);
    HighValue = ZDataValue(halfWidth);
    UpdateGeometry();
    update();
}

void ZSingleValueRenderer::SetBandMode(bool on)
{
    BandMode = on;
    update();
}

void ZSingleValueRenderer::SetGradient(bool on)
{
    ShowSoftBand = on;
    update();
}

void ZSingleValueRenderer::SetOpacity(double opacity)
{
    Opacity = opacity;
    update();
}

void ZSingleValueRenderer::SetLabelFont(const QFont& font)
{
    LabelFont = font;
    UpdateGeometry();
}

void ZSingleValueRenderer::SetShowUnit(bool show)
{
    ShowUnit = show;
    UpdateLabel();
    UpdateGeometry();
}

void ZSingleValueRenderer::SetAxis(ZLinearAxis* axis)
{
    if (Axis)
        Axis->RemoveCustomer(this);
    Axis = axis;
    if (Axis) {
        Axis->AddCustomer(this);
        UpdateGeometry();
    }
}

void ZSingleValueRenderer::SetPlotArea(IRenderSetPlotArea* owner)
{
    Owner = owner;
    QGraphicsItem* parent = nullptr;
    if (ParentRenderer)
        parent = ParentRenderer->parentItem();
    else if (Owner)
        parent = Owner->DataAreaWidget();
    if (parent)
        setParentItem(parent);
    UpdateGeometry();
}

void ZSingleValueRenderer::OnAxisGone(ZLinearAxis* axis)
{
    if (axis == Axis)
        Axis = nullptr;
}

void ZSingleValueRenderer::hideEvent(QHideEvent* event)
{
    QGraphicsWidget::hideEvent(event);
    UpdateGeometry();
}

void ZSingleValueRenderer::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    UpdateGeometry();
}

void ZSingleValueRenderer::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    UpdateGeometry();
}
