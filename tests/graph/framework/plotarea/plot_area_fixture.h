// What the plot-area tests share: a plot area on an active scene whose render-set notices are
// recorded, an owner with a settable interaction mode, margins and curve-fit menu that records
// what it is told, dependent axes of chosen extents, measurements for the render sets, undo
// switched on, and event helpers that go through the scene.
#pragma once

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"
#include "tests/support/data/test_units.h"
#include "tests/support/graph/fake_graph_services.h"
#include "tests/support/graph/fake_measurement.h"
#include "tests/support/graph/quiet_plot_area.h"
#include "tests/support/graph/scene_events.h"
#include "tests/support/qt_print.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace PlotAreaTest {

// An axis whose thickness the test chooses; a negative extent leaves the axis its own.
class FixedExtentAxis : public ZLinearAxis {
public:
    FixedExtentAxis(QGraphicsItem* parent, ZPlotArea* plotArea, bool horizontal, double extent)
        : ZLinearAxis(parent, plotArea, plotArea, horizontal, true), extent(extent)
    {
    }
    double GetExtent() const override { return extent >= 0.0 ? extent : ZLinearAxis::GetExtent(); }

    double extent;
};

class RecordingOwner : public IPlotAreaOwner {
public:
    void RequestLayout(ZPlotArea*) override { notices << "layout requested"; }
    void GetHorizontalMargins(double* left, double* right) override
    {
        if (hasMargins) {
            *left = leftMargin;
            *right = rightMargin;
        }
    }
    void OnStatistics(int, const ZStatisticsRanges&, const ZStatisticsRanges&, bool,
                      int requestKind) override
    {
        notices << QStringLiteral("statistics %1").arg(requestKind);
    }
    void OnFocusChanged(ZPlotArea*, bool gained, int) override
    {
        notices << (gained ? "focus in" : "focus out");
    }
    void OnRenderSetRestored(ZPlotArea*, const ZDataToken&) override
    {
        notices << "render set restored";
    }
    void OnAxisAttached(ZPlotArea*, const ZAxisUsage& usage) override
    {
        notices << QStringLiteral("attached %1 %2").arg(usage.side).arg(usage.index);
    }
    void OnAxisDetached(ZPlotArea*, const ZAxisUsage& usage) override
    {
        notices << QStringLiteral("detached %1 %2").arg(usage.side).arg(usage.index);
    }
    int CurveFitTypeOfMenuIndex(int index) const override { return index * 10 + 1; }
    int MenuIndexOfCurveFitType(int type) const override { return type % 10 == 1 ? type / 10 : -1; }
    int MenuIndexOfOldMenuIndex(int index) const override { return index + 100; }
    int GetInteractionMode() const override { return interactionMode; }
    bool OnHoverChanged() override { return highlightOnHover; }
    void OnIndependentMeasurementChanged(ZPlotArea*, const ZDataToken&) override
    {
        notices << "independent changed";
    }
    void OnIndependentUnitChanged(ZPlotArea*, int unit) override
    {
        notices << QStringLiteral("independent unit %1").arg(unit);
    }
    void FillDefaultCurveFitSelection(ZCheckList& selection) override
    {
        selection.checkedStates[7] = true;
        notices << "default fits";
    }
    bool ScaleIncludesZero(bool, bool) override { return includeZero; }

    QStringList notices;
    int interactionMode = 0;
    bool highlightOnHover = false;
    bool hasMargins = false;
    double leftMargin = 0.0;
    double rightMargin = 0.0;
    bool includeZero = false;
};

// The plot area with its render-set notices recorded as text; new dependent axes take the
// extents queued in `extents` (else 40).
class RecordingPlotArea : public TestSupport::QuietPlotArea {
public:
    explicit RecordingPlotArea(IPlotAreaOwner* owner) : QuietPlotArea(nullptr, owner) {}

    ZLinearAxis* CreateDependentAxis(int orientation) override
    {
        const double extent = extents.isEmpty() ? 40.0 : extents.takeFirst();
        auto* axis = new FixedExtentAxis(this, this, orientation != 0, extent);
        axis->InitializeDataSelector();
        return axis;
    }
    void OnLayoutChanged() override { ++layouts; }

