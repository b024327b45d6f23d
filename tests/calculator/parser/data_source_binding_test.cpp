#include "calculator/parser/calc_parser.h"
#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/scope_registry.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"

#include "tests/calculator/parser/calc_fixture.h"
#include "tests/support/data/fake_calculation_measurement.h"
#include "tests/support/data/test_units.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestSupport::FakeCalculationMeasurement;

// A repository with calculated measurements (deletable, undeletable, renamable sources) and a
// parse driver whose binder follows it.
class SourceBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZDataMakers::RegisterSourceClass<FakeCalculationMeasurement>(
            DataSourceType::DataCalculation, [](const ZSourceRecipe& recipe) {
                return std::make_unique<FakeCalculationMeasurement>(recipe.id);
            });
        ZDataRepository::Initialize();
        parser = std::make_unique<ZCalcParser>();
        calc_test::SetUpDriver(*parser);
        binder = parser->Registry()->DataSources();
    }
    void TearDown() override
    {
        parser.reset();
        ZDataRepository::Shutdown();
        ZDataMakers::UnregisterSource(DataSourceType::DataCalculation);
    }

    FakeCalculationMeasurement* AddCalculation(const QString& name)
    {
        auto* source = new FakeCalculationMeasurement();
        source->SetLongName(name);
        EXPECT_TRUE(ZDataRepository::Instance()->AddDataSource(source));
        return source;
    }

    int ParseStatus(const char* text)
    {
        parser->Reset();
        parser->ParseUtf8(text);
        return parser->GetStatusCode();
    }

    std::unique_ptr<ZCalcParser> parser;
    ZCalcDataSourceManager* binder = nullptr;
};

} // namespace

TEST_F(SourceBinding, SensorIsBoundUnderItsLongName)
{
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    sensor->SetLongName("Temperature");
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));

    ZCalcSymbol* symbol = binder->FindSymbol("[Temperature]");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->kind, ZCalcSymbolKind::Sensor);
    EXPECT_EQ(symbol->scopeId, 4);
    EXPECT_TRUE(symbol->bracketFlag);
    EXPECT_EQ(symbol->sourceId, sensor->GetEUID());
    EXPECT_EQ(binder->FindSymbolBySource(sensor->GetEUID()), symbol);
    EXPECT_EQ(SourceTypeOfSymbol(symbol), 1000);
    EXPECT_EQ(ParseStatus("[Temperature]*2"), 0);
}

// Sources already in the repository when the driver is made are bound too.
TEST_F(SourceBinding, SourcesPresentAtCreationAreBound)
{
    FakeCalculationMeasurement* early = AddCalculation("early");
    ZCalcParser second;
    calc_test::SetUpDriver(second);
    ZCalcSymbol* symbol = second.Registry()->DataSources()->FindSymbol("[early]");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->kind, ZCalcSymbolKind::Calculation);
    EXPECT_EQ(symbol->sourceId, early->GetEUID());
}

TEST_F(SourceBinding, TwoSourcesOfOneNameGetTwoSymbols)
{
    FakeCalculationMeasurement* first = AddCalculation("Shared");
    FakeCalculationMeasurement* second = AddCalculation("Shared");
    ZCalcSymbol* firstSymbol = binder->FindSymbolBySource(first->GetEUID());
    ZCalcSymbol* secondSymbol = binder->FindSymbolBySource(second->GetEUID());
    ASSERT_NE(firstSymbol, nullptr);
    ASSERT_NE(secondSymbol, nullptr);
    EXPECT_NE(firstSymbol, secondSymbol);
    EXPECT_EQ(firstSymbol->name, "[Shared]");
    EXPECT_EQ(secondSymbol->name, "[Shared]");
    EXPECT_EQ(binder->FindSymbol("[Shared]"), firstSymbol);

    // The first goes for good: the name now resolves to the second.
    ASSERT_TRUE(ZDataRepository::Instance()->DeleteDataSource(first->GetEUID(), false));
    EXPECT_EQ(binder->FindSymbol("[Shared]"), secondSymbol);
    EXPECT_EQ(binder->FindSymbolBySource(second->GetEUID()), secondSymbol);
    EXPECT_EQ(ParseStatus("[Shared]+1"), 0);
}

