// The model range measurement: the grid an expression's range makes (by steps, by increment, or
// the single value of an evaluated model), rebuilds in place on a change of the kind of range,
// the saved form without grid values, and the maker behind the repository's creation slot.
#include "data/measurements/measurement_classes.h"
#include "data/measurements/model_range_measurement.h"

#include "data/repository/calculation_expression.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_set.h"
#include "foundation/number_formatter.h"
#include "tests/data/measurements/measurement_fixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <vector>

using namespace MeasurementTest;

namespace {

// A calculator expression that is a model range with the given bounds.
class FakeRangeExpression : public ZCalculationSupport::ICalculationExpression {
public:
    int EvaluateAt(ZDataValue, ZDataValue&) override { return 0; }
    bool GetImmediateValue(bool&, ZDataValue&) override { return false; }
    bool SuggestFormatter(ZNumberFormatter& formatter) override
    {
        if (suggestedDecimals < 0)
            return false;
        formatter.SetFixedDecimals(suggestedDecimals);
        return true;
    }
    bool IsDataBound() const override { return false; }
    bool GetModelRangeFlags(bool& first, bool& second) override
    {
        first = evaluatedModel;
        second = false;
        return isRange;
    }
    bool GetModelRange(bool& increment, double& low, double& high, double& step,
                       int& count) override
    {
        increment = byIncrement;
        low = begin;
        high = end;
        step = this->step;
        count = steps;
        return isRange;
    }
    void RaiseChanged(int reason)
    {
        ZCalculationSupport::ZExpressionChangedEventArgs args(reason);
        changedEvent.Raise(this, args);
    }

