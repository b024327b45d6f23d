// The record by which a render set lists its renderers and tools find a renderer's data again:
// the renderer, its bundle and the tokens of the bundle's two inputs. It forgets the renderer
// and the bundle when they are deleted; the tokens stay, so the record can still be matched.
#pragma once

#include "foundation/data_token.h"
#include "foundation/events.h"

#include <QPointer>

class ZTwoDimensionDataRender;
namespace ZData {
class IDataBundle;
class ZDataBundleDeletedEventArgs;
} // namespace ZData

class ZTwoDimensionDataRendererInputDefinition : public ZEventHandlerHost {
public:
    explicit ZTwoDimensionDataRendererInputDefinition(ZTwoDimensionDataRender* renderer = nullptr);
    // Starts empty and, when the other record has a bundle, takes its renderer and number;
    // otherwise stays empty and says so in the debug log.
    ZTwoDimensionDataRendererInputDefinition(const ZTwoDimensionDataRendererInputDefinition& other);
    // Rebinds to the other record's renderer and bundle.
    ZTwoDimensionDataRendererInputDefinition&
    operator=(const ZTwoDimensionDataRendererInputDefinition& other);
    ~ZTwoDimensionDataRendererInputDefinition() override;

    // The renderer and its current bundle.
    void SetOwner(ZTwoDimensionDataRender* renderer);
    void SetDataBundle(ZData::IDataBundle* bundle);

    QPointer<ZTwoDimensionDataRender> renderer;
    ZData::IDataBundle* bundle = nullptr;
    ZDataToken independentToken;
    ZDataToken dependentToken;
    int renderSetNumber = 0;

private:
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
};
