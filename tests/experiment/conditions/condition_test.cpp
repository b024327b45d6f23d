// The base condition: its settings and which changes it announces, its saved attributes, the
// bundles it watches and the sensors behind them, and how it follows its data source through
// deletion, undeletion and late arrival.
#include "experiment/conditions/condition.h"

#include "data/measurements/sensor_measurement.h"
#include "experiment/common/experiment_errors.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/conditions/condition_fakes.h"
#include "tests/experiment/control/control_hardware_fakes.h"
#include "tests/support/event_recorder.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomNamedNodeMap>

#include <cmath>

using namespace ConditionTest;
using Conditions::ZCondition;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;

namespace {

using ChangeRecorder =
    TestSupport::EventRecorder<Conditions::ICondition&, Conditions::ZConditionEventArgs&>;

// Drives a ZCondition through its setters, through saving and loading, and through events raised
// by fake sources and bundles, then checks return codes, stored state, announced changes and
// subscription counts. This fixture holds the repository, the sources and the condition;
// ConditionBundles adds bundles with sensors behind their inputs. A source must be in the
// repository's live map before SetDataSource accepts it, so Source() puts it there. The condition
// is declared after the repository it refers to and before the recorder attached to its event, and
// that order must stay.
class ConditionBase : public ::testing::Test {
protected:
    ConditionBase() : changed(condition.ConditionChanged) {}

    // A measurement source the repository knows.
    TestSource& Source(qint32 type = DataSourceType::SensorMeasurement, qint32 unit = 0)
    {
        // Sources are held by pointer so that the references handed out stay valid when the vector
        // grows.
        sources.push_back(std::make_unique<TestSource>(type));
        sources.back()->unit = unit;
        // Inserted straight into the map, so no SourceAddedEvent is raised; a test that needs the
        // arrival announced uses TestSource::Add.
        repository.liveSources.insert(sources.back()->euid, sources.back().get());
        return *sources.back();
    }

    QDomElement Saved()
    {
        document = QDomDocument();
        QDomElement element = document.createElement("StartCondition");
        condition.Save(element);
        return element;
    }

