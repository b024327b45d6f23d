#include "calculator/language/repository_bridge.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/model_range_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/calculation_expression.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/number_formatter.h"

#include "tests/calculator/parser/calc_fixture.h"
#include "tests/support/data/fake_calculation_measurement.h"

#include <gtest/gtest.h>

#include <QUuid>

TEST(CalcRepositoryBridge, TypeAndRunsOfASource)
{
    ZDataRepository::Initialize();
    auto* measurement = new ZSensorMeasurement(QUuid::createUuid());
    const QUuid id = measurement->GetEUID();
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(measurement));
    int32_t type = 0;
    EXPECT_TRUE(SourceTypeOf(id, &type));
    EXPECT_EQ(type, 1000);
    bool flag = false;
    EXPECT_EQ(SourceDataSetInfo(id, &flag), 0);
    // A sensor's data sets follow the runs.
    EXPECT_TRUE(flag);

    EXPECT_FALSE(SourceTypeOf(QUuid::createUuid(), &type));
    EXPECT_FALSE(SourceTypeOf(QUuid(), &type));
    EXPECT_EQ(SourceDataSetInfo(QUuid::createUuid(), &flag), 0);
    ZDataRepository::Shutdown();
    EXPECT_FALSE(SourceTypeOf(id, &type));
}

TEST(CalcRepositoryBridge, RunFollowingFlagOfASource)
{
    ZDataRepository::Initialize();
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    auto* index = new ZIndexMeasurement(QUuid::createUuid());
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(index));
    bool flag = false;
    SourceDataSetInfo(sensor->GetEUID(), &flag);
    EXPECT_TRUE(flag);
    flag = true;
    SourceDataSetInfo(index->GetEUID(), &flag);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(SourceDataSetInfo(QUuid::createUuid(), &flag), 0);
    EXPECT_FALSE(flag);
    ZDataRepository::Shutdown();
}

// A reference without a run to a source whose data sets follow the runs marks the expression
// (flag 0x40); one to a source that keeps its own data sets does not.
TEST(CalcRepositoryBridge, RunFollowingSourceMarksTheExpression)
{
    ZDataRepository::Initialize();
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    auto* index = new ZIndexMeasurement(QUuid::createUuid());
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(index));
    {
        ZCalcParser parser;
        calc_test::SetUpDriver(parser);
        ZCalcDataSourceManager* binder = parser.Registry()->DataSources();
        binder->BindSourceSymbol("[live]", sensor->GetEUID(), ZCalcSymbolKind::OtherSource);
        binder->BindSourceSymbol("[kept]", index->GetEUID(), ZCalcSymbolKind::OtherSource);
        parser.Reset();
        parser.ParseUtf8("[live]*2");
        EXPECT_EQ(parser.GetStatusCode(), 0);
        EXPECT_EQ(parser.GetStatus().flags & 0x40u, 0x40u);
        parser.Reset();
        parser.ParseUtf8("[kept]*2");
        EXPECT_EQ(parser.GetStatusCode(), 0);
        EXPECT_EQ(parser.GetStatus().flags & 0x40u, 0u);
    }
    ZDataRepository::Shutdown();
}

namespace {

using TestSupport::FakeCalculationMeasurement;

// The repository with makers for the calculated types: calculated measurements by the recording
// fake, model ranges by their own class.
class BridgeRepository : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZDataMakers::RegisterSourceClass<FakeCalculationMeasurement>(
            DataSourceType::DataCalculation, [](const ZSourceRecipe& recipe) {
                return std::make_unique<FakeCalculationMeasurement>(recipe.id);
            });
        ZDataMakers::RegisterSourceClass<ZModelRangeMeasurement>(
            DataSourceType::ModelRange, [](const ZSourceRecipe& recipe) {
                return std::make_unique<ZModelRangeMeasurement>(recipe.id);
            });
        ZDataRepository::Initialize();
    }
    void TearDown() override
    {
        ZDataRepository::Shutdown();
        ZDataMakers::UnregisterSource(DataSourceType::ModelRange);
        ZDataMakers::UnregisterSource(DataSourceType::DataCalculation);
    }

    static ZDataRepository* Repository() { return ZDataRepository::Instance(); }

    FakeCalculationMeasurement* AddCalculation()
    {
        ZData::IDataSource* made = MakeCalculatedSource("calc", nullptr, 0x80, 0, true);
        return dynamic_cast<FakeCalculationMeasurement*>(made);
    }
};

