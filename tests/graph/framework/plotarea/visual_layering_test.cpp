// The stacking of a graph's renderers and tools: the latest raised element of a layer on top,
// companions raised first, extra items at the layer's base, and elements that leave.
#include "graph/framework/plotarea/visual_layering.h"

#include <QGraphicsWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

class Element : public ZGraphVisualLayeringManagedElement {
public:
    Element(ZGraphVisualLayerer* layerer, int layerType, bool withItem = true)
        : ZGraphVisualLayeringManagedElement(layerer), layerType(layerType)
    {
        if (withItem)
            item = std::make_unique<QGraphicsWidget>();
    }
    ZGraphVisualLayeredItem LayerInfo() override
    {
        return ZGraphVisualLayeredItem(layerType, item.get());
    }
    void AssignLayers(QVector<ZGraphVisualLayeredItem>& items) override
    {
        for (const auto& extra : extras)
            items.append(ZGraphVisualLayeredItem(extraLayer, extra.get()));
    }
    void Companions(QVector<ZGraphVisualLayeringManagedElement*>& elements) override
    {
        elements += companions;
    }
    double Z() const { return item->zValue(); }

    int layerType;
    int extraLayer = 0;
    std::unique_ptr<QGraphicsWidget> item;
    std::vector<std::unique_ptr<QGraphicsWidget>> extras;
    QVector<ZGraphVisualLayeringManagedElement*> companions;
};

TEST(VisualLayering, TheLatestRaisedElementOfALayerIsOnTop)
{
    ZGraphVisualLayerer layerer;
    Element p(&layerer, 8);
    Element q(&layerer, 8);
    Element r(&layerer, 8);
    layerer.AddElement(&p);
    layerer.AddElement(&q);
    layerer.AddElement(&r);
    EXPECT_DOUBLE_EQ(r.Z(), 24.0);
    EXPECT_NEAR(q.Z(), 23.667, 1e-3);
    EXPECT_NEAR(p.Z(), 23.333, 1e-3);

    layerer.AssignZValues(&p);
    EXPECT_DOUBLE_EQ(p.Z(), 24.0);
    EXPECT_NEAR(r.Z(), 23.667, 1e-3);
    EXPECT_NEAR(q.Z(), 23.333, 1e-3);

    // Extra items sit at the bare base of their own layer, below every main item of it.
    p.extraLayer = 8;
    p.extras.push_back(std::make_unique<QGraphicsWidget>());
    layerer.AssignZValues(&p);
    EXPECT_DOUBLE_EQ(p.extras.front()->zValue(), 22.0);
    EXPECT_EQ(p.GetLayerer(), &layerer);
    EXPECT_LT(p.GetElementId(), q.GetElementId());
}

TEST(VisualLayering, LayersStackAboveEachOtherAndCompanionsRiseFirst)
{
    ZGraphVisualLayerer layerer;
    Element selection(&layerer, 6);
    Element coordinates(&layerer, 7);
    Element renderer(&layerer, 5);
    coordinates.extraLayer = 7;
    coordinates.extras.push_back(std::make_unique<QGraphicsWidget>());
    selection.extraLayer = 6;
    selection.extras.push_back(std::make_unique<QGraphicsWidget>());
    layerer.AddElement(&selection);
    layerer.AddElement(&coordinates);
    layerer.AddElement(&renderer);
    EXPECT_DOUBLE_EQ(selection.Z(), 19.0);
    EXPECT_DOUBLE_EQ(coordinates.extras.front()->zValue(), 19.0);
    EXPECT_GT(renderer.Z(), selection.extras.front()->zValue());

    Element follower(&layerer, 5);
    layerer.AddElement(&follower);
    EXPECT_DOUBLE_EQ(follower.Z(), 18.0);
    // Raising the renderer raises its companion before it: the renderer ends on top.
    renderer.companions << &follower;
    layerer.AssignZValues(&renderer);
    EXPECT_DOUBLE_EQ(renderer.Z(), 18.0);
    EXPECT_DOUBLE_EQ(follower.Z(), 17.5);
}

