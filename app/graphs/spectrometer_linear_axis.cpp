// The spectrum axis.
#include "app/graphs/spectrometer_linear_axis.h"

#include "app/graphs/data_selector.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_quick_calc_button.h"
#include "app/graphs/spectrum_graph_services.h"
#include "foundation/adapter_change_request.h"
#include "graph/tools/data_selector_item.h"
#include "widgets/gui_appearance.h"

#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QIcon>
#include <QPainter>

#include <cmath>

namespace {

// Every axis shows the same warning. Its file holds six images that an icon made from it decodes
// at once, and every page rebuild makes dozens of axes: they share one icon.
const QIcon& WarningIcon()
{
    static const QIcon icon(QStringLiteral(":/Resources/Images/AppWarning.ico"));
    return icon;
}

} // namespace

SpectrometerLinearAxis::SpectrometerLinearAxis(SpectrometerPlotArea* plotArea, bool horizontal)
    : ZLinearAxis(plotArea, plotArea, plotArea, horizontal, false), m_spectrumPlotArea(plotArea),
      m_takesRoom(!plotArea || plotArea->ShowsAxes())
{
    InitializeDataSelector();
    // The framework set-up turns vertical captions to its own convention and a pointing hand.
    if (ZDataSelectorGraphicsItem* selector = GetSelectorItem()) {
        selector->unsetCursor();
        if (!horizontal)
            selector->SetNamingConvention(1);
    }
    SetMajorGridColor(Qt::black);
    SetScaleValueColor(Qt::black);
    SetShowMinorDivisions(false);
    if (ZDataSelectorGraphicsItem* selector = GetSelectorItem()) {
        if (IGUIAppearance* appearance = GetGUIAppearance())
            selector->setFont(appearance->GetGraphFont());
    }
}

ZDataSelectorGraphicsItem* SpectrometerLinearAxis::GetSelectorItem() const
{
    return dynamic_cast<ZDataSelectorGraphicsItem*>(GetDataSelector());
}

ZAxisDataSelector* SpectrometerLinearAxis::CreateDataSelector()
{
    auto* selector = new SpectrometerDataSelector(this, 1);
    selector->SetWarningIcon(WarningIcon());
    selector->SetKeepNamingConvention(true);
    selector->SetSuppressMenu(false);
    connect(selector, &ZDataSelectorGraphicsItem::RequestConnectedDataSources, this,
            &SpectrometerLinearAxis::SlotRequestConnectedTokens);
    return selector;
}

void SpectrometerLinearAxis::SlotRequestConnectedTokens(ZDataSelectorGraphicsItem* selector)
{
    if (!selector)
        return;
    QSet<QUuid> ids;
    if (ILinearAxisOwner* owner = GetAxisOwner())
        owner->CollectIndependentDataSetIds(ids);
    selector->ConnectedSources() = ids;
}

void SpectrometerLinearAxis::SlotChooseQuickCalc(int qcType)
{
    ILinearAxisOwner* owner = GetAxisOwner();
    if (!owner)
        return;
    const AdapterChangeRequest request =
        qcType == NoQuickCalc
            ? AdapterChangeRequest::RemoveAdapterRequest(AdapterChangeRequest::QuickCalcAdapterType)
            : AdapterChangeRequest::QuickCalcRequest(qcType);
    owner->RequestAdapterChange(this, request);
    m_quickCalcType = qcType;
    emit SignalQuickCalcChosenOnAxis(qcType);
}

void SpectrometerLinearAxis::PadRange(double& minimum, double& maximum)
{
    // The margin is taken at the scale the padded range will have, not at the current one: the
    // data then fill the axis less 20 pixels at each end, and scaling to the same data again
    // gives the same range (at the current scale every press moved the ends once more).
    const double span = maximum - minimum;
    const double length = GetAxisLength();
    double margin = span > 0.0 && length > 4.0 * PaddingPixels
                        ? PaddingPixels * span / (length - 2.0 * PaddingPixels)
                        : PixelsToValueSpan(int(PaddingPixels));
    if (!std::isfinite(margin))
        margin = 0.0;
    minimum -= margin;
    maximum += margin;
}

void SpectrometerLinearAxis::Save(QDomElement& parent) const
{
    ZLinearAxis::Save(parent);
    parent.setAttribute(QStringLiteral("LinearAxisQCType"), m_quickCalcType);
}

void SpectrometerLinearAxis::Restore(const QDomElement& parent)
{
    ZLinearAxis::Restore(parent);
    const QString name = QStringLiteral("LinearAxisQCType");
    if (parent.hasAttribute(name)) {
        bool ok = false;
        const int type = parent.attribute(name).toInt(&ok);
        m_quickCalcType = ok ? type : NoQuickCalc;
        if (m_quickCalcButton) {
            m_quickCalcButton->SetQuickCalcType(m_quickCalcType);
            SlotChooseQuickCalc(m_quickCalcType);
        }
    }
}

SpectrometerQuickCalcButtonWidget* SpectrometerLinearAxis::GetQuickCalcButton() const
{
    return m_quickCalcButton.data();
}

void SpectrometerLinearAxis::SetQuickCalcButton(SpectrometerQuickCalcButtonWidget* button)
{
    m_quickCalcButton = button;
}

double SpectrometerLinearAxis::GetExtent() const
{
    if (!m_takesRoom)
        return 0.0;
    return ZLinearAxis::GetExtent();
}

void SpectrometerLinearAxis::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    // The axis with the room beside its ends into which its end labels reach.
    painter->setClipRect(boundingRect());
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(GetFont());
    if (IsHorizontal())
        PaintHorizontalScale(painter);
    else
        PaintVerticalScale(painter);
    painter->restore();
}

void SpectrometerLinearAxis::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || IsScalingLocked()) {
        event->ignore();
        return;
    }
    ZLinearAxis::mouseMoveEvent(event);
    SpectrumGraphServices::Get().MarkExperimentModified();
}

void SpectrometerLinearAxis::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (IsScalingLocked()) {
        event->ignore();
        return;
    }
    ZLinearAxis::wheelEvent(event);
    SpectrumGraphServices::Get().MarkExperimentModified();
}