// A document of many sources is closed one source at a time. Each removal steps over a bounded
// number of the binder's entries, whatever the document holds (a walk over every other source
// made closing 10,000 columns take most of a minute), and a name shared by several sources
// passes, as each holder goes, to the remaining source of the lowest identifier.
TEST_F(SourceBinding, RemovingManySourcesStepsOverABoundedShareAndPassesSharedNamesOn)
{
    constexpr int kNames = 500;
    constexpr int kSharing = 3;
    constexpr std::size_t kStepsPerRemoval = 16;
    struct Case {
        const char* what;
        bool undoFirst; // every source deleted with undo and undeleted before it goes for good
    };
    for (const Case& c : {Case{"for good", false}, Case{"undone, then for good", true}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<FakeCalculationMeasurement*>> groups(kNames);
        for (int copy = 0; copy < kSharing; ++copy) {
            for (int name = 0; name < kNames; ++name)
                groups[name].push_back(AddCalculation(QStringLiteral("column %1").arg(name)));
        }
        const std::size_t sources = std::size_t(kNames) * kSharing;
        const std::size_t before = binder->EntriesWalked();
        auto* repository = ZDataRepository::Instance();
        if (c.undoFirst) {
            for (const auto& group : groups) {
                for (FakeCalculationMeasurement* source : group)
                    ASSERT_TRUE(repository->DeleteDataSource(source->GetEUID(), true));
            }
            EXPECT_EQ(binder->DeletedCount(), int(sources));
            for (const auto& group : groups) {
                for (FakeCalculationMeasurement* source : group) {
                    ASSERT_TRUE(repository->UndeleteDataSource(source->GetEUID()));
                    ASSERT_NE(binder->FindSymbolBySource(source->GetEUID()), nullptr);
                }
            }
            EXPECT_EQ(binder->DeletedCount(), 0);
        }
        // Each name's holder goes first; the name passes to the lowest identifier left.
        for (int name = 0; name < kNames; ++name) {
            const std::string bracketed = "[column " + std::to_string(name) + "]";
            std::vector<FakeCalculationMeasurement*> left = groups[name];
            while (!left.empty()) {
                ZCalcSymbol* holder = binder->FindSymbol(bracketed);
                ASSERT_NE(holder, nullptr) << bracketed;
                const auto held = std::find_if(left.begin(), left.end(), [&](auto* source) {
                    return source->GetEUID() == holder->sourceId;
                });
                ASSERT_NE(held, left.end()) << bracketed << " is held by no source of its name";
                ASSERT_TRUE(repository->DeleteDataSource((*held)->GetEUID(), false));
                left.erase(held);
                if (left.empty())
                    break;
                const auto lowest = std::min_element(left.begin(), left.end(), [](auto* a, auto* b) {
                    return a->GetEUID() < b->GetEUID();
                });
                ZCalcSymbol* next = binder->FindSymbol(bracketed);
                ASSERT_NE(next, nullptr) << bracketed;
                EXPECT_EQ(next->sourceId, (*lowest)->GetEUID()) << bracketed;
            }
            EXPECT_EQ(binder->FindSymbol(bracketed), nullptr);
        }
        const std::size_t steps = binder->EntriesWalked() - before;
        const std::size_t removals = c.undoFirst ? 3 * sources : sources;
        EXPECT_LE(steps, kStepsPerRemoval * removals)
            << steps / double(removals) << " steps per removal of " << sources << " sources";
    }
}

TEST_F(SourceBinding, UndoableDeletionKeepsTheSymbolForTheUndelete)
{
    FakeCalculationMeasurement* source = AddCalculation("A");
    const QUuid id = source->GetEUID();
    ZCalcSymbol* symbol = binder->FindSymbol("[A]");
    ASSERT_NE(symbol, nullptr);

    ASSERT_TRUE(ZDataRepository::Instance()->DeleteDataSource(id, true));
    EXPECT_EQ(binder->FindSymbol("[A]"), nullptr);
    EXPECT_EQ(binder->DeletedCount(), 1);
    EXPECT_EQ(binder->RetiredCount(), 0);

    ASSERT_TRUE(ZDataRepository::Instance()->UndeleteDataSource(id));
    EXPECT_EQ(binder->FindSymbol("[A]"), symbol) << "the same symbol is bound again";
    EXPECT_EQ(binder->FindSymbolBySource(id), symbol);
    EXPECT_EQ(binder->DeletedCount(), 0);

    ASSERT_TRUE(ZDataRepository::Instance()->DeleteDataSource(id, false));
    EXPECT_EQ(binder->FindSymbol("[A]"), nullptr);
    EXPECT_EQ(binder->RetiredCount(), 1);
}

TEST_F(SourceBinding, RenameMovesTheBindingToTheNewName)
{
    FakeCalculationMeasurement* source = AddCalculation("A");
    const QUuid id = source->GetEUID();
    ASSERT_NE(binder->FindSymbol("[A]"), nullptr);

    source->SetLongName("B");
    EXPECT_EQ(binder->FindSymbol("[A]"), nullptr);
    ZCalcSymbol* renamed = binder->FindSymbol("[B]");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->sourceId, id);
    EXPECT_EQ(renamed->kind, ZCalcSymbolKind::Calculation);
    EXPECT_EQ(binder->FindSymbolBySource(id), renamed);
    EXPECT_EQ(binder->RetiredCount(), 1);
    EXPECT_EQ(ParseStatus("[B]*2"), 0);

    // A change that leaves the long name alone keeps the very symbol.
    source->Changed.Raise(source);
    EXPECT_EQ(binder->FindSymbol("[B]"), renamed);
    EXPECT_EQ(binder->FindSymbolBySource(id), renamed);
    EXPECT_EQ(binder->RetiredCount(), 1);

    // Short and symbol names bind nothing.
    source->SetShortName("short");
    source->SetSymbolName("sym");
    EXPECT_EQ(binder->FindSymbol("[B]"), renamed);
    EXPECT_EQ(binder->FindSymbol("[short]"), nullptr);
    EXPECT_EQ(binder->FindSymbol("[sym]"), nullptr);
}

