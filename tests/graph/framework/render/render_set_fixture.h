// What the render-set tests share: a plot area on a real scene that records the notices of its
// render sets, answers their queries from settings the test chooses and keeps its render sets,
// axes and aggregator as the real one does; measurements with runs; undo switched on.
#pragma once

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/data_render_basic_properties.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "tests/support/data/test_units.h"
#include "tests/support/graph/fake_graph_services.h"
#include "tests/support/graph/fake_measurement.h"
#include "tests/support/qt_print.h"

#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace RenderSetTest {

// Serves as the plot area that render sets under test talk to. A set calls the overrides: notices
// become text lines in one shared list, and queries are answered from public fields that a test
// sets beforehand. The axis lists tie axes to usages by position, and the set list owns what it
// holds, so a test that deletes a set takes it off that list first. The fixture below builds the
// services, the undo stack, the scene and one such plot area before each test, and takes the undo
// stack and the plot area down in that order.
class FakePlotArea : public QGraphicsWidget,
                     public IRenderSetPlotArea,
                     public IInterdependentSizeObjectContainer {
public:
    // The aggregator receives this object before the fields declared after it exist, so its
    // constructor must not call back into the notices or the selection.
    FakePlotArea() : dataArea(new QGraphicsWidget(this)), aggregator(this)
    {
        resize(400, 300);
        dataArea->setGeometry(50, 10, 300, 250);
        independentAxis = new ZLinearAxis(this, this, nullptr, true, true);
        independentAxis->setGeometry(50, 262, 300, 35);
        independentAxis->InitializeDataSelector();
        // The scaling tests compute their expected values from these starting ranges, 0 to 10 here
        // and -10 to 10 on each dependent axis.
        independentAxis->SetRange(0.0, 10.0);
    }
    ~FakePlotArea() override
    {
        // The sets go in the destructor's body, while the axes, the data area and the aggregator
        // still exist; the base class deletes the child items only afterwards. Each set is taken
        // off the list before it is unbound, so calls it makes back here no longer find it listed.
        while (!renderSets.isEmpty()) {
            ZRenderSet* set = renderSets.takeFirst();
            set->SetPlotArea(nullptr);
            delete set;
        }
    }

    // The position in its list becomes the axis's usage index: the first left axis is left side,
    // index 0. The geometry puts the axis beside the data area, which spans 50 to 350
    // horizontally.
    ZLinearAxis* AddDependentAxis(bool right = false)
    {
        auto* axis = new ZLinearAxis(this, this, nullptr, false, true);
        axis->setGeometry(right ? 352 : 5, 10, 40, 250);
        axis->InitializeDataSelector();
        axis->SetRange(-10.0, 10.0);
        (right ? rightAxes : leftAxes).append(axis);
        return axis;
    }

    // --- Render-set owner: every notice as text ----------------------------------------------
    bool AcceptNewDataSet(ZRenderSet*, const ZData::ZDataSetAddedEventArgs&) override
    {
        return accept;
    }
    // The list is overwritten whatever the return value says, so a caller's earlier items do not
    // survive even when useSelection is off.
    bool CollectDataSetSelection(QVector<ZAvailableDataSetListItem>& items) override
    {
        items = selection;
        return useSelection;
    }
    // The text holds the name of the measurement only, so tokens of two runs of one measurement
    // give the same notice.
    void RenderSetInputAdded(ZRenderSet*, const ZDataToken& token) override
    {
        notices << QStringLiteral("input added %1").arg(Name(token));
    }
    void RenderSetInputRemoved(ZRenderSet*, const ZDataToken& token) override
    {
        notices << QStringLiteral("input removed %1").arg(Name(token));
    }
    void RendererAdded(ZRenderSet*, ZTwoDimensionDataRender*) override
    {
        notices << QStringLiteral("renderer added");
    }
    void RenderSetHidingEarlierDataSets(ZRenderSet*, bool begin) override
    {
        notices << (begin ? QStringLiteral("hiding begins") : QStringLiteral("hiding ends"));
    }
    void RenderSetDataSetAdded(ZRenderSet*, const ZData::ZDataSetAddedEventArgs& args) override
    {
        notices << QStringLiteral("data set added %1").arg(args.dataGroupKind);
    }
    void RenderSetDataSetDeleted(ZRenderSet*, const ZDataToken&, bool) override
    {
        notices << QStringLiteral("data set deleted");
    }
    void RendererDataSetDeleted(ZRenderSet*, ZTwoDimensionDataRender*, bool) override
    {
        notices << QStringLiteral("renderer data set deleted");
    }
    void RenderSetSingleInputAdded(ZRenderSet*, const ZDataToken& token) override
    {
        notices << QStringLiteral("single input %1").arg(Name(token));
    }
    void RenderSetDependentUnitChanged(ZRenderSet*, int unit) override
    {
        notices << QStringLiteral("unit %1").arg(unit);
    }
    bool RenderSetDataSourceDeleted(ZRenderSet*, ZData::IDataSource*, const ZDataToken&) override
    {
        notices << QStringLiteral("source deleted");
        return true;
    }

    // --- Queries -----------------------------------------------------------------------------
    QGraphicsWidget* DataAreaWidget() const override { return dataArea; }
    ZDataRenderBasicProperties* GetAppearanceTemplate() override { return &appearance; }
    // The getter is const but the aggregator is held by value, hence the cast; callers get the one
    // instance that is shared by the sets made with it.
    ZRenderSetAggregator* GetRenderSetAggregator() const override
    {
        return const_cast<ZRenderSetAggregator*>(&aggregator);
    }
    ZLinearAxis* GetIndependentAxis() const override { return independentAxis; }
    ZDataToken GetIndependentToken() const override
    {
        return independentAxis ? independentAxis->CurrentDataToken() : ZDataToken();
    }
    // The name is recorded even when there is no independent axis, and a null token records the
    // text "null".
    void SetIndependentMeasurement(const ZDataToken& token) override
    {
        independentName = Name(token);
        if (independentAxis)
            independentAxis->ApplyMeasurement(token);
    }
    QString GetIndependentSourceName() const override { return independentName; }
    void NoteLatestDataSet(const ZDataToken&) override { notices << QStringLiteral("latest"); }
    int GetBehaviorWhenNewDataSetAdded() const override { return behaviour; }
    int GetAutoScalingBehaviorWhenNewDataSetAdded() const override { return autoScaling; }
    // The left list is searched before the right one, and an axis in neither list that is not the
    // independent one gives a default usage. Together with GetAxisOfUsage this lets a set save its
    // axis as a side and an index and find it again.
    ZAxisUsage FindAxisUsage(ZLinearAxis* axis) const override
    {
        if (leftAxes.contains(axis))
            return ZAxisUsage(nullptr, ZAxisUsage::LeftSide, leftAxes.indexOf(axis));
        if (rightAxes.contains(axis))
            return ZAxisUsage(nullptr, ZAxisUsage::RightSide, rightAxes.indexOf(axis));
        // The null test keeps a null axis from matching when the plot area has no independent
        // axis.
        if (axis && axis == independentAxis)
            return ZAxisUsage(nullptr, ZAxisUsage::IndependentSide, -1);
        return ZAxisUsage();
    }
    // Every side other than the right one reads the left list. An index outside the list gives
    // null, so a usage with index -1 resolves to no axis.
    ZLinearAxis* GetAxisOfUsage(const ZAxisUsage& usage) const override
    {
        const QList<ZLinearAxis*>& column =
            usage.side == ZAxisUsage::RightSide ? rightAxes : leftAxes;
        return usage.index >= 0 && usage.index < column.size() ? column.at(usage.index) : nullptr;
    }
    int CountDependentAxes() const override { return leftAxes.size() + rightAxes.size(); }
    void SetCurrentDependentAxis(ZLinearAxis* axis) override { currentDependentAxis = axis; }
    // The set is bound before it is listed, and from then on the plot area deletes it. A set must
    // be attached only once, because the destructor deletes each entry of the list.
    void AttachRenderSet(ZRenderSet* set) override
    {
        if (!set)
            return;
        set->SetPlotArea(this);
        renderSets.append(set);
    }
    // Returns false and leaves the set alone when it is not listed. Otherwise ownership goes back
    // to the caller: the destructor no longer deletes the set, which loses its aggregator here but
    // is not unbound from the plot area.
    bool DetachRenderSet(ZRenderSet* set) override
    {
        if (!renderSets.removeOne(set))
            return false;
        set->SetPlotAreaAggregator(nullptr);
        return true;
    }
    void NotifyRenderSetDetached() override { notices << QStringLiteral("set detached"); }
    void NotifyRenderSetReattached() override { notices << QStringLiteral("set reattached"); }

    bool OnExtentGrew(ZLinearAxis*, double) override { return false; }
    bool OnExtentShrank(ZLinearAxis*, double) override { return false; }

    // The short name of the token's measurement, "null" for the null token.
    QString Name(const ZDataToken& token) const
    {
        // Checked before the lookup so that a null token can be told from a token whose
        // measurement is not registered, which reads "unknown".
        if (token.EUID().isNull())
            return QStringLiteral("null");
        const auto* source = GraphDataServices().FindLiveDataSource(token.EUID());
        return source ? source->GetDisplayShortName() : QStringLiteral("unknown");
    }
    // Compares whole texts, so "input added" alone does not count "input added Pressure".
    int Count(const QString& notice) const { return notices.count(notice); }

    // Child item of the plot area. A test that deletes it early must also null this pointer, since
    // DataAreaWidget hands it out unchecked.
    QGraphicsWidget* dataArea;
    ZLinearAxis* independentAxis = nullptr;
    QList<ZLinearAxis*> leftAxes;
    QList<ZLinearAxis*> rightAxes;
    // Owning list. A set deleted by a test has to be removed from it first, or the destructor
    // deletes it a second time.
    QList<ZRenderSet*> renderSets;
    ZDataRenderBasicProperties appearance;
    ZRenderSetAggregator aggregator;
    QStringList notices;
    QString independentName;
    ZLinearAxis* currentDependentAxis = nullptr;
    QVector<ZAvailableDataSetListItem> selection;
    bool useSelection = false;
    bool accept = true;
    // With 0 a set shows none of a measurement's data sets, with 1 the last and with 2 all of
    // them. With 1, a new run also hides the unlocked renderers of earlier runs.
    int behaviour = 2;
    int autoScaling = 0;
};

