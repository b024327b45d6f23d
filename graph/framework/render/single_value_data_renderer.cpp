// The marker of a single-value source and its bindings to the source and the value bundle.
#include "graph/framework/render/single_value_data_renderer.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/single_value_sources.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <limits>

ZSingleValueDataRenderer::ZSingleValueDataRenderer(QGraphicsWidget* parent,
                                                   ZTwoDimensionDataRender* renderer,
                                                   ZLinearAxis* axis, IRenderSetPlotArea* plotArea,
                                                   const QString& name, const ZDataValue& value,
                                                   int kind, const QColor& color, double opacity,
                                                   const QFont& font, ZData::IDataSource* source)
    : ZSingleValueRenderer(parent, renderer, axis, plotArea, name, value, 0, kind, color, opacity,
                           font),
      m_name(QStringLiteral("ZSingleValueDataRenderer")), m_renderer(renderer), m_source(source)
{
    m_valueBundle = GraphDataServices().CreateDataBundle1D(this);
    if (m_valueBundle && m_source) {
        m_valueBundle->SetInputToken(0, m_source->GetDataToken());
        SubscribeToValueBundle();
    }
    if (m_source) {
        SubscribeToSource();
        Name = m_source->GetDisplayShortName();
        UpdateLabel();
        UpdateGeometry();
        if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(m_source))
            TakeSymbol(single->GetSymbol());
    }
    SetShowUnit(true);
    RefreshValue();
}

ZSingleValueDataRenderer::~ZSingleValueDataRenderer()
{
    if (m_renderer)
        m_renderer->ForgetSingleValueRenderer();
    if (m_subscribed)
        UnsubscribeFromSource();
    UnsubscribeFromValueBundle();
    if (m_valueBundle)
        GraphDataServices().ReleaseDataBundle(m_valueBundle);
    m_valueBundle = nullptr;
}

void ZSingleValueDataRenderer::SetUnit(int unit)
{
    if (m_valueBundle)
        m_valueBundle->SetInputUnit(0, unit);
    ZSingleValueRenderer::SetUnit(unit);
}

void ZSingleValueDataRenderer::SetAdapterSetting(const AdapterChangeRequest& setting)
{
    if (m_valueBundle)
        m_valueBundle->SetInputAdapterOption(0, setting);
}

ZDataToken ZSingleValueDataRenderer::SourceDataToken() const
{
    ZDataToken token;
    if (m_valueBundle)
        m_valueBundle->GetInputToken(token, 0);
    return token;
}

bool ZSingleValueDataRenderer::IsSameSource(const ZDataToken& token) const
{
    return GraphDataServices().CompareTokens(SourceDataToken(), token, 0x10);
}

void ZSingleValueDataRenderer::RefreshValue()
{
    ZDataValue last;
    if (auto* values = dynamic_cast<ZData::IDataBundle1D*>(m_valueBundle))
        values->GetLastValue(last);
    const double number =
        last.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : last.number;
    Value = ZDataValue(number);
    UpdateLabel();
    UpdateGeometry();
    update();
    if (Axis)
        Axis->ExtendToInclude(number, number);
}

void ZSingleValueDataRenderer::TakeSymbol(const ZDataSymbol& symbol)
{
    SetDataSymbol(symbol);
    BaseColor = QColor::fromRgb(symbol.Color());
    OnBaseColorChanged();
}

// --- The value bundle
// ------------------------------------------------------------------------------

void ZSingleValueDataRenderer::SubscribeToValueBundle()
{
    if (!m_valueBundle)
        return;
    using Self = ZSingleValueDataRenderer;
    m_valueBundle->InputBaseUnitChanged.AddDelegate(this, &Self::OnValueUnitChanged);
    m_valueBundle->InputUnitChanged.AddDelegate(this, &Self::OnValueUnitChanged);
    m_valueBundle->BundleDataChanged.AddDelegate(this, &Self::OnValueChanged);
    m_valueBundle->DataBundleDeleted.AddDelegate(this, &Self::OnValueBundleDeleted);
}

void ZSingleValueDataRenderer::UnsubscribeFromValueBundle()
{
    if (!m_valueBundle)
        return;
    using Self = ZSingleValueDataRenderer;
    m_valueBundle->InputBaseUnitChanged.RemoveDelegate(this, &Self::OnValueUnitChanged);
    m_valueBundle->InputUnitChanged.RemoveDelegate(this, &Self::OnValueUnitChanged);
    m_valueBundle->BundleDataChanged.RemoveDelegate(this, &Self::OnValueChanged);
    m_valueBundle->DataBundleDeleted.RemoveDelegate(this, &Self::OnValueBundleDeleted);
}

void ZSingleValueDataRenderer::OnValueUnitChanged(ZData::IDataBundle&,
                                                  ZData::ZInputUnitChangedEventArgs&)
{
    RefreshValue();
}

void ZSingleValueDataRenderer::OnValueChanged(ZData::IDataBundle&,
                                              ZData::ZBundleDataChangedEventArgs&)
{
    RefreshValue();
}

void ZSingleValueDataRenderer::OnValueBundleDeleted(ZData::IDataBundle&,
                                                    ZData::ZDataBundleDeletedEventArgs&)
{
    m_valueBundle = nullptr;
}

// --- The source
// ------------------------------------------------------------------------------------

void ZSingleValueDataRenderer::SubscribeToSource()
{
    if (!m_source)
        return;
    using Self = ZSingleValueDataRenderer;
    m_source->NameChanged.AddDelegate(this, &Self::OnSourceNameChanged);
    m_source->DataSourceDeleted.AddDelegate(this, &Self::OnSourceDeleted);
    m_source->DataSourceUndeleted.AddDelegate(this, &Self::OnSourceUndeleted);
    m_sourceUndeletedEvent = &m_source->DataSourceUndeleted;
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(m_source))
        single->SymbolChanged.AddDelegate(this, &Self::OnSymbolChanged);
    m_subscribed = true;
}

void ZSingleValueDataRenderer::UnsubscribeFromSource()
{
    m_subscribed = false;
    // A source that went first has taken its events, and this renderer's delegates, with it.
    if (!m_source || SubscriptionCount(m_sourceUndeletedEvent) == 0)
        return;
    using Self = ZSingleValueDataRenderer;
    m_source->NameChanged.RemoveDelegate(this, &Self::OnSourceNameChanged);
    m_source->DataSourceDeleted.RemoveDelegate(this, &Self::OnSourceDeleted);
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(m_source))
        single->SymbolChanged.RemoveDelegate(this, &Self::OnSymbolChanged);
}

void ZSingleValueDataRenderer::OnSourceNameChanged(ZData::IDataSource*,
                                                   ZData::ZNameChangedEventArgs& args)
{
    // The marker shows the short name.
    if (args.nameKind == 0 || args.nameKind == ZData::ZNameChangedEventArgs::ShortName)
        SetName(args.newName);
}

void ZSingleValueDataRenderer::OnSourceDeleted(ZData::IDataSource*,
                                               ZData::ZDataSourceDeletedEventArgs&)
{
    UnsubscribeFromSource();
}

void ZSingleValueDataRenderer::OnSourceUndeleted(ZData::IDataSource*,
                                                 ZData::ZDataSourceUndeletedEventArgs&)
{
    SubscribeToSource();
}

void ZSingleValueDataRenderer::OnSymbolChanged(ZData::ISingleValueDataSource*,
                                               ZData::ZDataSymbolChangedEventArgs& args)
{
    TakeSymbol(args.newSymbol);
}