// An expression that either parsed into a tree or did not.
class TreeExpression : public ZCalculationSupport::ICalculationExpression {
public:
    explicit TreeExpression(bool tree) : m_tree(tree) {}
    int EvaluateAt(ZDataValue, ZDataValue&) override { return 0; }
    bool GetImmediateValue(bool&, ZDataValue&) override { return false; }
    bool SuggestFormatter(ZNumberFormatter&) override { return false; }
    bool IsDataBound() const override { return true; }
    bool HasTree() const override { return m_tree; }

private:
    bool m_tree;
};

struct OwnedNodes {
    ASTNodeList nodes;
    ~OwnedNodes()
    {
        for (ASTNode* node : nodes)
            DeleteTree(node);
    }
    ASTNode* Reference(ZCalcSymbol* symbol, int64_t unit = -1, int group = -1, int number = 0)
    {
        ASTNode* node = NewNode(ASTKind::Reference);
        node->first.symbol = symbol;
        if (unit != -1 || group != -1) {
            ASTNode* qualifier = NewNode(ASTKind::Qualifier);
            qualifier->first.integer = unit;
            if (group != -1) {
                ASTNode* dataGroup = NewNode(ASTKind::DataGroup);
                dataGroup->first.integer = group;
                dataGroup->second.integer = number;
                qualifier->second.node = dataGroup;
            }
            node->second.node = qualifier;
        }
        nodes.push_back(node);
        return node;
    }
};

} // namespace

TEST_F(BridgeRepository, ExpressionClassBySourceType)
{
    FakeCalculationMeasurement* calculation = AddCalculation();
    ASSERT_NE(calculation, nullptr);
    ZData::IDataSource* immediate = MakeCalculatedSource("c", nullptr, 0, 0, true);
    ZData::IDataSource* model = MakeCalculatedSource("m", nullptr, 0x2, 0, true);
    ASSERT_NE(immediate, nullptr);
    ASSERT_NE(model, nullptr);
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    ASSERT_TRUE(Repository()->AddDataSource(sensor));

    struct Case {
        QUuid id;
        bool assigns;
        int expected;
    };
    const Case cases[] = {
        {immediate->GetEUID(), false, 1},   {immediate->GetEUID(), true, 4},
        {calculation->GetEUID(), false, 2}, {calculation->GetEUID(), true, 5},
        {model->GetEUID(), false, 3},       {model->GetEUID(), true, 6},
        {sensor->GetEUID(), false, 0},      {sensor->GetEUID(), true, 0},
        {QUuid::createUuid(), true, 0},     {QUuid(), false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpressionClassOfSource(c.id, c.assigns), c.expected)
            << c.id.toString().toStdString();

    bool modelRange = true;
    EXPECT_TRUE(IsMeasurementSource(sensor, &modelRange));
    EXPECT_FALSE(modelRange);
    EXPECT_TRUE(IsMeasurementSource(model, &modelRange));
    EXPECT_TRUE(modelRange);
    EXPECT_FALSE(IsMeasurementSource(immediate, &modelRange));
    EXPECT_FALSE(IsMeasurementSource(nullptr, &modelRange));
}

// The kind of source follows the expression: data read or flag 0x80 make a calculated
// measurement, flag 0x2 a model range, anything else an immediate calculation holding the
// root's constant value.
TEST_F(BridgeRepository, MakeCalculatedSourcePicksTheKind)
{
    ZData::IDataSource* model = MakeCalculatedSource("m", nullptr, 0x2, 0, false);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetSourceType(), DataSourceType::ModelRange);
    EXPECT_EQ(FindSource(model->GetEUID()), nullptr) << "not registered without the flag";
    delete model;

    ZData::IDataSource* column = MakeCalculatedSource("y", nullptr, 0, 0x1, true);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetSourceType(), DataSourceType::DataCalculation);
    EXPECT_EQ(FindSource(column->GetEUID()), column);

    ZCalcSymbol target;
    target.name = "c";
    ASTNode* root = NewNode(ASTKind::Assignment);
    root->first.symbol = &target;
    root->mark = ASTMark::Constant;
    root->value = 7.0;
    ZData::IDataSource* constant = MakeCalculatedSource("c", root, 0, 0, true);
    DeleteNode(root, false);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->GetSourceType(), DataSourceType::ImmediateCalculation);
    ZDataValue value;
    ASSERT_EQ(dynamic_cast<ZData::ISingleValueDataSource*>(constant)->GetValue(value), 0u);
    EXPECT_DOUBLE_EQ(value.ToDouble(), 7.0);
    // The assigned name takes the identity of the source that computes it.
    EXPECT_EQ(target.sourceId, constant->GetEUID());
}

