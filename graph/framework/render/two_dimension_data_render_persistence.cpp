// The two-dimensional renderer's saved form: its properties, its bundle, its stacking value, its
// unique id and its curve fits, inside the element its render set gives it.
#include "graph/framework/render/two_dimension_data_render.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/framework/render/single_value_data_renderer.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString CurveFitTag = QStringLiteral("ZRSCurveFit");
const QString CurveFitTypeAttribute = QStringLiteral("ZCFDICurveFitType");
const QString LayeringAttribute = QStringLiteral("ZTDDRVisualLayeringZValue");
const QString UniqueIdAttribute = QStringLiteral("ZTDDRUniqueId");

} // namespace

void ZTwoDimensionDataRender::Save(QDomNode& parent) const
{
    ZDataRenderBasicProperties::Save(parent);
    QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    if (m_bundle)
        m_bundle->Save(element);
    element.setAttribute(LayeringAttribute, zValue());
    element.setAttribute(UniqueIdAttribute, m_uniqueId.toString());
    // A fit without a result has nothing to restore.
    for (const ICurveFitDisplayItem* fit : m_curveFits) {
        if (!fit->IsCurveFitActive())
            continue;
        QDomElement child = element.ownerDocument().createElement(CurveFitTag);
        if (child.isNull())
            continue;
        fit->Save(child);
        element.appendChild(child);
    }
}

void ZTwoDimensionDataRender::Restore(const QDomNode& parent)
{
    ZDataRenderBasicProperties::Restore(parent);
    const QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    if (m_bundle)
        m_bundle->Load(element);
    m_dependentName = DescribeInput(1);
    UsageName = m_dependentName;
    ZDataToken dependent;
    if (m_bundle)
        m_bundle->GetInputToken(dependent, 1);
    if (const ZData::IDataInfo* info = DataSetInfoOfToken(dependent))
        m_dataSetId = info->GetDataToken().DataSetID();

    bool isNumber = false;
    const double layer = element.attribute(LayeringAttribute).toDouble(&isNumber);
    if (isNumber)
        setZValue(layer);
    m_uniqueId = QUuid(element.attribute(UniqueIdAttribute));
    if (m_uniqueId.isNull())
        m_uniqueId = QUuid::createUuid();

    ZData::IDataSource* source = m_bundle ? m_bundle->GetInputSource(1) : nullptr;
    if (source && source->GetSourceCategory() == 0) {
        delete m_singleValue.data();
        CreateSingleValueRenderer(source);
        if (m_singleValue)
            m_singleValue->hide();
    }

    SubscribeToBundle();
    RebuildStatisticMarkers();
    for (QDomElement saved = element.firstChildElement(CurveFitTag); !saved.isNull();
         saved = saved.nextSiblingElement(CurveFitTag)) {
        // Renderers that draw curve fits make the items; the base makes none.
        ICurveFitDisplayItem* fit =
            AddCurveFit(saved.attribute(CurveFitTypeAttribute).toInt(), true, 0);
        if (!fit)
            continue;
        fit->Restore(saved);
        fit->SetCurveFitActive(true);
        fit->SetCurveFitShown(true);
    }
    RequestRepaint();
    OnShowRendererChanged();
}
