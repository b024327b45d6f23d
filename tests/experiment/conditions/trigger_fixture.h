// What the trigger tests stand on: the experiment control on the real road (repository, settings
// factory, one 'Voltage' sensor sampling every half second), a bundle that the frame control
// sees through real inputs over the run's data set, and a trigger that fires at a level.
#pragma once

#include "data/bundles/bundle_detail.h"
#include "data/bundles/data_input.h"
#include "experiment/conditions/condition.h"
#include "experiment/conditions/testing_adapters.h"
#include "hardware/kestrom/i_sensor.h"
#include "tests/experiment/conditions/condition_fakes.h"
#include "tests/experiment/control/road_fixture.h"

#include <QStringList>

#include <memory>
#include <vector>

class ZDataSet;
class ZSensorMeasurement;

namespace Conditions {
class ZTriggerManager;
}

namespace TriggerTest {

// A registered bundle as the frame control sees it; its inputs read real data sets.
class DetailBundle final : public IBundleDetail {
public:
    // Announces its going away, as a bundle does.
    ~DetailBundle() override;

    QUuid GetBundleId() const override { return face.id; }
    int GetInputCount() const override { return static_cast<int>(inputs.size()); }
    ZDataInput* GetInputAt(int input) const override;
    double GetReferencePeriod() override { return period; }
    double GetReferenceSpan() const override { return 0.0; }
    int GetBundleType() const override { return 0; }
    void SetBurstMode(int mode) override { burstMode = mode; }
    int GetBurstMode() const override { return burstMode; }
    ZData::IDataBundle* GetDataBundle() override { return &face; }
    void SetClosing(bool) override {}
    void OnSourceReplaced(const QUuid&, const QUuid&, bool) override {}

    // An input bound to the source's data set of that id (none for a null source).
    ZDataInput& AddInput(ZData::IDataSource* source, const QUuid& dataSetId);
    void ResetAlignment(double newPeriod);

    ConditionTest::TestBundle face;
    std::vector<std::unique_ptr<ZDataInput>> inputs;
    double period = 1.0;
    int burstMode = 0;
};

// Fires at the first sample at or above its level.
class LevelTrigger final : public Conditions::ZCondition, public Conditions::ISoftTrigger {
public:
    LevelTrigger(ZData::IRepository& repository, double level);
    bool Test(const ZDataValue& value) override { return value.ToDouble() >= m_level; }
    void OnTriggered(double time) override { ZCondition::OnTriggered(time); }

private:
    double m_level;
};

// The hardware root's trigger state: keeps what it is told and accepts what the test allows.
class RecordingFrameMode final : public Kestrom::IFrameMode {
public:
    bool SetCondition(int value) override;
    bool Configure(int, Kestrom::IMeasurement*, bool, double, double, double,
                   const QList<Kestrom::ISensor*>&, double) override
    {
        return false;
    }
    bool SetTrigger(int, Kestrom::IMeasurement*, bool, double, double, double) override
    {
        return false;
    }
    bool SetSource(Kestrom::IMeasurement* value) override;
    bool SetSingleShot(bool value) override;
    bool SetLevel(double value) override;
    bool SetPreTriggerTime(double) override { return false; }
    bool SetStopTime(double) override { return false; }
    bool SetTimes(double pre, double post) override;
    bool SetSensorPeriods(const QList<Kestrom::ISensor*>&, double) override { return false; }
    bool GetOutputFlag() const override { return false; }
    void SetOutputFlag(bool) override {}
    bool IsDetectionOff() const override { return false; }

    int condition = -1;
    Kestrom::IMeasurement* source = nullptr;
    bool singleShot = false;
    double level = 0.0;
    double preTime = -1.0;
    double postTime = -1.0;
    bool acceptLevel = true;
    bool acceptTimes = true;
    QStringList calls;
};

class TriggerRoad : public ControlTest::RoadFixture {
protected:
    ZSensorMeasurement* Source() const;
    // Starts recording run 1 and answers its data set of the sensor measurement.
    ZDataSet* RecordRun();
    // Samples every half second from the given time on.
    void Stream(double from, const std::vector<double>& values);
    // The values an input shows.
    static std::vector<double> Values(const ZDataAdapter& input);
    // The chain of an input from its data set down, as adapter types.
    static std::vector<qint32> Chain(const ZDataInput& input);
    // Finds a bundle of the test by its face.
    IBundleDetail* Lookup(const ZData::IDataBundle* bundle) const;
    // Settings set 1, active, with a record of the sensor.
    void UseSettings(quint32 id = 1);
    // A manager made by the control, of the active settings set.
    Conditions::ZTriggerManager* CreateManager(int kind);
    // A one-input bundle of the repository on the sensor's measurement, following its runs.
    ZData::IDataBundle* MeasurementBundle();
    // Raises one of the control's run notices.
    void RaiseRunNotice(ExperimentControls::IExperimentControl::ControlEvent<
                            ExperimentControls::ZRunEventArgs>& event,
                        int run);

    std::vector<DetailBundle*> bundles;
};

} // namespace TriggerTest
