// The repository tests' scaffolding.
#include "tests/data/repository/repository_fixture.h"

#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"
#include "tests/support/data/test_units.h"

namespace RepositoryTest {

// The base is built first from the recipe's identifier, then the whole recipe is copied into the
// member of the same name, so a test can see what the maker received.
TypedMeasurement::TypedMeasurement(const ZSourceRecipe& recipe, qint32 type)
    : PlainMeasurement(recipe.id), recipe(recipe), m_type(type)
{
}

// The flag is optional and belongs to the test, so it must outlive the measurement.
TypedMeasurement::~TypedMeasurement()
{
    if (destroyed)
        *destroyed = true;
}

TestBundle::~TestBundle()
{
    if (destroyed)
        ++*destroyed;
}

RepositoryFixture::RepositoryFixture()
{
    TestUnits::Install();
    // Units and makers are in place before the repository is initialized, so whatever it creates
    // from its start on finds them.
    for (const qint32 type : kMadeTypes)
        ZDataMakers::RegisterSourceClass<TypedMeasurement>(type, [type](const ZSourceRecipe& r) {
            return std::make_unique<TypedMeasurement>(r, type);
        });
    ZDataMakers::RegisterSourceClass<TestVideoSource>(
        DataSourceType::VideoData,
        [](const ZSourceRecipe& recipe) { return std::make_unique<TestVideoSource>(recipe.id); });
    for (const ZBundleKind kind : {ZBundleKind::Bundle1D, ZBundleKind::Bundle2D}) {
        // The maker holds the fixture's address to reach its counter, so it must not stay
        // registered once the fixture is gone.
        ZDataMakers::RegisterBundle(kind, [this](ZData::IDataBundleOwner* owner) {
            auto bundle = std::make_unique<TestBundle>(owner);
            bundle->destroyed = &destroyedBundles;
            return bundle;
        });
    }
    ZDataRepository::Initialize();
    repository = ZDataRepository::Instance();
}

RepositoryFixture::~RepositoryFixture()
{
    // The repository goes first, while the counter that dying bundles increment still exists; the
    // makers, whose registry outlives the fixture, are taken out afterwards.
    ZDataRepository::Shutdown();
    for (const qint32 type : kMadeTypes)
        ZDataMakers::UnregisterSource(type);
    ZDataMakers::UnregisterSource(DataSourceType::VideoData);
    ZDataMakers::UnregisterBundle(ZBundleKind::Bundle1D);
    ZDataMakers::UnregisterBundle(ZBundleKind::Bundle2D);
}

TypedMeasurement* RepositoryFixture::AddMeasurement(qint32 type, const QString& name)
{
    ZSourceRecipe recipe;
    recipe.id = QUuid::createUuid();
    auto* measurement = new TypedMeasurement(recipe, type);
    // The name is set before adding, so listeners to the added event already see it.
    measurement->SetLongName(name);
    return repository->AddDataSource(measurement) ? measurement : nullptr;
}

ZDataSet* RepositoryFixture::AddRunSet(ZDataMeasurement& measurement, const QUuid& runId,
                                       qint32 runNumber)
{
    auto set = std::make_unique<ZDataSet>(
        runId, runNumber, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &measurement);
    // The pointer is taken before the move, which leaves the unique_ptr empty. The measurement
    // owns the set from then on, so the result is valid only as long as the measurement keeps it.
    ZDataSet* added = set.get();
    measurement.AddDataSet(std::move(set));
    return added;
}

QList<qint32> RepositoryFixture::SourceTypes() const
{
    QList<qint32> types;
    for (const ZDataSource* source : repository->GetSources())
        types.append(source->GetSourceType());
    return types;
}

} // namespace RepositoryTest