// A source the repository refuses (its identifier is taken) is deleted by the repository: the
// bridge reports no identity and leaves the assigned name as it was.
TEST_F(BridgeRepository, RefusedRegistrationGivesNoIdentity)
{
    FakeCalculationMeasurement* first = AddCalculation();
    ASSERT_NE(first, nullptr);
    ZCalcSymbol target;
    target.name = "y";
    ASTNode* root = NewNode(ASTKind::Assignment);
    root->first.symbol = &target;
    QUuid id = QUuid::createUuid();
    EXPECT_FALSE(AdoptSourceIdentity(&id, new FakeCalculationMeasurement(first->GetEUID()), root));
    EXPECT_TRUE(id.isNull());
    EXPECT_TRUE(target.sourceId.isNull());
    EXPECT_EQ(FindSource(first->GetEUID()), first);

    auto* second = new FakeCalculationMeasurement();
    const QUuid secondId = second->GetEUID();
    EXPECT_TRUE(AdoptSourceIdentity(&id, second, root));
    DeleteNode(root, false);
    EXPECT_EQ(id, secondId);
    EXPECT_EQ(target.sourceId, secondId);
}

TEST_F(BridgeRepository, ExpressionsReachTheCalculatedSource)
{
    FakeCalculationMeasurement* calculation = AddCalculation();
    ASSERT_NE(calculation, nullptr);
    const QUuid id = calculation->GetEUID();
    TreeExpression parsed(true);

    EXPECT_EQ(AttachExpressionToSource(id, &parsed, true), calculation);
    EXPECT_EQ(calculation->expression, &parsed);
    EXPECT_EQ(calculation->resets, 1);
    EXPECT_TRUE(ResetCalculatedSource(id));
    EXPECT_EQ(calculation->resets, 2);
    StopSourceCalculation(id);
    RecalculateSource(id);
    EXPECT_TRUE(SetCalculationOption(5, id));
    EXPECT_EQ(calculation->stops, 1);
    EXPECT_EQ(calculation->recalculations, 1);
    EXPECT_EQ(calculation->option, 5);

    // A line without a tree computes nothing: its source is hidden.
    EXPECT_TRUE(calculation->IsVisible());
    TreeExpression unparsed(false);
    GiveExpressionToSource(calculation, &unparsed);
    EXPECT_EQ(calculation->expression, &unparsed);
    EXPECT_FALSE(calculation->IsVisible());

    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    ASSERT_TRUE(Repository()->AddDataSource(sensor));
    EXPECT_EQ(AttachExpressionToSource(sensor->GetEUID(), &parsed, true), nullptr);
    EXPECT_FALSE(ResetCalculatedSource(sensor->GetEUID()));
    EXPECT_FALSE(SetCalculationOption(5, sensor->GetEUID()));
    EXPECT_FALSE(HandOverSource(sensor->GetEUID(), id, "x", 101, false));

    EXPECT_TRUE(HandOverSource(id, sensor->GetEUID(), "y", 101, false));
    EXPECT_EQ(calculation->announcedId, sensor->GetEUID());
    EXPECT_EQ(calculation->announcedType, 101);
    EXPECT_EQ(calculation->expression, nullptr);
    EXPECT_EQ(sensor->GetSymbolName(), "y");
}

TEST_F(BridgeRepository, DeleteAndUndeleteBySourceId)
{
    EXPECT_FALSE(DeleteSourceOfId(QUuid(), true));
    FakeCalculationMeasurement* calculation = AddCalculation();
    ASSERT_NE(calculation, nullptr);
    const QUuid id = calculation->GetEUID();
    TreeExpression parsed(true);
    calculation->SetExpression(&parsed);

    EXPECT_TRUE(DeleteSourceOfId(id, true));
    EXPECT_EQ(calculation->expression, nullptr) << "the expression is let go first";
    EXPECT_EQ(FindSource(id), nullptr);
    EXPECT_EQ(UndeleteAndFindSource(id), calculation);
    EXPECT_FALSE(UndeleteSource(id)) << "nothing deleted any more";
    EXPECT_EQ(UndeleteAndFindSource(QUuid::createUuid()), nullptr);
}