TEST(VisualLayering, ElementsWithoutItemsOrLayersAreKeptApart)
{
    ZGraphVisualLayerer layerer;
    Element empty(&layerer, 3, false);
    layerer.AddElement(&empty);
    EXPECT_TRUE(layerer.Layer(3).isEmpty());

    // Types outside 1 to 9 share the first list and restack it from base 1; type 1 from 4.
    Element stray(&layerer, 12);
    Element first(&layerer, 1);
    layerer.AddElement(&first);
    layerer.AddElement(&stray);
    EXPECT_EQ(layerer.Layer(1).size(), 2);
    EXPECT_DOUBLE_EQ(stray.Z(), 3.0);
    EXPECT_DOUBLE_EQ(first.Z(), 2.5);
    layerer.AssignZValues(&first);
    EXPECT_DOUBLE_EQ(first.Z(), 6.0);
    EXPECT_DOUBLE_EQ(stray.Z(), 5.5);

    Element never(&layerer, 4);
    layerer.RemoveItem(&never);
    layerer.RemoveItem(&first);
    EXPECT_EQ(layerer.Layer(1).size(), 1);
}

// A graph that gets many elements at once (a document's notes) stacks them once, not once per
// element: while restacking is off the lists keep their order and no z value changes; switched
// on, every layer raised into gets the z values it would have had element by element.
TEST(VisualLayering, ElementsRaisedWhileRestackingIsOffAreStackedOnceItIsOn)
{
    constexpr int count = 40;
    ZGraphVisualLayerer oneByOne;
    ZGraphVisualLayerer atOnce;
    std::vector<std::unique_ptr<Element>> reference;
    std::vector<std::unique_ptr<Element>> deferred;
    atOnce.SetRestackEnabled(false);
    for (int i = 0; i < count; ++i) {
        const int layer = i % 3 == 0 ? 8 : 2;
        reference.push_back(std::make_unique<Element>(&oneByOne, layer));
        deferred.push_back(std::make_unique<Element>(&atOnce, layer));
        oneByOne.AddElement(reference.back().get());
        atOnce.AddElement(deferred.back().get());
    }
    atOnce.AssignZValues(deferred.front().get());
    oneByOne.AssignZValues(reference.front().get());
    int zChanges = 0;
    for (const auto& element : deferred) {
        EXPECT_DOUBLE_EQ(element->Z(), 0.0);
        QObject::connect(element->item.get(), &QGraphicsObject::zChanged, [&] { ++zChanges; });
    }
    EXPECT_EQ(atOnce.Layer(8), [&] {
        QList<ZGraphVisualLayeringManagedElement*> order;
        for (ZGraphVisualLayeringManagedElement* element : oneByOne.Layer(8))
            for (int i = 0; i < count; ++i)
                if (reference[i].get() == element)
                    order.append(deferred[i].get());
        return order;
    }());

    atOnce.SetRestackEnabled(true);
    EXPECT_EQ(zChanges, count);
    for (int i = 0; i < count; ++i)
        EXPECT_DOUBLE_EQ(deferred[i]->Z(), reference[i]->Z()) << i;
    // On again, each raise restacks at once.
    atOnce.AssignZValues(deferred.back().get());
    EXPECT_DOUBLE_EQ(deferred.back()->Z(), oneByOne.BaseZ(deferred.back()->layerType) + 2.0);
}

TEST(VisualLayering, ElementsForgetALayererThatGoesFirst)
{
    Element survivor(nullptr, 2);
    {
        ZGraphVisualLayerer layerer;
        survivor.SetLayerer(&layerer);
        layerer.AddElement(&survivor);
        EXPECT_DOUBLE_EQ(survivor.Z(), 9.0);
    }
    EXPECT_EQ(survivor.GetLayerer(), nullptr);
}

} // namespace
