// The road of a calculated column as the spectrometer controller takes it: the parser, the
// user's scope and a transaction record from the manager; a constant line becomes an immediate
// calculation, a data line a calculated measurement that evaluates row by row from its input
// reader; and the scopes survive saving, clearing and loading with their identities and texts.
#include "calculator/expressions/calc_manager.h"
#include "calculator/parser/expression_access.h"
#include "calculator/parser/manager_interfaces.h"
#include "calculator/parser/parser_interfaces.h"
#include "calculator/parser/scope_container_interface.h"
#include "calculator/parser/transaction_info.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/calculation_expression.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "tests/support/data/fake_calculation_measurement.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TestSupport::FakeCalculationMeasurement;

// A printed assignment: its target and "=" each follow a left-to-right mark, and the blanks
// typed around the target are not kept.
QString AssignmentText(const char* target, const char* rightSide)
{
    const QChar mark(0x200E);
    return mark + QString::fromUtf8(target) + mark + QStringLiteral("= ") +
           QString::fromUtf8(rightSide);
}


// The values of [A] by row, for whichever column the expression bound it to.
class ColumnOfA : public ZCalculationSupport::ICalculationInputReader {
public:
    int ReadValue(int column, int row, ZDataValue& value) override
    {
        columns.push_back(column);
        if (row < 0 || row >= int(values.size()))
            return 2;
        value = ZDataValue(values[std::size_t(row)]);
        return 0;
    }
    int RowCount(const QUuid&) override { return int(values.size()); }

    std::vector<double> values{1.5, -2.0, 0.0, 10.25};
    std::vector<int> columns;
};

class CalculationRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No maker exists yet for calculated measurements or model ranges: a recording fake
        // stands in for both. Immediate calculations are the repository's own.
        for (const int32_t type : {DataSourceType::DataCalculation, DataSourceType::ModelRange})
            ZDataMakers::RegisterSourceClass<FakeCalculationMeasurement>(
                type, [](const ZSourceRecipe& recipe) {
                    return std::make_unique<FakeCalculationMeasurement>(recipe.id);
                });
        ZDataRepository::Initialize();
        auto* a = new ZSensorMeasurement(QUuid::createUuid());
        a->SetLongName(QStringLiteral("A"));
        ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(a));
        sourceA = a->GetEUID();

        ZCalcManager::CreateInstance();
        manager = ZCalcManager::GetInstance();
        manager->Clear();
        parser = manager->AsParser();
        scope = manager->GetScopeContainer(1);
        transaction.reset(manager->CreateTransactionInfo(0));
        ASSERT_NE(parser, nullptr);
        ASSERT_NE(scope, nullptr);
        ASSERT_EQ(transaction->GetKind(), 0);
    }
    void TearDown() override
    {
        transaction.reset();
        ZCalcManager::DestroyInstance();
        ZDataRepository::Shutdown();
        ZDataMakers::UnregisterSource(DataSourceType::ModelRange);
        ZDataMakers::UnregisterSource(DataSourceType::DataCalculation);
    }

    int Enter(const char* text)
    {
        return parser->ParseAndSet(QString::fromUtf8(text), 1, -1, false, QUuid(),
                                   transaction.get());
    }

    static ZData::IDataSource* SourceOf(ZCalcParserLib::ICalculationExpressionAccess* line)
    {
        return line ? ZDataRepository::Instance()->FindDataSource(line->Identity()) : nullptr;
    }

    // Every line's identity and text.
    QList<QPair<QUuid, QString>> Lines() const
    {
        QList<QPair<QUuid, QString>> lines;
        for (int i = 0; i < scope->GetCount(); ++i) {
            ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(i);
            if (line && !scope->IsBlank(i))
                lines.append({line->Identity(), line->GetText(0)});
        }
        return lines;
    }

    QUuid sourceA;
    ZCalcManager* manager = nullptr;
    ZCalcParserLib::ICalculationParser* parser = nullptr;
    ZCalcParserLib::ICalculationScopeContainer* scope = nullptr;
    std::unique_ptr<ZCalcTransactionInfo> transaction;
};

TEST_F(CalculationRoadTest, AConstantLineBecomesAnImmediateCalculationOfItsValue)
{
    const int index = Enter("c = 2");
    ASSERT_GE(index, 0);
    ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(index);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetCode(), 0);
    EXPECT_FALSE(line->Identity().isNull());

    auto* constant = dynamic_cast<ZData::ISingleValueDataSource*>(SourceOf(line));
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->GetSourceType(), DataSourceType::ImmediateCalculation);
    ZDataValue value;
    ASSERT_EQ(constant->GetValue(value), 0u);
    const double number = value.number; // the value's double is not aligned
    EXPECT_EQ(number, 2.0);
    EXPECT_EQ(manager->ExpressionOfDataSource(line->Identity()), line);
}