TEST_F(BridgeRepository, NamesFormatsAndUnitsOfSources)
{
    FakeCalculationMeasurement* calculation = AddCalculation();
    ASSERT_NE(calculation, nullptr);
    const QUuid id = calculation->GetEUID();
    EXPECT_TRUE(SetSourceSymbolName(id, "y"));
    EXPECT_FALSE(SetSourceSymbolName(QUuid::createUuid(), "y"));

    ZCalcSymbol named;
    named.name = "y";
    EXPECT_EQ(SourceNameMatch(id, &named), 1);
    named.sourceId = id;
    EXPECT_EQ(SourceNameMatch(QUuid::createUuid(), &named), 2);
    named.name = "z";
    EXPECT_EQ(SourceNameMatch(id, &named), 0);
    named.name.clear();
    EXPECT_EQ(SourceNameMatch(id, &named), 0);

    ZNumberFormatter formatter;
    EXPECT_TRUE(SourceNumberFormatter(id, &formatter));
    EXPECT_FALSE(SourceNumberFormatter(QUuid(), &formatter));
    QString text;
    EXPECT_TRUE(FormatSourceValue(id, 2.5, &text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(FormatSourceValue(QUuid::createUuid(), 2.5, &text));

    EXPECT_FALSE(CopySourceUnit(QUuid::createUuid(), calculation));
    EXPECT_TRUE(CopySourceUnit(id, nullptr));
}

// Two references to one source, with and without a run, read two inputs; identical references
// share one input, and every node is bound to its input's index.
TEST_F(BridgeRepository, CollectSourceInputsMergesIdenticalReferences)
{
    auto* source = new FakeCalculationMeasurement();
    const QUuid runSet = QUuid::createUuid();
    source->AddDataSet(std::make_unique<ZDataSet>(
        runSet, 2, 1, false, 0,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), source));
    ASSERT_TRUE(Repository()->AddDataSource(source));
    ZCalcSymbol symbol;
    symbol.name = "[A]";
    symbol.sourceId = source->GetEUID();
    ZCalcSymbol unbound;
    unbound.name = "[B]";

    OwnedNodes owned;
    ASTNode* plain = owned.Reference(&symbol);
    ASTNode* grouped = owned.Reference(&symbol, -1, 1, 2);
    ASTNode* again = owned.Reference(&symbol);
    ASTNode* withUnit = owned.Reference(&symbol, 4);
    ASTNode* missing = owned.Reference(&unbound);

    std::vector<ZCalcSourceInput> inputs(3);
    CollectSourceInputs(owned.nodes, inputs);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_TRUE(inputs[0].dataSetId.isNull());
    EXPECT_EQ(inputs[0].unitId, -1);
    EXPECT_EQ(inputs[1].dataSetId, runSet);
    EXPECT_EQ(inputs[2].unitId, 4);
    for (const ZCalcSourceInput& input : inputs) {
        EXPECT_EQ(input.sourceId, source->GetEUID());
        EXPECT_EQ(input.column, -1);
        EXPECT_EQ(input.independent, 0);
    }
    const std::pair<ASTNode*, int64_t> bound[] = {
        {plain, 0}, {grouped, 1}, {again, 0}, {withUnit, 2}};
    for (const auto& entry : bound) {
        EXPECT_EQ(entry.first->mark, ASTMark::BoundToInput);
        EXPECT_EQ(InputNumberOf(entry.first), entry.second);
    }
    EXPECT_EQ(missing->mark, ASTMark::None);
}

TEST(CalcRepositoryBridge, DataKindPredicates)
{
    struct Case {
        uint32_t flags;
        uint32_t dataKinds;
        bool needsMeasurement;
        bool reads;
        bool readsIndirectly;
    };
    const Case cases[] = {
        {0, 0, false, false, false},       {0x1, 0, true, false, false},
        {0x200, 0, true, false, false},    {0x1000, 0, true, false, false},
        {0x80, 0, false, false, false},    {0, 0x10, true, true, false},
        {0, 0x100, false, false, false},   {0, 0x10000, false, false, true},
        {0, 0x800000, false, false, true}, {0, 0x1000000, false, false, false},
        {0x2, 0x9, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsCalculatedMeasurement(c.flags, c.dataKinds), c.needsMeasurement)
            << std::hex << c.flags << " " << c.dataKinds;
        EXPECT_EQ(ReadsData(c.dataKinds), c.reads) << std::hex << c.dataKinds;
        EXPECT_EQ(ReadsDataIndirectly(c.dataKinds), c.readsIndirectly) << std::hex << c.dataKinds;
    }
}
