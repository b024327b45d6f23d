// The input definition of a renderer.
#include "graph/framework/render/renderer_input_definition.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QDebug>

ZTwoDimensionDataRendererInputDefinition::ZTwoDimensionDataRendererInputDefinition(
    ZTwoDimensionDataRender* owner)
{
    SetOwner(owner);
}

ZTwoDimensionDataRendererInputDefinition::ZTwoDimensionDataRendererInputDefinition(
    const ZTwoDimensionDataRendererInputDefinition& other)
    : ZEventHandlerHost()
{
    if (!other.bundle) {
        qDebug() << "ZTwoDimensionDataRendererInputDefinition Bundle is Empty";
        return;
    }
    SetOwner(other.renderer);
    renderSetNumber = other.renderSetNumber;
}

ZTwoDimensionDataRendererInputDefinition& ZTwoDimensionDataRendererInputDefinition::operator=(
    const ZTwoDimensionDataRendererInputDefinition& other)
{
    if (this == &other)
        return *this;
    renderer = other.renderer;
    SetDataBundle(other.bundle);
    renderSetNumber = other.renderSetNumber;
    return *this;
}

ZTwoDimensionDataRendererInputDefinition::~ZTwoDimensionDataRendererInputDefinition()
{
    SetDataBundle(nullptr);
}

void ZTwoDimensionDataRendererInputDefinition::SetOwner(ZTwoDimensionDataRender* owner)
{
    renderer = owner;
    SetDataBundle(owner ? owner->GetBundle() : nullptr);
}

void ZTwoDimensionDataRendererInputDefinition::SetDataBundle(ZData::IDataBundle* newBundle)
{
    if (bundle)
        bundle->DataBundleDeleted.RemoveDelegate(
            this, &ZTwoDimensionDataRendererInputDefinition::OnBundleDeleted);
    bundle = newBundle;
    if (!bundle) {
        independentToken = ZDataToken();
        dependentToken = ZDataToken();
        return;
    }
    bundle->GetInputToken(independentToken, 0);
    bundle->GetInputToken(dependentToken, 1);
    bundle->DataBundleDeleted.AddDelegate(
        this, &ZTwoDimensionDataRendererInputDefinition::OnBundleDeleted);
}

void ZTwoDimensionDataRendererInputDefinition::OnBundleDeleted(ZData::IDataBundle&,
                                                               ZData::ZDataBundleDeletedEventArgs&)
{
    bundle = nullptr;
}