    ControlTest::StubRepository repository;
    std::vector<std::unique_ptr<TestSource>> sources;
    ZCondition condition{repository, QUuid()};
    ChangeRecorder changed;
    QDomDocument document;
};

TEST_F(ConditionBase, SettingsAnnounceOnlyRealChanges)
{
    EXPECT_EQ(condition.SetActive(true), Error::Ok);
    EXPECT_EQ(condition.SetActive(true), Error::Ok);
    EXPECT_EQ(condition.SetBehavior(Behavior::IsAbove), Error::Ok);
    EXPECT_EQ(condition.SetBehavior(Behavior::IsAbove), Error::Ok);
    EXPECT_EQ(condition.SetKeepPreData(false), Error::Ok);
    // Five calls returned Ok but only two counted as changes: a setter given the value already
    // held succeeds without raising the event.
    EXPECT_EQ(changed.Count(), 2);

    condition.SetThreshold(ZPhysicalQuantity(5.0, 1));
    EXPECT_EQ(changed.Count(), 3);
    // Equal numbers are equal whatever their unit, and within a billionth.
    condition.SetThreshold(ZPhysicalQuantity(5.0, 2));
    condition.SetThreshold(ZPhysicalQuantity(5.0000000001, 1));
    // The call with unit 2 was dropped as a whole, so the stored threshold keeps unit 1 as well as
    // its number.
    EXPECT_EQ(condition.GetThreshold().Units(), 1);
    EXPECT_EQ(condition.GetThreshold().ToDouble(), 5.0);
    EXPECT_EQ(changed.Count(), 3);

    Conditions::ConditionDataLengths lengths;
    lengths.preDataLength = ZDuration(500.0, UnitCode::Milliseconds);
    condition.SetDataLengths(lengths);
    EXPECT_EQ(changed.Count(), 4);
    // Lengths, unlike thresholds, are compared across units: 0.5 s equals the 500 ms already set,
    // so nothing is announced.
    lengths.preDataLength = ZDuration(0.5, UnitCode::Seconds);
    condition.SetDataLengths(lengths);
    EXPECT_EQ(changed.Count(), 4);

    EXPECT_EQ(condition.Pause(), Error::Ignored);
    EXPECT_EQ(condition.Resume(), Error::Ignored);
    // The base condition does not evaluate its settings: -1 passes although the behavior is
    // IsAbove and the threshold is 5.
    EXPECT_TRUE(condition.Test(ZDataValue(-1.0)));
    EXPECT_TRUE(condition.GetDescription().isEmpty());
}

TEST_F(ConditionBase, TheSavedAttributesReadBackExactly)
{
    TestSource& source = Source();
    condition.SetActive(true);
    condition.SetKeepPreData(true);
    Conditions::ConditionDataLengths lengths;
    lengths.preDataLength = ZDuration(500.0, UnitCode::Milliseconds);
    lengths.postDataLength = ZDuration(12345.678, UnitCode::Seconds);
    condition.SetDataLengths(lengths);
    condition.SetThreshold(ZPhysicalQuantity(12345.678, 5));
    // The value holds 1.0 but is marked imaginary, so it has no real number to write and is saved
    // as "nan".
    ZDataValue imaginary(1.0);
    imaginary.header = ZDataValue::KindImaginary;
    condition.SetOffset(ZPhysicalQuantity(imaginary, 5));
    condition.SetBehavior(Behavior::NegativeEdge);
    condition.SetDataSource(source.euid);

    const QDomElement element = Saved();
    QStringList names;
    for (int i = 0; i < element.attributes().count(); ++i)
        names.append(element.attributes().item(i).nodeName());
    // The attribute map promises no order, so the names are sorted before they are compared.
    names.sort();
    // The list is exact: units, burst mode and bundles are not among the saved attributes.
    EXPECT_EQ(names, (QStringList{"Active", "Behavior", "DataSource", "KeepPreData", "Offset",
                                  "OneShot", "PostDataLength", "PreDataLength", "Threshold"}));
    EXPECT_EQ(element.attribute("Active"), "1");
    EXPECT_EQ(element.attribute("OneShot"), "0");
    // Lengths are written in seconds, so 500 ms becomes 0.5.
    EXPECT_EQ(element.attribute("PreDataLength"), "0.5");
    EXPECT_EQ(element.attribute("PostDataLength"), "12345.678");
    EXPECT_EQ(element.attribute("Threshold"), "12345.678");
    EXPECT_EQ(element.attribute("Offset"), "nan");
    EXPECT_EQ(element.attribute("Behavior"), "NegativeEdge");
    EXPECT_EQ(element.attribute("DataSource"), source.euid.toString());
    // Saving left the length in seconds.
    EXPECT_EQ(condition.GetDataLengths().preDataLength.Units(), UnitCode::Seconds);
    EXPECT_EQ(condition.GetDataLengths().preDataLength.ToDouble(), 0.5);

    ZCondition loaded(repository, QUuid());
    ChangeRecorder loadedChanges(loaded.ConditionChanged);
    loaded.Load(element);
    // Loading is silent: the values are taken over without ConditionChanged being raised.
    EXPECT_EQ(loadedChanges.Count(), 0);
    EXPECT_TRUE(loaded.GetActive());
    EXPECT_TRUE(loaded.GetKeepPreData());
    // Compared for exact equality on purpose: the saved text must carry enough digits to give back
    // the very same double.
    EXPECT_EQ(loaded.GetDataLengths().postDataLength.ToDouble(), 12345.678);
    EXPECT_EQ(loaded.GetThreshold().ToDouble(), 12345.678);
    // The threshold was set with unit 5, but its unit is not saved, so a newly loaded condition
    // has 0.
    EXPECT_EQ(loaded.GetThreshold().Units(), 0);
    EXPECT_TRUE(std::isnan(loaded.GetOffset().ToDouble()));
    EXPECT_EQ(loaded.GetBehavior(), Behavior::NegativeEdge);
    EXPECT_EQ(loaded.GetDataSource(), source.euid);
}

TEST_F(ConditionBase, BehaviorsAreReadByNameOrNumberAndWrittenByName)
{
    struct Case {
        const char* text;
        int behavior;
    };
    // A number is taken as it stands, even 9, which has no name here, while an unknown name such
    // as "Rising" gives 0.
    const Case cases[] = {{"3", Behavior::NegativeEdge},
                          {"Equals", Behavior::Equals},
                          {"Rising", 0},
                          {"9", 9}};
    for (const Case& c : cases) {
        // Set anew before each load so that a result cannot be left over from the case before.
        condition.SetBehavior(Behavior::IsAbove);
        QDomElement element = document.createElement("StopCondition");
        element.setAttribute("Behavior", c.text);
        condition.Load(element);
        EXPECT_EQ(condition.GetBehavior(), c.behavior) << c.text;
    }
    // A behavior without a name can be set and held; only writing it out yields the placeholder
    // text.
    condition.SetBehavior(7);
    EXPECT_EQ(Saved().attribute("Behavior"), "***Bad value***");

    // Absent and empty attributes keep what the condition holds; a null element changes nothing.
    condition.SetActive(true);
    QDomElement sparse = document.createElement("StopCondition");
    // An empty text must not be read as false, or the load would switch the condition off.
    sparse.setAttribute("Active", "");
    condition.Load(sparse);
    condition.Load(QDomElement());
    EXPECT_TRUE(condition.GetActive());
    EXPECT_EQ(condition.GetBehavior(), 7);
}

TEST_F(ConditionBase, OnlyALiveMeasurementCanBeTheDataSource)
{
    TestSource& bound = Source(DataSourceType::SensorMeasurement, 512);
    // Type 100 is no measurement type, so this source is refused although the repository knows it
    // as live.
    TestSource& constant = Source(100);
    ASSERT_EQ(condition.SetDataSource(bound.euid), Error::Ok);
    // Binding takes the threshold unit over from the source.
    EXPECT_EQ(condition.GetThresholdUnit(), 512);
    changed.Clear();

    EXPECT_EQ(condition.SetDataSource(QUuid::createUuid()), Error::ItemDoesNotExist);
    EXPECT_EQ(condition.SetDataSource(constant.euid), Error::InvalidParameterValue);
    // Both refusals leave the earlier binding in place and announce nothing.
    EXPECT_EQ(condition.GetDataSource(), bound.euid);
    EXPECT_EQ(changed.Count(), 0);

    // Binding the same source again keeps its subscriptions.
    ASSERT_EQ(condition.SetDataSource(bound.euid), Error::Ok);
    // A second subscription to the same event would make the condition handle one deletion twice.
    EXPECT_EQ(condition.SubscriptionCount(&bound.DataSourceDeleted), 1u);
    EXPECT_EQ(condition.SubscriptionCount(&bound.UnitChanged), 1u);

    // A null id is a valid argument: it unbinds the source, resets the threshold unit and drops
    // the subscriptions.
    EXPECT_EQ(condition.SetDataSource(QUuid()), Error::Ok);
    EXPECT_TRUE(condition.GetDataSource().isNull());
    EXPECT_EQ(condition.GetThresholdUnit(), 0);
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_EQ(condition.SubscriptionCount(&bound.DataSourceDeleted), 0u);
}

TEST_F(ConditionBase, ADeletedSourceThatComesBackIsBoundAgainEvenWhenNested)
{
    TestSource& a = Source();
    TestSource& b = Source();
    condition.SetDataSource(a.euid);
    condition.SetBehavior(Behavior::IsBelow);
    condition.SetThreshold(ZPhysicalQuantity(3.5, 0));

    // An undoable deletion unbinds and deactivates the condition but keeps its settings on a
    // recovery stack, one level for each source it waits for.
    a.Delete(repository, true);
    EXPECT_TRUE(condition.GetDataSource().isNull());
    EXPECT_FALSE(condition.GetActive());
    EXPECT_EQ(condition.GetRecoveryDepth(), 1);

    // Bound to another source that is deleted too, the newer deletion is undone first.
    condition.SetDataSource(b.euid);
    condition.SetBehavior(Behavior::Equals);
    b.Delete(repository, true);
    EXPECT_EQ(condition.GetRecoveryDepth(), 2);
    // The level for b lies on top, so the return of a restores nothing yet and both levels remain.
    a.Undelete(repository);
    EXPECT_EQ(condition.GetRecoveryDepth(), 2);
    // Deleted once more so that it can come back later. It already has a level and gets no second
    // one, as the depth of 1 after b's return shows.
    a.Delete(repository, true);

    b.Undelete(repository);
    EXPECT_EQ(condition.GetRecoveryDepth(), 1);
    EXPECT_EQ(condition.GetDataSource(), b.euid);
    EXPECT_EQ(condition.GetBehavior(), Behavior::Equals);
    EXPECT_TRUE(condition.GetActive());

    // The condition is bound to b at this point. The last level still takes it back to a, together
    // with the behavior and threshold held when a was first deleted.
    a.Undelete(repository);
    EXPECT_EQ(condition.GetRecoveryDepth(), 0);
    EXPECT_EQ(condition.GetDataSource(), a.euid);
    EXPECT_EQ(condition.GetBehavior(), Behavior::IsBelow);
    EXPECT_EQ(condition.GetThreshold().ToDouble(), 3.5);
    EXPECT_TRUE(condition.GetActive());

    // Deleted again after coming back, it waits again.
    a.Delete(repository, true);
    EXPECT_EQ(condition.GetRecoveryDepth(), 1);
    EXPECT_FALSE(condition.GetActive());
}

TEST_F(ConditionBase, ASourceDestroyedForGoodEndsTheWait)
{
    TestSource& a = Source();
    condition.SetDataSource(a.euid);
    a.Delete(repository, true);
    ASSERT_EQ(condition.GetRecoveryDepth(), 1);
    // The permanent deletion cancels the wait, so the Undelete after it finds nobody listening and
    // the condition stays unbound and inactive.
    a.Delete(repository, false);
    a.Undelete(repository);
    EXPECT_TRUE(condition.GetDataSource().isNull());
    EXPECT_FALSE(condition.GetActive());
}

TEST_F(ConditionBase, AConditionLoadedBeforeItsSourceBindsWhenTheSourceArrives)
{
    // Built directly instead of through Source(), so the repository does not know it when the
    // condition is loaded.
    TestSource late;
    QDomElement element = document.createElement("StartCondition");
    element.setAttribute("DataSource", late.euid.toString());
    element.setAttribute("Active", "1");
    condition.Load(element);
    // Since the source cannot be found, the condition listens for arriving sources instead of
    // failing.
    EXPECT_EQ(condition.SubscriptionCount(&repository.SourceAddedEvent), 1u);

    TestSource other;
    other.Add(repository);
    // The arrival of some other source must not end the wait.
    EXPECT_EQ(condition.SubscriptionCount(&repository.SourceAddedEvent), 1u);
    late.Add(repository);
    // Once the awaited source is bound, the condition stops listening for arrivals and watches
    // that source's deletion instead.
    EXPECT_EQ(condition.SubscriptionCount(&repository.SourceAddedEvent), 0u);
    EXPECT_EQ(condition.SubscriptionCount(&late.DataSourceDeleted), 1u);

    late.Delete(repository, true);
    EXPECT_FALSE(condition.GetActive());
    EXPECT_EQ(condition.GetRecoveryDepth(), 1);
    // Both sources are locals that go before the fixture's condition, so their permanent deletion
    // is announced while they still exist.
    other.Delete(repository, false);
    late.Delete(repository, false);
}

// Sets up the chain a condition follows to a sensor: bundle input, sensor measurement, hardware
// measurement, sensor. The bundles cover a second sensor, a null input and inputs without any
// sensor.
class ConditionBundles : public ConditionBase {
protected:
    ConditionBundles()
    {
        hardware.sensor = &sensor;
        measurement.AttachHardwareMeasurement(&hardware);
        repository.sensorMeasurements.insert(measurement.GetEUID(), &measurement);
        otherHardware.sensor = &otherSensor;
        otherMeasurement.AttachHardwareMeasurement(&otherHardware);
        repository.sensorMeasurements.insert(otherMeasurement.GetEUID(), &otherMeasurement);
        // Input 1 leads to sensor and input 0 to otherSensor, so the tests can tell which input
        // was followed.
        main.sources = {&otherMeasurement, &measurement};
        // Input 0 is null, and input 1 shares its measurement with main, which gives one sensor
        // reachable through two bundles.
        extra.sources = {nullptr, &measurement};
        // These sources are live in the repository but are plain fakes with no sensor behind them.
        bare.sources = {&Source(), &Source()};
    }
    ~ConditionBundles() override
    {
        measurement.DetachHardwareMeasurement();
        otherMeasurement.DetachHardwareMeasurement();
    }

