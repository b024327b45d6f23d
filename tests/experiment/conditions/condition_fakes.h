// Data-side stand-ins for the condition tests: a measurement source whose deletion, undeletion,
// unit change and arrival a test raises, and a bundle whose inputs are sources a test picks.
#pragma once

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "foundation/data_token.h"
#include "tests/experiment/control/control_data_fakes.h"
#include "tests/support/data/fake_bundle_inputs.h"
#include "tests/support/data/stub_measurement_face.h"

#include <QUuid>

#include <vector>

namespace ConditionTest {

class TestSource final : public TestSupport::StubMeasurementFace {
public:
    explicit TestSource(qint32 type = DataSourceType::SensorMeasurement) : type(type) {}

    QUuid GetEUID() const override { return euid; }
    qint32 GetSourceType() const override { return type; }
    qint32 GetUnit() const override { return unit; }
    qint32 GetBaseUnit() const override { return baseUnit; }

    // Becomes a live source of the repository, announced as added.
    void Add(ControlTest::StubRepository& repository);
    // Marked deleted (undoable) or destroyed (not undoable), as the repository does it.
    void Delete(ControlTest::StubRepository& repository, bool undoable);
    void Undelete(ControlTest::StubRepository& repository);
    void ChangeUnit(qint32 newUnit);

    QUuid euid = QUuid::createUuid();
    qint32 type;
    qint32 unit = 0;
    qint32 baseUnit = 0;
};

class TestBundle final : public TestSupport::FakeBundleInputs<ZData::IDataBundle> {
public:
    QUuid GetBundleId() const override { return id; }
    int GetCount() const override { return 0; }
    int GetInputCount() const override { return static_cast<int>(sources.size()); }
    ZData::IDataSource* GetInputSource(int input) const override
    {
        return input >= 0 && input < GetInputCount() ? sources[static_cast<size_t>(input)]
                                                      : nullptr;
    }

    // Announces its deletion, as the repository's release does.
    void Delete();

    QUuid id = QUuid::createUuid();
    std::vector<ZData::IDataSource*> sources;
};

} // namespace ConditionTest