    void RenderSetInputAdded(ZRenderSet*, const ZDataToken&) override { notices << "input added"; }
    void RenderSetInputRemoved(ZRenderSet*, const ZDataToken&) override
    {
        notices << "input removed";
    }
    void RendererAdded(ZRenderSet*, ZTwoDimensionDataRender*) override
    {
        notices << "renderer added";
    }
    void RendererSelectionRequested(ZRenderSet*, const ZDataToken&, bool select, bool add,
                                    bool extend) override
    {
        notices << QStringLiteral("selection %1 %2 %3").arg(select).arg(add).arg(extend);
    }

    QList<double> extents;
    int layouts = 0;
    QStringList notices;
};

class PlotAreaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestUnits::Install();
        ZUndoStack::Initialize(true);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
        services.AddMeasurement(&temperature);
        services.AddMeasurement(&pressure);
        services.AddMeasurement(&time);
        temperature.AddDataSet(QStringLiteral("Run 1"));
        pressure.AddDataSet(QStringLiteral("Run 1"));
        plotArea = MakePlotArea(&owner);
    }
    void TearDown() override
    {
        // Commands hold axes and render sets of the plot area: they go first.
        ZUndoStack::Shutdown();
        plotArea.reset();
    }

    // A plot area on the scene with a pinned font, 400 x 300, and an independent axis of
    // extent 30.
    std::unique_ptr<RecordingPlotArea> MakePlotArea(IPlotAreaOwner* plotOwner)
    {
        auto area = std::make_unique<RecordingPlotArea>(plotOwner);
        scene.addItem(area.get());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(10);
        area->SetFont(font);
        area->DeleteIndependentAxis();
        auto* axis = new FixedExtentAxis(area.get(), area.get(), true, 30.0);
        axis->InitializeDataSelector();
        area->SetIndependentAxis(axis);
        area->resize(400.0, 300.0);
        return area;
    }

    // A dependent axis with its render set, made the way the user makes one.
    ZLinearAxis* AddAxis(int side, const ZDataToken& token = ZDataToken())
    {
        return plotArea->AddAxisAndRenderSet(token, plotArea->NextAxisUsage(side));
    }

    void SendMouse(QEvent::Type type, QGraphicsItem* item, QPointF at, Qt::MouseButton button,
                   Qt::MouseButtons buttons)
    {
        TestSupport::SendSceneMouse(scene, item, type, at, button, buttons);
    }
    // A left-button drag in the data area through the given points.
    void Drag(const QList<QPointF>& points)
    {
        ZDataArea* area = plotArea->GetDataArea();
        SendMouse(QEvent::GraphicsSceneMousePress, area, points.first(), Qt::LeftButton,
                  Qt::LeftButton);
        for (int i = 1; i < points.size(); ++i)
            SendMouse(QEvent::GraphicsSceneMouseMove, area, points.at(i), Qt::NoButton,
                      Qt::LeftButton);
        SendMouse(QEvent::GraphicsSceneMouseRelease, area, points.last(), Qt::LeftButton,
                  Qt::NoButton);
    }
    void Wheel(QPointF at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TestSupport::SendSceneWheel(scene, plotArea.get(), at, delta, modifiers);
    }

    // The scene drawn into an image of the plot area's size, on white.
    QImage Render()
    {
        QImage image(plotArea->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(QPointF(0, 0), plotArea->size()),
                     plotArea->sceneBoundingRect());
        return image;
    }

    static ZUndoStack* Stack() { return ZUndoStack::Instance(); }
    static QString UndoText()
    {
        std::unique_ptr<QAction> action(Stack()->CreateUndoAction(nullptr));
        return action ? action->text() : QString();
    }
    static ZStatisticsRanges Range(double minimum, double maximum)
    {
        return {ZPhysicalQuantity(minimum, 0), ZPhysicalQuantity(maximum, 0)};
    }
    // The range a render set reports to the plot area's aggregator.
    void ReportStatistics(ZRenderSet* set, const ZStatisticsRanges& x, const ZStatisticsRanges& y)
    {
        set->GetRendererAggregator()->GetUser()->OnStatisticsReady(x, y, 1);
    }

    QGraphicsScene scene;
    TestSupport::FakeGraphServices services;
    TestSupport::FakeMeasurement temperature{QStringLiteral("Temperature"), 1000,
                                             TestUnits::Celsius};
    TestSupport::FakeMeasurement pressure{QStringLiteral("Pressure")};
    TestSupport::FakeMeasurement time{QStringLiteral("Time"), 1002, TestUnits::Seconds};
    RecordingOwner owner;
    std::unique_ptr<RecordingPlotArea> plotArea;
};

} // namespace PlotAreaTest
