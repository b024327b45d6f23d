// Shared by the repository tests: the repository started as the program starts it, with
// makers for the source classes that live above it (a plain measurement of any type, a video
// source) and for bundles, so that their creation slots have something to make.
#pragma once

#include "data/bundles/bundle_detail.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "tests/data/bundles/fake_bundles.h"
#include "tests/data/measurements/measurement_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/working_folder.h"

#include <QList>

#include <memory>

class ZDataSet;

namespace RepositoryTest {

// A measurement of the base that reports any type code; records what its maker was handed.
class TypedMeasurement : public MeasurementTest::PlainMeasurement {
public:
    TypedMeasurement(const ZSourceRecipe& recipe, qint32 type);
    ~TypedMeasurement() override;

    qint32 GetSourceType() const override { return m_type; }

    ZSourceRecipe recipe;
    // Set when the measurement is destroyed.
    bool* destroyed = nullptr;

private:
    qint32 m_type;
};

// A video source: a data source without data sets.
class TestVideoSource : public ZDataSourceWithFace<ZData::IDataSource, ZDataSource> {
public:
    explicit TestVideoSource(const QUuid& euid) : ZDataSourceWithFace(euid) {}

    qint32 GetSourceType() const override { return 200; }
    qint32 GetSourceCategory() const override { return 2; }
    qint32 GetDataType() const override { return 0; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasRuns() const override { return true; }
    double GetResolution() const override { return 0.0; }
};

// A bundle that remembers what the repository told it.
class TestBundle : public IBundleDetail {
public:
    struct Replacement {
        QUuid oldId;
        QUuid newId;
        bool flag;
    };

    explicit TestBundle(ZData::IDataBundleOwner* owner) : owner(owner) {}
    ~TestBundle() override;

    QUuid GetBundleId() const override { return face.id; }
    int GetInputCount() const override { return 0; }
    ZDataInput* GetInputAt(int) const override { return nullptr; }
    double GetReferencePeriod() override { return 1.0; }
    double GetReferenceSpan() const override { return 0.0; }
    int GetBundleType() const override { return face.GetBundleType(); }
    void SetBurstMode(int) override {}
    int GetBurstMode() const override { return 0; }
    ZData::IDataBundle* GetDataBundle() override { return &face; }
    void SetClosing(bool closing) override { this->closing = closing; }
    void OnSourceReplaced(const QUuid& oldId, const QUuid& newId, bool flag) override
    {
        replacements.append({oldId, newId, flag});
    }

    TestSupport::FakeBundle2D face;
    ZData::IDataBundleOwner* owner;
    bool closing = false;
    QList<Replacement> replacements;
    // Counts destroyed bundles.
    int* destroyed = nullptr;
};

using SourceAddedRecorder =
    TestSupport::EventRecorder<ZData::IRepository&, ZData::ZDataSourceEventArgs&>;
using SourceDeletedRecorder =
    TestSupport::EventRecorder<ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs&>;
using SourceUndeletedRecorder =
    TestSupport::EventRecorder<ZData::IRepository&, ZData::ZDataSourceUndeletedEventArgs&>;

class RepositoryFixture : public TestSupport::WorkingFolderTest {
protected:
    // The measurement types made by makers here.
    static constexpr qint32 kMadeTypes[] = {1001, 1003, 1005, 1007, 1009, 1010, 1011};

    RepositoryFixture();
    ~RepositoryFixture() override;

    // A plain measurement of the type, added to the repository.
    TypedMeasurement* AddMeasurement(qint32 type, const QString& name = QString());
    // A run data set of the measurement; its identifier is the run's.
    ZDataSet* AddRunSet(ZDataMeasurement& measurement, const QUuid& runId, qint32 runNumber);
    // Every source of the list by type code, deleted ones included.
    QList<qint32> SourceTypes() const;

    ZDataRepository* repository = nullptr;
    // Bundles the bundle maker destroyed.
    int destroyedBundles = 0;
};

} // namespace RepositoryTest