// A constant line whose result has no value (ln(-1), 0/0, an imaginary number in a sum) shows
// none, as a column's row without value does, and so does every line reading it, by name or as
// the immediate calculation [c]; a value again brings them all back.
TEST_F(CalculationRoadTest, AConstantLineWithoutValueShowsNoneAndSoDoItsReaders)
{
    for (const char* text : {"c = 2", "d = c + 1", "m = [c]*2", "k = 7"})
        ASSERT_GE(Enter(text), 0) << text;
    constexpr double none = -1e300;
    const struct {
        int line;
        const char* text;
        double c, d, m, k;
    } edits[] = {
        {0, "c = 2", 2, 3, 4, 7},
        {0, "c = ln(-1)", none, none, none, 7},
        {3, "k = sqrt(-1)+1", none, none, none, none},
        {0, "c = 4", 4, 5, 8, none},
        {0, "c = 0/0", none, none, none, none},
        {3, "k = 1", none, none, none, 1},
        {0, "c = sin(0/0)", none, none, none, 1},
        {0, "c = -1", -1, 0, -2, 1},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.text);
        ASSERT_GE(parser->ParseAndSet(QString::fromUtf8(edit.text), 1, edit.line, true, QUuid(),
                                      transaction.get()),
                  0);
        const double expected[] = {edit.c, edit.d, edit.m, edit.k};
        for (int i = 0; i < 4; ++i) {
            ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(i);
            ASSERT_NE(line, nullptr);
            SCOPED_TRACE(line->GetText(0).toStdString());
            EXPECT_EQ(line->GetCode(), 0);
            auto* source = dynamic_cast<ZData::ISingleValueDataSource*>(SourceOf(line));
            ASSERT_NE(source, nullptr);
            ZDataValue value;
            ASSERT_EQ(source->GetValue(value), 0u);
            const double number = value.number;
            if (expected[i] == none) {
                EXPECT_TRUE(value.IsEmpty()) << number;
            } else {
                EXPECT_EQ(value.Kind(), ZDataValue::KindReal);
                EXPECT_EQ(number, expected[i]);
            }
        }
    }

    // A line that first reads [c] while it has no value has none either.
    ASSERT_GE(parser->ParseAndSet(QStringLiteral("c = ln(-1)"), 1, 0, true, QUuid(),
                                  transaction.get()),
              0);
    const int reader = Enter("n = [c] + 1");
    ASSERT_GE(reader, 0);
    auto* source =
        dynamic_cast<ZData::ISingleValueDataSource*>(SourceOf(scope->GetExpressionAccess(reader)));
    ASSERT_NE(source, nullptr);
    ZDataValue value;
    source->GetValue(value);
    const double number = value.number;
    EXPECT_TRUE(value.IsEmpty()) << number;
}

TEST_F(CalculationRoadTest, ADataLineBecomesACalculatedMeasurementThatEvaluatesEachRow)
{
    const int index = Enter("y = 2*[A]");
    ASSERT_GE(index, 0);
    ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(index);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetCode(), 0);

    auto* calculated = dynamic_cast<FakeCalculationMeasurement*>(SourceOf(line));
    ASSERT_NE(calculated, nullptr);
    ZCalculationSupport::ICalculationExpression* expression = calculated->GetExpression();
    ASSERT_EQ(expression, line->AsCalculationExpression());
    EXPECT_EQ(manager->ExpressionOfDataSource(line->Identity()), line);

    std::vector<ZCalculationSupport::ZCalculationInput> inputs;
    expression->CopyInputs(inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].sourceId, sourceA);
    // The measurement tells the expression where its reader keeps each input.
    inputs[0].column = 3;
    expression->SetInputColumns(inputs);

    ColumnOfA reader;
    const QUuid dataSet = QUuid::createUuid();
    for (int row = 0; row < int(reader.values.size()); ++row) {
        ZCalculationSupport::ZCalculationValuePair pair;
        ASSERT_EQ(expression->ValueAtIndex(dataSet, row, &reader, true, pair), 0) << row;
        const double y = pair.second.number;
        EXPECT_EQ(y, 2.0 * reader.values[std::size_t(row)]) << row;
    }
    ASSERT_FALSE(reader.columns.empty());
    for (const int column : reader.columns)
        EXPECT_EQ(column, 3);
    // Past the reader's rows there is no value.
    ZCalculationSupport::ZCalculationValuePair pair;
    EXPECT_NE(expression->ValueAtIndex(dataSet, int(reader.values.size()), &reader, true, pair), 0);
}

TEST_F(CalculationRoadTest, SavedScopesComeBackWithTheirIdentitiesAndTexts)
{
    ASSERT_GE(Enter("c = 2"), 0);
    ASSERT_GE(Enter("y = 2*[A]"), 0);
    ASSERT_GE(Enter("z = y + c"), 0);
    const QList<QPair<QUuid, QString>> before = Lines();
    ASSERT_EQ(before.size(), 3);

    // Saved and reopened as the document does it: the repository with the sources, then the
    // calculator with the lines that compute them.
    QDomDocument document;
    QDomElement sources = document.createElement(QStringLiteral("DataRepository"));
    QDomElement saved = document.createElement(QStringLiteral("CalculationManager"));
    document.appendChild(document.createElement(QStringLiteral("Experiment")));
    document.documentElement().appendChild(sources);
    document.documentElement().appendChild(saved);
    ZDataRepository::Instance()->Save(sources);
    manager->Save(saved);

    ZDataRepository::Instance()->Clear();
    manager->Clear();
    scope = manager->GetScopeContainer(1);
    EXPECT_TRUE(Lines().isEmpty());

    ZDataRepository::Instance()->Load(sources);
    manager->Load(saved);
    scope = manager->GetScopeContainer(1);
    parser = manager->AsParser();
    EXPECT_EQ(Lines(), before);
    for (const auto& line : before) {
        ZData::IDataSource* source = ZDataRepository::Instance()->FindDataSource(line.first);
        ASSERT_NE(source, nullptr) << line.second;
        EXPECT_EQ(manager->ExpressionOfDataSource(line.first)->GetText(0), line.second);
    }
    // The lines work again: the constant's users follow it.
    ASSERT_GE(parser->ParseAndSet(QStringLiteral("c = 5"), 1, 0, true, QUuid(), nullptr), 0);
    EXPECT_EQ(scope->GetExpressionAccess(0)->GetText(0), AssignmentText("c", "5"));
}

} // namespace
