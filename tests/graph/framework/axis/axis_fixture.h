// What the axis tests share: an active scene with undo switched on and the graph's data
// services faked, axes of pinned size and font, a recording customer, an owner and a size
// container that count what they are asked, and event helpers that go through the scene.
#pragma once

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/axis_plot_area.h"
#include "tests/support/data/test_units.h"
#include "tests/support/graph/fake_graph_services.h"
#include "tests/support/graph/scene_events.h"
#include "tests/support/qt_print.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace AxisTest {

// Every notification as text, "scale", "translated", "changed", ...
class RecordingCustomer : public ZLinearAxisCustomer {
public:
    void OnAxisChanged(ZLinearAxis*) override { events << "changed"; }
    void OnAxisScaleChanged(ZLinearAxis* axis) override
    {
        events << "scale";
        if (onScaleChanged)
            onScaleChanged(axis);
    }
    void OnAxisGeometryChanged(ZLinearAxis*) override { events << "geometry"; }
    void OnAxisTranslated(ZLinearAxis*) override { events << "translated"; }
    void OnAxisGone(ZLinearAxis*) override { events << "gone"; }
    void OnAxisMeasurementChanging(ZLinearAxis*, const ZDataToken&) override
    {
        events << "measurement changing";
    }
    void OnAxisMeasurementChanged(ZLinearAxis*, const ZDataToken&) override
    {
        events << "measurement changed";
    }
    void OnAxisUnitChanged(ZLinearAxis*, int previous, int unit) override
    {
        events << QStringLiteral("unit %1 -> %2").arg(previous).arg(unit);
    }
    void OnAxisInteraction(ZLinearAxis*, bool focus) override
    {
        events << (focus ? "focus in" : "focus out");
    }
    void OnAxisInteractionChanged(ZLinearAxis*, bool hovered) override
    {
        events << (hovered ? "hover in" : "hover out");
    }
    void OnAxisAttached(ZLinearAxis*) override { events << "attached"; }
    bool GetDataRangeOnAxis(ZLinearAxis*, double& low, double& high) override
    {
        if (!hasRange)
            return false;
        low = rangeLow;
        high = rangeHigh;
        return true;
    }
    int Count(const QString& event) const { return events.count(event); }

    QStringList events;
    std::function<void(ZLinearAxis*)> onScaleChanged;
    bool hasRange = false;
    double rangeLow = 0.0;
    double rangeHigh = 0.0;
};

class FakeOwner : public ILinearAxisOwner {
public:
    void RequestMeasurementChange(ZLinearAxis*, const ZDataToken& to, const ZDataToken&) override
    {
        requests << "change";
        lastToken = to;
    }
    void RequestAddDependentMeasurement(ZLinearAxis*, const ZDataToken&) override
    {
        requests << "add";
    }
    void RequestReplaceAddedMeasurement(ZLinearAxis*, const ZDataToken& token, const ZDataToken&,
                                        bool) override
    {
        requests << "replace added";
        lastToken = token;
    }
    void RequestUnitChange(ZLinearAxis*, int unit) override
    {
        requests << QStringLiteral("unit %1").arg(unit);
    }
    int GetToolMode() const override { return toolMode; }
    bool IsVerticalAxis(ZLinearAxis*) const override { return vertical; }
    bool GetAxisOwnerFlag() const override { return ownerFlag; }

    QStringList requests;
    ZDataToken lastToken;
    int toolMode = 0;
    bool vertical = false;
    bool ownerFlag = true;
};

class FakeContainer : public IInterdependentSizeObjectContainer {
public:
    bool OnExtentGrew(ZLinearAxis*, double) override
    {
        ++grew;
        return false;
    }
    bool OnExtentShrank(ZLinearAxis*, double) override
    {
        ++shrank;
        return false;
    }
    int grew = 0;
    int shrank = 0;
};

// A plot area as an axis sees it: a graphics item whose scale lock the commands switch.
class FakePlotArea : public QGraphicsWidget, public IAxisPlotArea {
public:
    void SynchronizeOtherAxes(ZLinearAxis*) override { ++synchronised; }
    bool GetScalesLockedForMultiAxis() const override { return scalesLocked; }
    void SetScalesLockedForMultiAxis(bool locked) override { scalesLocked = locked; }
    bool HasScalingLockedDependentAxis() const override { return lockedDependentAxis; }

    int synchronised = 0;
    bool scalesLocked = false;
    bool lockedDependentAxis = false;
};

class AxisFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestUnits::Install();
        ZUndoStack::Initialize(true);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
    }
    void TearDown() override
    {
        axes.clear();
        ZUndoStack::Shutdown();
    }

    // An axis out of its set-up state, at the scene's origin, `length` pixels along and 40
    // across; the range is set afterwards so the size takes part in the fit.
    ZLinearAxis* MakeAxis(bool horizontal, double length = 400.0, ILinearAxisOwner* owner = nullptr,
                          QGraphicsItem* parent = nullptr, bool minorTicks = true)
    {
        auto* axis = new ZLinearAxis(parent, &container, owner, horizontal, minorTicks);
        if (!parent)
            scene.addItem(axis);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(10);
        axis->SetFont(font);
        axis->resize(horizontal ? QSizeF(length, 40.0) : QSizeF(40.0, length));
        axis->InitializeDataSelector();
        if (!parent)
            axes.emplace_back(axis);
        return axis;
    }

    void SendMouse(QEvent::Type type, ZLinearAxis* axis, QPointF at, Qt::MouseButtons buttons)
    {
        TestSupport::SendSceneMouse(
            scene, axis, type, at,
            type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton, buttons);
    }
    void Press(ZLinearAxis* axis, QPointF at)
    {
        SendMouse(QEvent::GraphicsSceneMousePress, axis, at, Qt::LeftButton);
    }
    void Move(ZLinearAxis* axis, QPointF at)
    {
        SendMouse(QEvent::GraphicsSceneMouseMove, axis, at, Qt::LeftButton);
    }
    void Release(ZLinearAxis* axis, QPointF at)
    {
        SendMouse(QEvent::GraphicsSceneMouseRelease, axis, at, Qt::NoButton);
    }
    void Wheel(ZLinearAxis* axis, QPointF at, int delta,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TestSupport::SendSceneWheel(scene, axis, at, delta, modifiers);
    }
    // Through the scene to its focus item; true when the item accepted the key.
    bool Key(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&scene, &event);
        return event.isAccepted();
    }

    static int UndoIndex() { return ZUndoStack::Instance()->Index(); }
    static QString UndoText()
    {
        std::unique_ptr<QAction> action(ZUndoStack::Instance()->CreateUndoAction(nullptr));
        return action ? action->text() : QString();
    }

    QGraphicsScene scene;
    TestSupport::FakeGraphServices services;
    FakeContainer container;
    // Outlives the axes, which tell it when they go.
    RecordingCustomer customer;
    std::vector<std::unique_ptr<ZLinearAxis>> axes;
};

} // namespace AxisTest
