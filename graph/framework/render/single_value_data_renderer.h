// A single-value source (an experiment constant, an immediate calculation) shown as a marker on
// its renderer's dependent axis: it reads the value through a one-input bundle of its own,
// follows the source's name, symbol and deletion, and widens the axis to keep the value in view.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "graph/framework/render/single_value_renderer.h"

#include <QPointer>

namespace ZData {
class IDataBundle;
class IDataSource;
class ISingleValueDataSource;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZInputUnitChangedEventArgs;
class ZNameChangedEventArgs;
} // namespace ZData

class ZSingleValueDataRenderer : public ZSingleValueRenderer, public ZData::IDataBundleOwner {
public:
    ZSingleValueDataRenderer(QGraphicsWidget* parent, ZTwoDimensionDataRender* renderer,
                             ZLinearAxis* axis, IRenderSetPlotArea* plotArea, const QString& name,
                             const ZDataValue& value, int kind, const QColor& color, double opacity,
                             const QFont& font, ZData::IDataSource* source);
    // Tells its renderer, leaves the source and hands the value bundle back.
    ~ZSingleValueDataRenderer() override;

    // The unit of the value bundle's input, then the label's.
    void SetUnit(int unit) override;
    void SetAdapterSetting(const AdapterChangeRequest& setting);
    // The value bundle's input token; empty without a value bundle.
    ZDataToken SourceDataToken() const;
    // The token names the same data source.
    bool IsSameSource(const ZDataToken& token) const;
    // The value bundle's last value, onto the marker and into the axis' range.
    void RefreshValue();

    QString GetOwnerDescription() const override { return m_name; }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    ZData::IDataBundle* GetValueBundle() const { return m_valueBundle; }
    ZData::IDataSource* GetSource() const { return m_source; }
    bool IsSubscribed() const { return m_subscribed; }

private:
    void SubscribeToSource();
    void UnsubscribeFromSource();
    void SubscribeToValueBundle();
    void UnsubscribeFromValueBundle();
    void TakeSymbol(const ZDataSymbol& symbol);
    void OnValueUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnValueChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnValueBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnSourceNameChanged(ZData::IDataSource* source, ZData::ZNameChangedEventArgs& args);
    void OnSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnSourceUndeleted(ZData::IDataSource* source, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnSymbolChanged(ZData::ISingleValueDataSource* source,
                         ZData::ZDataSymbolChangedEventArgs& args);

    QString m_name;
    // The renderer to tell when this one goes, unless it went first.
    QPointer<ZTwoDimensionDataRender> m_renderer;
    ZData::IDataBundle* m_valueBundle = nullptr;
    ZData::IDataSource* m_source;
    // The source's undelete event, which the renderer follows for as long as the source lives;
    // a source that went first must not even be looked at.
    const ZEventBase* m_sourceUndeletedEvent = nullptr;
    bool m_subscribed = false;
};
