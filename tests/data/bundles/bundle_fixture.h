// Shared by the bundle tests: the repository with the bundle classes registered, measurements
// whose run sets the tests fill (answering the reference query and the x kind as asked), a
// bundle of any number of inputs on the shared implementation, and recorders of its events.
#pragma once

#include "data/bundles/data_bundle_1d.h"
#include "data/bundles/data_bundle_base.h"
#include "data/bundles/data_input.h"
#include "tests/data/repository/repository_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/worker_sync.h"

#include <memory>
#include <ostream>
#include <vector>

namespace BundleTest {

template <typename Args>
using BundleRecorder = TestSupport::EventRecorder<ZData::IDataBundle&, Args&>;
using DataChangedRecorder = BundleRecorder<ZData::ZBundleDataChangedEventArgs>;

// A run measurement of the repository. Its sets' x values are times (kind 1) unless told
// otherwise; it answers the reference query with `reference`.
class RunMeasurement : public RepositoryTest::TypedMeasurement {
public:
    explicit RunMeasurement(qint32 type = 1011);

    bool QueryHardwareState(bool& state) const override
    {
        state = false;
        return reference;
    }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return independentKind; }
    void SetUnits(qint32 base, qint32 shown)
    {
        SetBaseUnitField(base);
        SetDisplayUnitField(shown);
    }

    bool reference = false;
    qint32 independentKind = 1;
};

// The shared implementation with as many inputs as the test adds.
class ManyInputBundle : public ZDataBundle {
public:
    explicit ManyInputBundle(ZData::IDataBundleOwner* owner = nullptr) : ZDataBundle(owner) {}
    int GetBundleType() const override { return 2; }
    ZData::IDataBundle* GetDataBundle() override { return this; }
};

// The first and last index, the change type, record kind and reason of one announcement.
struct Announcement {
    qint32 first;
    qint32 last;
    qint32 changeType;
    qint32 kind;
    qint32 reason;
    bool operator==(const Announcement& other) const;
};

std::ostream& operator<<(std::ostream& out, const Announcement& announcement);

class BundleFixture : public RepositoryTest::RepositoryFixture {
protected:
    BundleFixture();
    ~BundleFixture() override;

    RunMeasurement* AddRunMeasurement(const QString& name = QString(), qint32 type = 1011);
    // A run set of the measurement holding the points, its id the run's.
    ZDataSet* AddRun(ZDataMeasurement& measurement, const std::vector<double>& xs,
                     const std::vector<double>& ys, qint32 runNumber = 1,
                     const QUuid& runId = QUuid::createUuid());
    static ZDataToken TokenOf(const ZData::IDataSource& source, const ZDataSet* set = nullptr);
    static std::vector<Announcement> Announced(const DataChangedRecorder& recorder);
    // The values of input i of the bundle, empty values as NaN.
    static std::vector<double> InputValues(const ZData::IDataBundle& bundle, int input);

    // The statistics workers hand their results back to this thread, as to the GUI thread.
    TestSupport::CurrentThreadQueue queue;
};

} // namespace BundleTest
