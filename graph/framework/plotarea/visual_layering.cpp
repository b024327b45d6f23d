// The layerer's lists and the z values it gives.
#include "graph/framework/plotarea/visual_layering.h"

#include <QGraphicsObject>

namespace {

// Shared by every layerer in the program. It is raised before use, so the first element gets id 1,
// and an id is not handed out again when its element goes. The increment is not atomic, so
// elements must not be created on several threads at once.
int g_layeringElementCounter = 0;

// A type outside 2 to 9 uses the first list.
int ListIndex(int layerType)
{
    return layerType >= 2 && layerType <= ZGraphVisualLayerer::LayerCount ? layerType - 1 : 0;
}

} // namespace

ZGraphVisualLayeringManagedElement::ZGraphVisualLayeringManagedElement(ZGraphVisualLayerer* layerer)
    : m_layerer(layerer), m_elementId(++g_layeringElementCounter)
{
}

ZGraphVisualLayeringManagedElement::~ZGraphVisualLayeringManagedElement()
{
    // By now the derived part is gone and LayerInfo() would give only the base answer, so the
    // layer is unknown and Forget searches all the lists.
    if (m_layerer)
        m_layerer->Forget(this);
}

ZGraphVisualLayerer::~ZGraphVisualLayerer()
{
    for (QList<ZGraphVisualLayeringManagedElement*>& list : m_layers) {
        const QList<ZGraphVisualLayeringManagedElement*> elements = list;
        list.clear();
        for (ZGraphVisualLayeringManagedElement* element : elements) {
            // An element that has since been given another layerer keeps it. The others get null,
            // so their destructors do not call into this dead layerer.
            if (element->GetLayerer() == this)
                element->SetLayerer(nullptr);
        }
    }
}

void ZGraphVisualLayerer::Forget(const ZGraphVisualLayeringManagedElement* element)
{
    for (QList<ZGraphVisualLayeringManagedElement*>& list : m_layers)
        list.removeAll(const_cast<ZGraphVisualLayeringManagedElement*>(element));
}

double ZGraphVisualLayerer::BaseZ(int layerType)
{
    static const double bases[LayerCount] = {4.0, 7.0, 10.0, 13.0, 16.0, 17.0, 19.0, 22.0, 25.0};
    return layerType >= 1 && layerType <= LayerCount ? bases[layerType - 1] : 1.0;
}

QList<ZGraphVisualLayeringManagedElement*>& ZGraphVisualLayerer::LayerList(int layerType)
{
    return m_layers[ListIndex(layerType)];
}

const QList<ZGraphVisualLayeringManagedElement*>& ZGraphVisualLayerer::Layer(int layerType) const
{
    return m_layers[ListIndex(layerType)];
}

void ZGraphVisualLayerer::AddElement(ZGraphVisualLayeringManagedElement* element)
{
    if (!element)
        return;
    // Adding does not set the element's own layerer pointer. That pointer must lead here too, or
    // the element's destructor will not take it out of these lists.
    const ZGraphVisualLayeredItem info = element->LayerInfo();
    if (info.item)
        LayerList(info.layerType).prepend(element);
    AssignZValues(element);
}

void ZGraphVisualLayerer::RemoveItem(ZGraphVisualLayeringManagedElement* element)
{
    if (element)
        LayerList(element->LayerInfo().layerType).removeOne(element);
}

void ZGraphVisualLayerer::AssignZValues(ZGraphVisualLayeringManagedElement* element)
{
    if (!element || !element->LayerInfo().item)
        return;
    m_pending.clear();
    QVector<ZGraphVisualLayeringManagedElement*> companions;
    element->Companions(companions);
    // Companions go first so the element ends above those sharing its layer. With A, B, C listed
    // front first and C having companion B, the order becomes B, A, C and then C, B, A.
    for (ZGraphVisualLayeringManagedElement* companion : companions)
        BringToFront(companion);
    BringToFront(element);
    for (const int layerType : m_pending) {
        if (m_restackEnabled)
            Restack(layerType);
        else if (!m_deferred.contains(layerType))
            m_deferred.append(layerType);
    }
    m_pending.clear();
}

void ZGraphVisualLayerer::SetRestackEnabled(bool enabled)
{
    m_restackEnabled = enabled;
    if (!enabled)
        return;
    const QVector<int> deferred = m_deferred;
    m_deferred.clear();
    for (const int layerType : deferred)
        Restack(layerType);
}

void ZGraphVisualLayerer::BringToFront(ZGraphVisualLayeringManagedElement* element)
{
    if (!element)
        return;
    const int layerType = element->LayerInfo().layerType;
    QList<ZGraphVisualLayeringManagedElement*>& list = LayerList(layerType);
    // An element that is not listed, such as a companion never added, is neither inserted nor
    // restacked.
    if (!list.removeOne(element))
        return;
    list.prepend(element);
    m_pending.append(layerType);
}

void ZGraphVisualLayerer::Restack(int layerType)
{
    const QList<ZGraphVisualLayeringManagedElement*>& list = LayerList(layerType);
    const double base = BaseZ(layerType);
    // A double, so that i / count below is a fraction. Three elements in layer 1 (base 4) get 6,
    // 5.67 and 5.33: main items stay above base + 1 and reach at most base + 2, which keeps layers
    // 5 and 6 apart although their bases differ by only 1.
    const double count = list.size();
    for (int i = 0; i < list.size(); ++i) {
        ZGraphVisualLayeringManagedElement* element = list.at(i);
        // A listed element without its main item is left where it is.
        if (QGraphicsObject* item = element->LayerInfo().item)
            item->setZValue(base + 2.0 - i / count);
        QVector<ZGraphVisualLayeredItem> extras;
        element->AssignLayers(extras);
        for (const ZGraphVisualLayeredItem& extra : extras) {
            if (extra.item)
                extra.item->setZValue(BaseZ(extra.layerType));
        }
    }
}
