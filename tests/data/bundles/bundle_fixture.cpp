// The bundle tests' scaffolding.
#include "tests/data/bundles/bundle_fixture.h"

#include "data/bundles/bundle_classes.h"
#include "data/repository/data_set.h"
#include "tests/data/bundles/chain_fixture.h"

#include <cmath>
#include <limits>

namespace BundleTest {

namespace {

ZSourceRecipe FreshRecipe()
{
    ZSourceRecipe recipe;
    recipe.id = QUuid::createUuid();
    return recipe;
}

} // namespace

RunMeasurement::RunMeasurement(qint32 type) : TypedMeasurement(FreshRecipe(), type)
{
    SetDataGroup(1);
}

bool Announcement::operator==(const Announcement& other) const
{
    return first == other.first && last == other.last && changeType == other.changeType &&
           kind == other.kind && reason == other.reason;
}

std::ostream& operator<<(std::ostream& out, const Announcement& a)
{
    return out << a.first << ".." << a.last << " type " << a.changeType << " kind " << a.kind
               << " reason " << a.reason;
}

BundleFixture::BundleFixture()
{
    RegisterDataBundleClasses();
}

BundleFixture::~BundleFixture()
{
    // The bundles still in the repository go before the statistics they were made with.
    ZDataRepository::Shutdown();
    UnregisterDataBundleClasses();
}

RunMeasurement* BundleFixture::AddRunMeasurement(const QString& name, qint32 type)
{
    auto* measurement = new RunMeasurement(type);
    measurement->SetLongName(name);
    return repository->AddDataSource(measurement) ? measurement : nullptr;
}

ZDataSet* BundleFixture::AddRun(ZDataMeasurement& measurement, const std::vector<double>& xs,
                                const std::vector<double>& ys, qint32 runNumber, const QUuid& runId)
{
    ZDataSet* set = AddRunSet(measurement, runId, runNumber);
    if (!xs.empty())
        ChainTest::ChainFixture::Append(*set, xs, ys);
    return set;
}

ZDataToken BundleFixture::TokenOf(const ZData::IDataSource& source, const ZDataSet* set)
{
    return ZDataToken(source.GetEUID(), set ? set->GetDataSetID() : QUuid(), source.GetSourceType(),
                      -1);
}

std::vector<Announcement> BundleFixture::Announced(const DataChangedRecorder& recorder)
{
    std::vector<Announcement> announced;
    for (const auto& raise : recorder.Raises())
        announced.push_back({raise.args.FirstIndex, raise.args.LastIndex, raise.args.ChangeKind,
                             raise.args.RecordKind, raise.args.RecordReason});
    return announced;
}

std::vector<double> BundleFixture::InputValues(const ZData::IDataBundle& bundle, int input)
{
    std::vector<double> values;
    for (int i = 0; i < bundle.GetInputPointCount(input); ++i) {
        ZDataValue value;
        bundle.GetInputValue(input, i, value);
        values.push_back(value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN()
                                         : value.ToDouble());
    }
    return values;
}

} // namespace BundleTest
