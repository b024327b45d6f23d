// The saved form of a render set: its "ZRenderSet" element with the instance id, where its
// dependent axis stands and the axis itself, its input tokens and its live renderers.
#include "graph/framework/render/render_set.h"

#include "data/bundles/data_bundle.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <limits>

namespace {
const QString RenderSetTag = QStringLiteral("ZRenderSet");
const QString InstanceIdAttribute = QStringLiteral("ZRSInstanceIdentifier");
const QString InputTag = QStringLiteral("ZRSNonDataSelectorProvidedInputs");
// Spelled as documents have always spelled it.
const QString RendererTag = QStringLiteral("ZRSIndividualRenederer");

// The largest id a document may give a set. Every set made afterwards counts on from the highest
// id restored, so an id near the top of the integer range would leave the counter nowhere to go;
// this one leaves it room for as many sets again.
constexpr int kLargestRestoredInstanceId = std::numeric_limits<int>::max() / 2;
} // namespace

void ZRenderSet::Save(QDomNode& parent)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(RenderSetTag);
    if (element.isNull())
        return;
    element.setAttribute(InstanceIdAttribute, m_instanceId);
    if (ZLinearAxis* axis = m_dependentAxis.data()) {
        if (m_plotArea)
            m_axisUsage = m_plotArea->FindAxisUsage(axis);
        m_axisUsage.Save(element);
        axis->Save(element);
    }
    for (const ZDataToken& token : m_inputTokens) {
        QDomElement input = document.createElement(InputTag);
        if (input.isNull())
            continue;
        token.Save(input);
        element.appendChild(input);
    }
    for (const ZTwoDimensionDataRender* renderer : m_renderers) {
        QDomElement saved = document.createElement(RendererTag);
        if (saved.isNull())
            continue;
        renderer->Save(saved);
        element.appendChild(saved);
    }
    parent.appendChild(element);
}

void ZRenderSet::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(RenderSetTag);
    if (element.isNull())
        return;
    bool read = false;
    const qlonglong id = element.attribute(InstanceIdAttribute).toLongLong(&read);
    if (!read) {
        m_instanceId = 0;
    } else if (id >= 0 && id <= kLargestRestoredInstanceId) {
        m_instanceId = int(id);
        ZRenderSet::RaiseInstanceCounter(m_instanceId);
    }
    // An id no set could have been given keeps the one this set was made with.

    m_axisUsage.Load(element);
    ZLinearAxis* axis = m_plotArea ? m_plotArea->GetAxisOfUsage(m_axisUsage) : nullptr;
    // The axis held so far stays where it is, but is no longer this set's.
    if (m_dependentAxis && m_dependentAxis.data() != axis &&
        m_dependentAxis->GetAxisOwner() == this)
        m_dependentAxis->SetAxisOwner(nullptr);
    m_dependentAxis = axis;
    if (axis) {
        axis->SetAxisOwner(this);
        axis->Restore(element);
        const ZDataToken shown = axis->CurrentDataToken();
        if (!shown.EUID().isNull())
            AddInput(shown);
    }

    for (QDomElement input = element.firstChildElement(InputTag); !input.isNull();
         input = input.nextSiblingElement(InputTag)) {
        ZDataToken token;
        token.Load(input);
        if (GraphDataServices().FindMeasurement(token.EUID()))
            AddInput(token);
    }
    RefreshInputs();

    for (QDomElement saved = element.firstChildElement(RendererTag); !saved.isNull();
         saved = saved.nextSiblingElement(RendererTag)) {
        ZData::IDataBundle* bundle = CreateDataBundle();
        if (!bundle)
            continue;
        ZTwoDimensionDataRender* renderer =
            CreateRenderer(m_plotArea ? m_plotArea->DataAreaWidget() : nullptr, bundle,
                           GetIndependentAxis(), axis, m_plotArea, true, false);
        if (renderer)
            renderer->Restore(saved);
    }
}