TEST_F(SourceBinding, ConstantValueFollowsTheSource)
{
    auto* constant = new ZExperimentalConstant(QUuid::createUuid(), true);
    constant->SetLongName("k");
    ASSERT_EQ(constant->SetValue(ZDataValue(2.0)), 0u);
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(constant));
    ZCalcSymbol* symbol = binder->FindConstantSymbol("[k]");
    ASSERT_NE(symbol, nullptr);
    EXPECT_DOUBLE_EQ(symbol->value, 2.0);

    ASSERT_EQ(constant->SetValue(ZDataValue(5.0)), 0u);
    EXPECT_DOUBLE_EQ(symbol->value, 5.0);
}

TEST_F(SourceBinding, DataSetReferencesSubscribeOnce)
{
    FakeCalculationMeasurement* source = AddCalculation("A");
    const QUuid setId = QUuid::createUuid();
    source->AddDataSet(std::make_unique<ZDataSet>(
        setId, 3, 1, false, 0,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), source));
    ZData::IDataInfo* info = DataSetInfoOf(source->GetEUID(), setId);
    ASSERT_NE(info, nullptr);
    int32_t group = 0;
    uint32_t number = 0;
    ASSERT_TRUE(DataSetGroupOf(source->GetEUID(), setId, &group, &number));
    EXPECT_EQ(group, 1);
    EXPECT_EQ(number, 3u);

    binder->AddDataSetReference(source->GetEUID(), setId);
    binder->AddDataSetReference(source->GetEUID(), setId);
    EXPECT_EQ(binder->IndexOfDataSetReference(source->GetEUID(), setId), 0);
    EXPECT_EQ(binder->DataSetReferenceCount(0), 2);
    EXPECT_EQ(binder->SubscriptionCount(&info->DataSetNameChanged), 1u);

    EXPECT_FALSE(binder->ReleaseDataSetReference(source->GetEUID(), setId));
    EXPECT_EQ(binder->SubscriptionCount(&info->DataSetNameChanged), 1u);
    EXPECT_TRUE(binder->ReleaseDataSetReference(source->GetEUID(), setId));
    EXPECT_EQ(binder->SubscriptionCount(&info->DataSetNameChanged), 0u);
    EXPECT_EQ(binder->IndexOfDataSetReference(source->GetEUID(), setId), -1);
    EXPECT_FALSE(binder->ReleaseDataSetReference(source->GetEUID(), setId));

    // A data set the repository does not hold is not referenced.
    binder->AddDataSetReference(source->GetEUID(), QUuid::createUuid());
    EXPECT_EQ(binder->DataSetReferenceCount(0), 0);
}