    bool isRange = true;
    bool evaluatedModel = false;
    bool byIncrement = false;
    double begin = 0.0;
    double end = 10.0;
    double step = 0.0;
    int steps = 100;
    int suggestedDecimals = -1;
};

using ChangedRecorder = TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&>;

std::vector<double> GridOf(const ZModelRangeMeasurement& model)
{
    std::vector<double> values;
    const ZDataSet* set = model.GetDataSet(model.GetRangeDataSetId());
    if (!set)
        return values;
    for (quint32 i = 0; i < set->GetCount(); ++i) {
        ZDataValue value;
        set->GetValue(i, value);
        values.push_back(value.ToDouble());
    }
    return values;
}

class ModelRangeTest : public MeasurementFixture {
protected:
    // Declared first: the calculator's expressions outlive the sources bound to them.
    FakeRangeExpression expression;
    ZModelRangeMeasurement model{QUuid::createUuid()};
};

TEST_F(ModelRangeTest, TheBoundExpressionMakesTheGridAndTheCurrentSet)
{
    struct Case {
        bool byIncrement;
        double begin, end, step;
        int steps;
        size_t count;
        double last;
    };
    const Case cases[] = {
        {false, 0.0, 10.0, 0.0, 100, 101, 10.0},
        {true, 0.0, 1.0, 0.3, 0, 4, 0.9},
        {false, -2.0, 2.0, 0.0, 4, 5, 2.0},
    };
    for (const Case& c : cases) {
        ZModelRangeMeasurement fresh(QUuid::createUuid());
        expression.byIncrement = c.byIncrement;
        expression.begin = c.begin;
        expression.end = c.end;
        expression.step = c.step;
        expression.steps = c.steps;
        fresh.SetExpression(&expression);
        const std::vector<double> grid = GridOf(fresh);
        ASSERT_EQ(grid.size(), c.count) << c.steps;
        EXPECT_EQ(grid.front(), c.begin);
        EXPECT_NEAR(grid.back(), c.last, 1e-12);
        EXPECT_EQ(fresh.IsByIncrement(), c.byIncrement);
        // The index column numbers every grid value.
        ZDataValue lastIndex;
        const ZDataSet* set = fresh.GetDataSet(fresh.GetRangeDataSetId());
        ASSERT_EQ(set->GetIndependentValue(quint32(c.count - 1), lastIndex), ZData::NoError);
        EXPECT_EQ(lastIndex.ToDouble(), double(c.count - 1));
        EXPECT_TRUE(fresh.IsUsable());
        ASSERT_NE(fresh.GetCurrentDataSet(), nullptr);
        EXPECT_EQ(fresh.GetCurrentDataSet()->GetDataSetID(), fresh.GetRangeDataSetId());
        EXPECT_TRUE(fresh.GetCurrentDataSet()->IsReadOnly());
        fresh.SetExpression(nullptr);
    }
    // The last of 101 steps is the end itself, not the sum of 100 increments.
    expression.byIncrement = false;
    expression.begin = 0.0;
    expression.end = 10.0;
    expression.steps = 100;
    model.SetExpression(&expression);
    EXPECT_EQ(GridOf(model).back(), 10.0);
}

TEST_F(ModelRangeTest, AnEvaluatedModelGivesTheEndAloneAndIsNotUsable)
{
    expression.evaluatedModel = true;
    expression.begin = 1.0;
    expression.end = 5.0;
    model.SetExpression(&expression);
    EXPECT_EQ(GridOf(model), std::vector<double>{5.0});
    EXPECT_FALSE(model.IsUsable());

    expression.evaluatedModel = false;
    EXPECT_TRUE(model.IsUsable());
}

TEST_F(ModelRangeTest, BindingRaisesBothAssignedEventsAndTakesTheSuggestedFormat)
{
    TestSupport::EventRecorder<ZData::ICommonCalculationSource*> assigned(model.ExpressionAssigned);
    TestSupport::EventRecorder<ZData::IModelRangeMeasurement*> calculation(
        model.CalculationAssigned);
    EXPECT_EQ(model.GetNumberFormatter().GetFixedDecimals(), 2);
    expression.suggestedDecimals = 4;
    model.SetExpression(&expression);
    EXPECT_EQ(assigned.Count(), 1);
    EXPECT_EQ(calculation.Count(), 1);
    EXPECT_EQ(model.GetNumberFormatter().GetFixedDecimals(), 4);
    EXPECT_EQ(model.GetExpression(), &expression);
}

TEST_F(ModelRangeTest, OnlyASettingsChangeOfTheKindOfRangeRebuildsAndTheSetStays)
{
    model.SetExpression(&expression);
    ZDataSet* set = model.GetDataSet(model.GetRangeDataSetId());
    ASSERT_NE(set, nullptr);
    const QUuid id = set->GetDataSetID();
    ChangedRecorder changes(set->DataChanged);
    AddedRecorder added(model.DataSetAdded);

    // Another reason, or the same kind of range: nothing.
    expression.steps = 10;
    expression.RaiseChanged(0);
    expression.RaiseChanged(3);
    expression.RaiseChanged(4);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(GridOf(model).size(), 101u);

    // Reason 4 from steps to an increment: the same set takes the new grid.
    expression.byIncrement = true;
    expression.step = 2.5;
    expression.RaiseChanged(4);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_EQ(added.Count(), 0);
    EXPECT_EQ(model.GetDataSet(id), set);
    EXPECT_EQ(GridOf(model), (std::vector<double>{0.0, 2.5, 5.0, 7.5, 10.0}));
    EXPECT_TRUE(model.IsByIncrement());

    // UpdateFromExpression rebuilds a change within the same kind, still in place.
    expression.step = 5.0;
    model.UpdateFromExpression();
    EXPECT_EQ(changes.Count(), 2);
    EXPECT_EQ(model.GetDataSet(id), set);
    EXPECT_EQ(GridOf(model), (std::vector<double>{0.0, 5.0, 10.0}));

    // Unbound, the expression's changes no longer reach the measurement.
    model.SetExpression(nullptr);
    expression.byIncrement = false;
    expression.RaiseChanged(4);
    EXPECT_EQ(changes.Count(), 2);
}

TEST_F(ModelRangeTest, TheSavedFormHoldsNoGridAndLoadsThePlaceholderUnderTheSameId)
{
    expression.steps = 1000;
    model.SetExpression(&expression);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    model.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("DataGroup")), QStringLiteral("7"));
    const QDomElement attributes = element.firstChildElement(QStringLiteral("DataSetAttributes"));
    ASSERT_FALSE(attributes.isNull());
    EXPECT_TRUE(element.firstChildElement(QStringLiteral("DataSet")).isNull());
    EXPECT_FALSE(document.toString().contains(QStringLiteral("DataSegmentElement")));

    ZModelRangeMeasurement loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded.GetEUID(), model.GetEUID());
    EXPECT_EQ(loaded.GetRangeDataSetId(), model.GetRangeDataSetId());
    EXPECT_EQ(GridOf(loaded), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // Bound again, the loaded set takes the expression's grid.
    loaded.SetExpression(&expression);
    EXPECT_EQ(GridOf(loaded).size(), 1001u);
    EXPECT_EQ(loaded.CountDataSets(ZData::IDataMeasurement::kAllSets), 1);
}

TEST_F(ModelRangeTest, ADeletedGridIsNotKeptForUndoing)
{
    model.SetExpression(&expression);
    const QUuid id = model.GetRangeDataSetId();
    model.DeleteDataSet(id, true);
    EXPECT_EQ(model.GetDataSet(id), nullptr);
    EXPECT_EQ(model.FindKeptDataSet(id), nullptr);
}

TEST_F(ModelRangeTest, TheMakerSetsTheRangeOnlyForACountAboveZero)
{
    RegisterMeasurementClasses();
    ZSourceRecipe withSteps{QUuid::createUuid(), {}, {4}, 0.0, 2.0};
    std::unique_ptr<ZDataSource> made =
        ZDataMakers::MakeSource(DataSourceType::ModelRange, withSteps);
    ASSERT_NE(made, nullptr);
    auto* range = static_cast<ZModelRangeMeasurement*>(made.get());
    EXPECT_EQ(range->GetSourceType(), DataSourceType::ModelRange);
    EXPECT_EQ(GridOf(*range), (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0}));

    ZSourceRecipe noSteps{QUuid::createUuid(), {}, {0}, 0.0, 2.0};
    made = ZDataMakers::MakeSource(DataSourceType::ModelRange, noSteps);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<ZModelRangeMeasurement*>(made.get())
                  ->CountDataSets(ZData::IDataMeasurement::kAllSets),
              0);
    UnregisterMeasurementClasses();
}

} // namespace