class RenderSetFixture : public ::testing::Test {
protected:
    // Everything a render set reaches for has to exist before a test makes one. Temperature gets
    // three runs and pressure two, so a set showing both has five renderers. Time starts without
    // data sets, which lets the tests add its first one themselves.
    void SetUp() override
    {
        TestUnits::Install();
        ZUndoStack::Initialize(true);
        plotArea = std::make_unique<FakePlotArea>();
        // The scene takes ownership of the item, but TearDown deletes the plot area while the
        // scene still lives. The item's destructor takes it out of the scene, so it is not deleted
        // twice.
        scene.addItem(plotArea.get());
        services.AddMeasurement(&temperature);
        services.AddMeasurement(&pressure);
        services.AddMeasurement(&time);
        for (int run = 1; run <= 3; ++run)
            runs.push_back(temperature.AddDataSet(QStringLiteral("Run %1").arg(run)));
        pressure.AddDataSet(QStringLiteral("Run 1"));
        pressure.AddDataSet(QStringLiteral("Run 2"));
    }
    void TearDown() override
    {
        // Commands hold render sets and renderers: they go before the plot area.
        ZUndoStack::Shutdown();
        // Deletes the listed render sets too, while the services and the fixture's own
        // measurements they refer to are still alive.
        plotArea.reset();
    }