TEST_F(SourceBinding, UnbindAllAndRebind)
{
    FakeCalculationMeasurement* source = AddCalculation("A");
    binder->UnbindAll();
    EXPECT_EQ(binder->FindSymbol("[A]"), nullptr);
    EXPECT_EQ(binder->FindSymbolBySource(source->GetEUID()), nullptr);
    binder->Rebind();
    ZCalcSymbol* symbol = binder->FindSymbol("[A]");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->sourceId, source->GetEUID());
    // Followed again after the rebind.
    source->SetLongName("C");
    EXPECT_NE(binder->FindSymbol("[C]"), nullptr);
}

// A driver may outlive the repository it followed (the document is closed first); letting go
// of it afterwards touches nothing that is gone.
TEST(SourceBindingLifetime, DriverOutlivesTheRepository)
{
    ZDataRepository::Initialize();
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    sensor->SetLongName("Light");
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    auto parser = std::make_unique<ZCalcParser>();
    calc_test::SetUpDriver(*parser);
    ASSERT_NE(parser->Registry()->DataSources()->FindSymbol("[Light]"), nullptr);
    ZDataRepository::Shutdown();
    parser->Registry()->DataSources()->UnbindAll();
    EXPECT_EQ(parser->Registry()->DataSources()->FindSymbol("[Light]"), nullptr);
    parser.reset();
}

// The form a line printed by identity takes: "[", 0x1A, the source's identifier, optionally
// 0x1B and the unit's id in digits or 0x1C and the unit's name, optionally 0x1D and a data
// set's identifier, 0x1A, "]". A unit the source does not offer leaves the source's own.
TEST_F(SourceBinding, EncodedReferencesNameTheirUnitByIdOrByName)
{
    TestUnits::Install();
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    sensor->SetLongName("Temperature");
    sensor->SetGenericTypeAndUnitDirect(0, TestUnits::Celsius, true, false, 0);
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    // The names the source offers its units under.
    QList<QPair<qint32, QString>> choices;
    sensor->GetUnitChoices(choices);
    auto nameOf = [&](int32_t unit) {
        for (const auto& choice : choices) {
            if (choice.first == unit)
                return choice.second.toStdString();
        }
        return std::string();
    };
    ASSERT_FALSE(nameOf(TestUnits::Fahrenheit).empty());
    const std::string id = sensor->GetEUID().toString().toStdString();
    const QUuid run = QUuid::createUuid();
    const std::string runText = run.toString().toStdString();
    struct Case {
        std::string text;
        int32_t unit;
        QUuid dataSet;
    };
    const Case cases[] = {
        {"[\x1A" + id + "\x1A]", TestUnits::Celsius, QUuid()},
        {"[\x1A" + id + "\x1B" + std::to_string(TestUnits::Kelvin) + "\x1A]", TestUnits::Kelvin,
         QUuid()},
        {"[\x1A" + id + "\x1C" + nameOf(TestUnits::Fahrenheit) + "\x1A]", TestUnits::Fahrenheit,
         QUuid()},
        {"[\x1A" + id + "\x1C" + nameOf(TestUnits::Kelvin) + "\x1D" + runText + "\x1A]",
         TestUnits::Kelvin, run},
        {"[\x1A" + id + "\x1C" "league\x1A]", TestUnits::Celsius, QUuid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<ReferenceRequest> request = parser->ParseReferenceText(c.text);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->symbol, binder->FindSymbol("[Temperature]"));
        EXPECT_EQ(request->unitId, c.unit);
        EXPECT_EQ(request->dataSetId, c.dataSet);
    }
}
