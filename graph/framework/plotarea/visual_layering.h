// The stacking order of a graph's renderers and tools: nine layers, each with its elements in
// the order they were last raised. The most recently raised element of a layer lies on top of
// it, and every main item of a higher layer lies above those of the lower ones; an element's
// extra items sit at the bare base of their own layer.
#pragma once

#include <QList>
#include <QVector>

class QGraphicsObject;
class ZGraphVisualLayerer;

// An item and the layer it goes in.
class ZGraphVisualLayeredItem {
public:
    ZGraphVisualLayeredItem() = default;
    ZGraphVisualLayeredItem(int layerType, QGraphicsObject* item) : layerType(layerType), item(item)
    {
    }
    ZGraphVisualLayeredItem(const ZGraphVisualLayeredItem&) = default;
    ZGraphVisualLayeredItem& operator=(const ZGraphVisualLayeredItem&) = default;
    virtual ~ZGraphVisualLayeredItem() = default;

    int layerType = 0;
    // Not owned.
    QGraphicsObject* item = nullptr;
};

// What a renderer or tool tells its layerer.
class ZGraphVisualLayeringManagedElement {
public:
    explicit ZGraphVisualLayeringManagedElement(ZGraphVisualLayerer* layerer = nullptr);
    // Leaves every list of its layerer, so no list keeps a dead element.
    virtual ~ZGraphVisualLayeringManagedElement();

    // The elements raised before this one.
    virtual void Companions(QVector<ZGraphVisualLayeringManagedElement*>&) {}
    // The element's layer and main item; none by default.
    virtual ZGraphVisualLayeredItem LayerInfo() { return ZGraphVisualLayeredItem(); }
    // Further items, each with its own layer.
    virtual void AssignLayers(QVector<ZGraphVisualLayeredItem>&) {}

    ZGraphVisualLayerer* GetLayerer() const { return m_layerer; }
    void SetLayerer(ZGraphVisualLayerer* layerer) { m_layerer = layerer; }
    int GetElementId() const { return m_elementId; }

private:
    ZGraphVisualLayerer* m_layerer;
    int m_elementId;
};

class ZGraphVisualLayerer {
public:
    static constexpr int LayerCount = 9;

    ZGraphVisualLayerer() = default;
    // Elements still listed forget their layerer.
    virtual ~ZGraphVisualLayerer();
    ZGraphVisualLayerer(const ZGraphVisualLayerer&) = delete;
    ZGraphVisualLayerer& operator=(const ZGraphVisualLayerer&) = delete;

    // The base z of a layer type: 4, 7, 10, 13, 16, 17, 19, 22, 25 for 1 to 9; 1 for others.
    static double BaseZ(int layerType);

    // Registers the element (when it reports a main item) and raises it.
    void AddElement(ZGraphVisualLayeringManagedElement* element);
    // Unregisters without restacking.
    void RemoveItem(ZGraphVisualLayeringManagedElement* element);
    // Takes the element out of every list, without asking it anything.
    void Forget(const ZGraphVisualLayeringManagedElement* element);
    // Raises the element and its companions to the top of their layers and restacks those.
    void AssignZValues(ZGraphVisualLayeringManagedElement* element);

    // The list of a layer type, front (top) first.
    const QList<ZGraphVisualLayeringManagedElement*>& Layer(int layerType) const;
    // While off, raised elements keep their place in the lists and the layers they touched
    // are given their z values once, when restacking is switched on again: a graph that gets
    // many elements at once (a document's notes) pays one restack per layer, not one per
    // element.
    void SetRestackEnabled(bool enabled);

private:
    QList<ZGraphVisualLayeringManagedElement*>& LayerList(int layerType);
    void BringToFront(ZGraphVisualLayeringManagedElement* element);
    void Restack(int layerType);

    QList<ZGraphVisualLayeringManagedElement*> m_layers[LayerCount];
    QVector<int> m_pending;
    // The layers raised into while restacking was off.
    QVector<int> m_deferred;
    bool m_restackEnabled = true;
};