    ControlTest::TestSensor sensor;
    ControlTest::TestSensor otherSensor;
    TestSupport::FakeMeasurement hardware;
    TestSupport::FakeMeasurement otherHardware;
    ZSensorMeasurement measurement{QUuid::createUuid()};
    ZSensorMeasurement otherMeasurement{QUuid::createUuid()};
    TestBundle main;
    TestBundle extra;
    TestBundle bare;
};

TEST_F(ConditionBundles, ABundleIsWatchedOnlyWhenASensorStandsBehindItsInput)
{
    // Null, a bundle without a sensor at the input and a bundle already held are all answered with
    // Ignored, not with an error.
    EXPECT_EQ(condition.SetBundle(nullptr, 1), Error::Ignored);
    EXPECT_EQ(condition.SetBundle(&bare, 1), Error::Ignored);
    ASSERT_EQ(condition.SetBundle(&main, 1), Error::Ok);
    EXPECT_EQ(condition.SetBundle(&main, 1), Error::Ignored);
    EXPECT_EQ(condition.AddBundle(&bare), Error::Ignored);
    ASSERT_EQ(condition.AddBundle(&extra), Error::Ok);
    EXPECT_EQ(condition.AddBundle(&extra), Error::Ignored);
    EXPECT_EQ(condition.RemoveBundle(&bare), Error::Ignored);

    // The bundle given to SetBundle comes first, followed by the added ones.
    EXPECT_EQ(condition.GetBundles(), (QList<ZData::IDataBundle*>{&main, &extra}));
    ZData::IDataBundle* bundle = nullptr;
    int input = 0;
    condition.GetBundle(bundle, input);
    EXPECT_EQ(bundle, &main);
    EXPECT_EQ(input, 1);
    // Each sensor once, the watched input's first.
    EXPECT_EQ(condition.GetSourceSensors(),
              (std::vector<Kestrom::ISensor*>{&sensor, &otherSensor}));
    Kestrom::ISensor* found = nullptr;
    EXPECT_EQ(condition.FindInputSensor(&main, 0, found), Error::Ok);
    EXPECT_EQ(found, &otherSensor);
    // An input that exists but is no sensor measurement gives the same error as an index out of
    // range.
    EXPECT_EQ(condition.FindInputSensor(&bare, 1, found), Error::InvalidParameterValue);
    EXPECT_EQ(condition.FindInputSensor(&main, 5, found), Error::InvalidParameterValue);
    // A failed search clears the result, which pointed to otherSensor after the first call.
    EXPECT_EQ(found, nullptr);
    measurement.DetachHardwareMeasurement();
    // The input is still a sensor measurement, but with its hardware detached there is no sensor
    // to return, which is a different error.
    EXPECT_EQ(condition.FindInputSensor(&main, 1, found), Error::NotSupported);
    measurement.AttachHardwareMeasurement(&hardware);

    ASSERT_EQ(condition.RemoveBundle(&extra), Error::Ok);
    EXPECT_EQ(condition.GetBundles(), QList<ZData::IDataBundle*>{&main});
}

TEST_F(ConditionBundles, ADeletedBundleIsForgottenQuietly)
{
    condition.SetBundle(&main, 1);
    condition.AddBundle(&extra);
    changed.Clear();

    // The added bundle goes first and then the one being watched, so both kinds of entry are
    // covered.
    extra.Delete();
    main.Delete();
    EXPECT_TRUE(condition.GetBundles().isEmpty());
    EXPECT_EQ(changed.Count(), 0);
    EXPECT_EQ(condition.SubscriptionCount(&main.DataBundleDeleted), 0u);
}

TEST_F(ConditionBundles, EveryBoundBundleCollectsInTheConditionsBurstMode)
{
    // Set before any bundle is bound, so the modes checked below can only come from binding.
    condition.SetBurstMode(1);
    ASSERT_EQ(condition.SetBundle(&main, 1), Error::Ok);
    ASSERT_EQ(condition.AddBundle(&extra), Error::Ok);
    EXPECT_EQ(main.burstMode, 1);
    EXPECT_EQ(extra.burstMode, 1);

    changed.Clear();
    EXPECT_EQ(condition.SetBurstMode(2), Error::Ok);
    EXPECT_EQ(main.burstMode, 2);
    EXPECT_EQ(extra.burstMode, 2);
    EXPECT_EQ(changed.Count(), 1);
    // An equal mode is not pushed again.
    main.burstMode = 0;
    condition.SetBurstMode(2);
    EXPECT_EQ(main.burstMode, 0);
    EXPECT_EQ(changed.Count(), 1);

    // A copy gives the bundles it takes over its own mode, which it takes from the original.
    TestBundle own;
    own.sources = extra.sources;
    ZCondition copy(repository, QUuid());
    ASSERT_EQ(copy.AddBundle(&own), Error::Ok);
    // The copy lets go of its own bundle, subscription included, and takes over those of the
    // original.
    copy.CopyFrom(condition);
    EXPECT_EQ(copy.GetBurstMode(), 2);
    // The field was set to 0 by hand above, so 2 shows that the copy pushed its mode, and that it
    // had taken the mode from the original by then.
    EXPECT_EQ(main.burstMode, 2);
    EXPECT_EQ(copy.GetBundles(), (QList<ZData::IDataBundle*>{&main, &extra}));
    EXPECT_EQ(copy.SubscriptionCount(&own.DataBundleDeleted), 0u);
}

TEST_F(ConditionBundles, ACopyTakesTheSettingsAndBundlesButNotTheInputIndex)
{
    TestSource& source = Source();
    condition.SetBundle(&main, 0);
    condition.AddBundle(&extra);
    condition.SetActive(true);
    condition.SetThreshold(ZPhysicalQuantity(4.0, 3));
    condition.SetOffset(ZPhysicalQuantity(1.0, 3));
    condition.SetBehavior(Behavior::PositiveEdge);
    condition.SetDataSource(source.euid);
    condition.SetSamplingRate(SamplingRate(5.0, UnitCode::Hertz));

    ZCondition copy(repository, QUuid());
    ChangeRecorder copyChanges(copy.ConditionChanged);
    copy.CopyFrom(condition);
    // Like loading, copying raises no change event on the copy.
    EXPECT_EQ(copyChanges.Count(), 0);
    EXPECT_TRUE(copy.GetActive());
    EXPECT_EQ(copy.GetThreshold().Units(), 3);
    EXPECT_EQ(copy.GetOffset().ToDouble(), 1.0);
    EXPECT_EQ(copy.GetBehavior(), Behavior::PositiveEdge);
    EXPECT_EQ(copy.GetDataSource(), source.euid);
    EXPECT_EQ(copy.GetSamplingRate().ToDouble(), 5.0);
    EXPECT_EQ(copy.GetBundles(), (QList<ZData::IDataBundle*>{&main, &extra}));
    ZData::IDataBundle* bundle = nullptr;
    int input = 0;
    copy.GetBundle(bundle, input);
    // The original watches input 0; the copy reports 1, its own index.
    EXPECT_EQ(input, 1);
    EXPECT_EQ(copy.GetThresholdUnit(), 0);
    // The copy did not bind to the source.
    EXPECT_EQ(copy.SubscriptionCount(&source.DataSourceDeleted), 0u);
    // Unlike the source, the bundles are watched by the copy itself, so it drops one that is
    // deleted.
    extra.Delete();
    EXPECT_EQ(copy.GetBundles(), QList<ZData::IDataBundle*>{&main});
}

} // namespace