    // A render set on its own left axis, attached to the plot area.
    ZRenderSet* MakeSet()
    {
        auto* set = new ZRenderSet(plotArea.get(), &plotArea->aggregator);
        // Each call adds another left axis, so calling MakeSet twice gives a plot area with two
        // dependent axes.
        set->SetDependentAxis(plotArea->AddDependentAxis());
        plotArea->AttachRenderSet(set);
        return set;
    }

    static ZUndoStack* Stack() { return ZUndoStack::Instance(); }
    static QString UndoText()
    {
        // The action is created without a parent, so the smart pointer is its only owner.
        std::unique_ptr<QAction> action(Stack()->CreateUndoAction(nullptr));
        return action ? action->text() : QString();
    }
    // The flags come in the order of the list, so tests can compare them with a literal by
    // position.
    static QList<bool> Shown(const ZRenderSet::Renderers& renderers)
    {
        QList<bool> shown;
        for (const ZTwoDimensionDataRender* renderer : renderers)
            shown << renderer->ShowRenderer;
        return shown;
    }

    TestSupport::FakeGraphServices services;
    TestSupport::FakeMeasurement temperature{QStringLiteral("Temperature")};
    TestSupport::FakeMeasurement pressure{QStringLiteral("Pressure")};
    TestSupport::FakeMeasurement time{QStringLiteral("Time"), 1002};
    // Temperature's data sets in order of creation: runs[0] is "Run 1" and runs[2] is "Run 3".
    std::vector<TestSupport::FakeDataInfo*> runs;
    QGraphicsScene scene;
    // Declared last, so even without TearDown it would be destroyed before the scene, the
    // measurements and the services.
    std::unique_ptr<FakePlotArea> plotArea;
};

} // namespace RenderSetTest
