// The "ExperimentControl" element: the control's runs and settings sets, each set's children and
// value encodings, and what loading makes of missing and odd values.
#include "tests/experiment/settings/settings_fixture.h"

#include <QDomDocument>

using namespace SettingsTest;
namespace RecordingMode = ExperimentControls::RecordingMode;
namespace ToolMode = ExperimentControls::ToolMode;

namespace {

// Checks the XML form of the control in both directions. Some tests save a live control and
// inspect the element, others load handwritten text, and the round trip does both with a Reset in
// between. The fixture owns the document behind the elements in use, so a test works with one
// document at a time. Loaded values are read back through the sets, while the log shows what was
// rejected. The default set is checked as well, since it stands in for sets that are absent and
// must not pick up document content.
QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        names.append(child.tagName());
    return names;
}

class SettingsXml : public SettingsFixture {
protected:
    // Builds a fresh document around the root element, then lets the control fill it. The result
    // can be searched, edited by a test or given straight back to Load.
    QDomElement Save()
    {
        document = QDomDocument();
        QDomElement element = document.createElement("ExperimentControl");
        document.appendChild(element);
        control->Save(element);
        return element;
    }

    // The element of a document written by hand.
    QDomElement Parse(const QString& text)
    {
        document = QDomDocument();
        // This check does not stop the test: malformed text yields a null root element, and the
        // later checks fail as well.
        EXPECT_TRUE(document.setContent(text));
        return document.documentElement();
    }

    // Returns a null element when no set has the id. A missing or unreadable SettingsId counts as
    // 0, since toUInt gives 0 on failure.
    QDomElement SetElement(const QDomElement& saved, quint32 id)
    {
        QDomElement collection = saved.firstChildElement("ExperimentSettingsCollection");
        for (QDomElement child = collection.firstChildElement("ExperimentSettings");
             !child.isNull(); child = child.nextSiblingElement("ExperimentSettings")) {
            if (child.attribute("SettingsId").toUInt() == id)
                return child;
        }
        return {};
    }

    // QDom elements only refer into their document, so it is kept here to outlive Save and Parse.
    // Both replace it, so an element from an earlier call must not be used after the next one.
    QDomDocument document;
};

TEST_F(SettingsXml, AControlWithoutSetsWritesItsRunsOnlyAndLoadingKeepsTheActiveId)
{
    const QDomElement saved = Save();
    EXPECT_EQ(ChildNames(saved), QStringList{"Runs"});
    EXPECT_EQ(saved.firstChildElement("Runs").attribute("CurrentRunId"), "0");

    // Made after saving, so the element knows nothing of set 3. Loading removes the set but leaves
    // 3 as the active id, which is why the lookup finds nothing and the default set answers.
    CreateActive(3);
    control->Load(saved);
    EXPECT_EQ(control->GetSettings(3), nullptr);
    EXPECT_EQ(control->FindActiveSettings(), nullptr);
    EXPECT_EQ(control->GetActiveSettings(), &DefaultSettings());
}

TEST_F(SettingsXml, EverySettingOfASetComesBackFromItsElement)
{
    control->SetOptionFlagA(false);
    ZExperimentSettings& first = Create(2);
    ZExperimentSettings& settings = CreateActive(7);
    TestSensor& pH = PlugSensor("pH", 1.0);
    TestSensor& force = PlugSensor("Force", 0.5);
    RecordOf(settings, force)->SetSamplingRate(Hertz(25.0), false);
    settings.SetRecordingMode(RecordingMode::Manual);
    // Eight significant digits show that the value is written in full; Qt's default of six would
    // turn it into 12345.7.
    settings.SetCommonSamplingRate(Seconds(12345.678));
    settings.SetPlaybackRun(ZExperimentControl::RunId(2));
    settings.SetPlaybackPosition(2, 3.25);
    settings.SetPlaybackPosition(5, Infinity);
    settings.SetPlaybackSpeed(-3);
    settings.SetPlaybackRepeat(true);
    settings.GetStopCondition()->SetThreshold(ZPhysicalQuantity(2.5, 0));
    settings.GetStopCondition()->SetActive(true);
    // This puts the set into Playback mode, so the saved ToolMode differs from the Record that a
    // missing element would give.
    settings.BeginPlaybackOfRun();
    first.SetTag(4);

    const QDomElement saved = Save();
    EXPECT_EQ(ChildNames(saved), (QStringList{"Runs", "ExperimentSettingsCollection"}));
    const QDomElement collection = saved.firstChildElement("ExperimentSettingsCollection");
    EXPECT_EQ(collection.attribute("ActiveSettingsId"), "7");
    const QDomElement element = SetElement(saved, 7);
    // The comparison covers the order of the children, so adding, dropping or moving one in the
    // saved form fails here.
    EXPECT_EQ(
        ChildNames(element),
        (QStringList{"RecordingMode", "UseCommonSamplingRate", "CommonSamplingRate", "TargetSensor",
                     "PlaybackRuns", "PlaybackSpeed", "PlaybackRepeat", "ToolMode",
                     "ActiveSensorSettings", "StartStopConditions", "SensorSettingsCollection"}));
    EXPECT_EQ(element.firstChildElement("RecordingMode").attribute("Value"), "Manual");
    EXPECT_EQ(element.firstChildElement("CommonSamplingRate").attribute("Value"), "12345.678");
    EXPECT_EQ(element.firstChildElement("ToolMode").attribute("Value"), "Playback");
    const QDomElement runs = element.firstChildElement("PlaybackRuns");
    EXPECT_EQ(runs.attribute("Value"), "2");
    // Positions sit in a map sorted by run number, so run 5 with its infinite position comes last,
    // after run 2 with 3.25.
    EXPECT_EQ(runs.lastChildElement("PlaybackRun").attribute("Position"), "inf");

    // Emptied so that a replay move seen after loading can only have been caused by Load.
    replay.moves.clear();
    // Drops the sets, so the values checked below must come from the element. The references taken
    // earlier are not used again; the sets are looked up anew by id.
    control->Reset();
    control->Load(saved);
    ZExperimentSettings& loaded = Settings(7);
    EXPECT_EQ(&loaded, control->GetActiveSettings());
    EXPECT_EQ(loaded.GetRecordingMode(), RecordingMode::Manual);
    EXPECT_EQ(loaded.GetCommonSamplingRate().ToDouble(), 12345.678);
    EXPECT_EQ(loaded.GetCommonSamplingRate().Units(), UnitCode::Seconds);
    EXPECT_EQ(loaded.GetTargetSensor(), pH.GetUuid());
    EXPECT_EQ(loaded.GetActiveSensorUuid(), pH.GetUuid());
    EXPECT_FALSE(loaded.UsesCommonSamplingRate());
    EXPECT_EQ(loaded.GetPlaybackRun(), ZExperimentControl::RunId(2));
    EXPECT_EQ(loaded.GetPlaybackPositions(), (QMap<quint32, double>{{2, 3.25}, {5, Infinity}}));
    EXPECT_EQ(loaded.GetPlaybackSpeed(), -3);
    EXPECT_TRUE(loaded.GetPlaybackRepeat());
    // The tool mode comes back without starting a replay.
    EXPECT_EQ(loaded.GetToolMode(), ToolMode::Playback);
    EXPECT_TRUE(replay.moves.empty());
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_TRUE(loaded.GetStopCondition()->GetActive());
    EXPECT_EQ(loaded.GetStopCondition()->GetThreshold().ToDouble(), 2.5);
    ZSensorSettings* record = RecordOf(loaded, force);
    ASSERT_NE(record, nullptr);
    // The sensor's own 25 Hz survives beside the set's common rate in seconds, each with its own
    // unit.
    EXPECT_EQ(record->GetSamplingRate().ToDouble(), 25.0);
    EXPECT_EQ(record->GetSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_EQ(record->GetSettingsId(), 7);
    // The tag of 4 given to set 2 is not part of the saved form, so the loaded set starts at 0.
    EXPECT_EQ(Settings(2).GetTag(), 0);
}

TEST_F(SettingsXml, OddValuesAreWrittenAndReadAsTheDocumentDefines)
{
    ZExperimentSettings& settings = CreateActive(1);
    // The mode 7 has no name to write. It is saved as a marker text, which loading turns into None
    // instead of bringing back 7.
    settings.SetRecordingMode(7);
    QDomElement saved = Save();
    QDomElement element = SetElement(saved, 1);
    EXPECT_EQ(element.firstChildElement("RecordingMode").attribute("Value"), "***Bad value***");
    // Written from the active sensor, which is none: the common rate is in use.
    EXPECT_EQ(element.firstChildElement("UseCommonSamplingRate").attribute("Value"), "1");

    element.firstChildElement("CommonSamplingRate").setAttribute("Value", "");
    element.removeChild(element.firstChildElement("ToolMode"));
    // Set after saving, so the set holds neither the saved mode nor the fallback. Without the
    // ToolMode child, Load has to put Record in place of Calibrate.
    settings.SetToolMode(ToolMode::Calibrate);
    settings.Load(element);
    EXPECT_EQ(settings.GetRecordingMode(), RecordingMode::None);
    // An empty "Value" is 0 seconds, which no sensor can take: the set keeps its default rate.
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 20.0);
    EXPECT_EQ(settings.GetCommonSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_EQ(settings.GetToolMode(), ToolMode::Record);
    EXPECT_TRUE(settings.Describe().contains("UseCommon = 1"));
}

TEST_F(SettingsXml, RatesNoSensorCanTakeLoadAsTheDefaultsWithOneLogLine)
{
    control->SetOptionFlagA(false);
    TestSensor& pH = PlugSensor("pH", 0.5);
    struct Case {
        const char* value;
        const char* units;
    };
    // Values and units fail separately: 5 is a usable number and is refused for its unit alone.
    // 1e-320 is above zero, but its reciprocal is too large for a double, so testing for a
    // positive value would not be enough.
    for (const Case& c : {Case{"nan", "7936"}, Case{"-1e308", "987654"}, Case{"-1e308", "256"},
                          Case{"5", "987654"}, Case{"inf", "256"}, Case{"0", "256"},
                          Case{"-3", "7936"}, Case{"1e-320", "7936"}, Case{"", "256"}}) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.units);
        control->Reset();
        // The same value and unit go into the set's common rate and into the sensor's record, so
        // one document tests both readers.
        const QDomElement element = Parse(
            QString("<ExperimentControl><ExperimentSettingsCollection ActiveSettingsId='1'>"
                    "<ExperimentSettings SettingsId='1'>"
                    "<CommonSamplingRate Value='%1' Units='%2'/>"
                    "<SensorSettingsCollection><SensorSettings SamplingRate='%1' Units='%2' "
                    "SensorUid='%3'/></SensorSettingsCollection>"
                    "</ExperimentSettings></ExperimentSettingsCollection></ExperimentControl>")
                .arg(c.value, c.units, pH.GetUuid().toString()));
        log.Clear();

        control->Load(element);
        ZExperimentSettings& loaded = Settings(1);
        EXPECT_EQ(loaded.GetCommonSamplingRate().ToDouble(), 20.0);
        EXPECT_EQ(loaded.GetCommonSamplingRate().Units(), UnitCode::Hertz);
        ZSensorSettings* record = RecordOf(loaded, pH);
        ASSERT_NE(record, nullptr);
        // The two fallbacks differ: the set returns to 20 Hz, while the record takes the sensor's
        // own default period of 0.5 s.
        EXPECT_EQ(record->GetSamplingRate().ToDouble(), 0.5);
        EXPECT_EQ(record->GetSamplingRate().Units(), UnitCode::Seconds);
        // One warning from each reader, so a bad rate is reported where it was read and not
        // repeated.
        EXPECT_EQ(log.Texts(QtWarningMsg).filter("CommonSamplingRate").size(), 1);
        EXPECT_EQ(log.Texts(QtWarningMsg).filter("ZSensorSettings").size(), 1);
    }

    // Usable rates in any known unit load as written, without a word.
    control->Reset();
    log.Clear();
    control->Load(Parse(
        QString("<ExperimentControl><ExperimentSettingsCollection>"
                "<ExperimentSettings SettingsId='1'><CommonSamplingRate Value='2' Units='259'/>"
                "<SensorSettingsCollection><SensorSettings SamplingRate='2.5' Units='7937' "
                "SensorUid='%1'/></SensorSettingsCollection>"
                "</ExperimentSettings></ExperimentSettingsCollection></ExperimentControl>")
            .arg(pH.GetUuid().toString())));
    EXPECT_EQ(Settings(1).GetCommonSamplingRate().ToDouble(), 2.0);
    // The unit is kept as written and not converted: 2 stays 2 minutes, and the record below stays
    // at 2.5 kilohertz.
    EXPECT_EQ(Settings(1).GetCommonSamplingRate().Units(), UnitCode::Minutes);
    EXPECT_EQ(RecordOf(Settings(1), pH)->GetSamplingRate().ToDouble(), 2.5);
    EXPECT_EQ(RecordOf(Settings(1), pH)->GetSamplingRate().Units(), UnitCode::KiloHertz);
    EXPECT_TRUE(log.Texts(QtWarningMsg).isEmpty());
}

TEST_F(SettingsXml, MissingRunsAndActiveIdsAreTakenFromWhatTheControlKnows)
{
    root.AddSensor(100, "Voltage");
    CreateActive(1);
    RecordRuns(3);
    // The text has no Runs element and no ActiveSettingsId, and set 9 names run 0 for playback, so
    // each of these has to be filled in from the three recorded runs and the loaded sets.
    const QDomElement element =
        Parse("<ExperimentControl><ExperimentSettingsCollection>"
              "<ExperimentSettings SettingsId='9'><PlaybackRuns Value='0'/></ExperimentSettings>"
              "<ExperimentSettings SettingsId='4'/>"
              "</ExperimentSettingsCollection></ExperimentControl>");

    control->Load(element);
    // Set 4 becomes active although set 9 stands first in the document.
    EXPECT_EQ(control->GetActiveSettings(), control->GetSettings(4));
    EXPECT_EQ(control->GetCurrentRun(), ZExperimentControl::RunId(1));
    // Playback falls to the newest run, 3, while the current run falls to the first, 1.
    EXPECT_EQ(Settings(9).GetPlaybackRun(), ZExperimentControl::RunId(3));
    EXPECT_EQ(Settings(9).GetToolMode(), ToolMode::Record);
}

TEST_F(SettingsXml, ARepeatedIdIsSkippedAndNeverReachesTheDefaultSet)
{
    control->SetOptionFlagA(false);
    TestSensor& pH = PlugSensor("pH", 1.0);
    const QString sensorRecord =
        QString("<SensorSettingsCollection><SensorSettings SamplingRate='5' Units='256' "
                "SensorUid='%1'/></SensorSettingsCollection>")
            .arg(pH.GetUuid().toString());
    // The second element with id 2 differs from the first in mode and adds a rate and a sensor
    // record, so each value it might leak can be recognised. The active id 5 belongs to no set in
    // the text.
    const QDomElement element = Parse(
        "<ExperimentControl><ExperimentSettingsCollection ActiveSettingsId='5'>"
        "<ExperimentSettings SettingsId='2'><RecordingMode Value='Manual'/></ExperimentSettings>"
        "<ExperimentSettings SettingsId='2'><RecordingMode Value='PreStart'/>"
        "<CommonSamplingRate Value='7' Units='256'/>" +
        sensorRecord +
        "</ExperimentSettings>"
        "</ExperimentSettingsCollection></ExperimentControl>");

    control->Load(element);
    // The first element with an id wins; the PreStart of the repeated one is not merged into it.
    EXPECT_EQ(Settings(2).GetRecordingMode(), RecordingMode::Manual);
    EXPECT_EQ(log.Count(ControlTest::ErrorLine("SettingsIdAlreadyExists",
                                               "ZExperimentControl.Settings", 350)),
              1);
    // The process-wide default set holds nothing of the document.
    EXPECT_EQ(DefaultSettings().GetRecordingMode(), RecordingMode::Continuous);
    EXPECT_EQ(DefaultSettings().GetCommonSamplingRate().ToDouble(), 20.0);
    EXPECT_EQ(DefaultSettings().GetCommonSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_TRUE(DefaultSettings().GetSensorSettingsCollection().Records().empty());
    // An active id without a set is kept; the default set answers for it.
    EXPECT_EQ(control->FindActiveSettings(), nullptr);
    EXPECT_EQ(control->GetActiveSettings(), &DefaultSettings());
}

TEST_F(SettingsXml, ResetPutsTheDefaultSetBackAsTheStartLeftIt)
{
    // Whoever is handed the default set may change it; the next experiment must not see that.
    control->CreateSettings(1, false);
    // Id 1 is taken by the call above, so this second creation fails and hands out the default
    // set. The cast to a reference throws if the result is of another type.
    ZExperimentSettings& fallback =
        dynamic_cast<ZExperimentSettings&>(*control->CreateSettings(1, false));
    ASSERT_EQ(&fallback, &DefaultSettings());
    fallback.SetRecordingMode(RecordingMode::Manual);
    fallback.SetCommonSamplingRate(Seconds(3.0));
    fallback.SetPlaybackPosition(4, 2.5);

    control->Reset();
    EXPECT_EQ(DefaultSettings().GetRecordingMode(), RecordingMode::Continuous);
    EXPECT_EQ(DefaultSettings().GetCommonSamplingRate().ToDouble(), 20.0);
    EXPECT_EQ(DefaultSettings().GetCommonSamplingRate().Units(), UnitCode::Hertz);
    EXPECT_TRUE(DefaultSettings().GetPlaybackPositions().isEmpty());
    // It follows the run events as the default set of the start does.
    EXPECT_EQ(DefaultSettings().SubscriptionCount(&control->RunDeleted), 1u);
    EXPECT_EQ(DefaultSettings().SubscriptionCount(&control->RunRestored), 1u);
    // A set created after the reset copies the restored default set.
    EXPECT_EQ(Create(3).GetRecordingMode(), RecordingMode::Continuous);
    EXPECT_EQ(Settings(3).GetCommonSamplingRate().ToDouble(), 20.0);
}

TEST_F(SettingsXml, TwentyThousandSetsLoadEachUnderItsIdAndResetDropsThemAll)
{
    // Every set follows the control's and the root's events; a document with many sets must
    // still load (and be dropped) in time proportional to its size.
    constexpr quint32 count = 20000;
    QString text = "<ExperimentControl><ExperimentSettingsCollection ActiveSettingsId='7'>";
    // Speed and mode follow from the id, so a set stored under the wrong id is likely to show: id
    // 9 gets speed 2 and Calibrate, id 14 gets speed 0 and Record.
    for (quint32 id = 1; id <= count; ++id)
        text += QString("<ExperimentSettings SettingsId='%1'><PlaybackSpeed Value='%2'/>"
                        "<ToolMode Value='%3'/></ExperimentSettings>")
                    .arg(id)
                    .arg(id % 7)
                    .arg(id % 2 ? "Calibrate" : "Record");
    text += "</ExperimentSettingsCollection></ExperimentControl>";

    control->Load(Parse(text));
    // Mismatches are counted and checked once, so a general failure gives one message instead of
    // thousands.
    quint32 wrong = 0;
    for (quint32 id = 1; id <= count; ++id) {
        ZExperimentSettings* settings =
            dynamic_cast<ZExperimentSettings*>(control->GetSettings(id));
        // The null test comes first, so an id without a set counts as wrong and is not
        // dereferenced.
        if (!settings || settings->GetId() != id ||
            settings->GetPlaybackSpeed() != static_cast<int>(id % 7) ||
            settings->GetToolMode() != (id % 2 ? ToolMode::Calibrate : ToolMode::Record))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(control->GetActiveSettings(), control->GetSettings(7));
    // Asking for an id past the last one gives null; the default set stands in for the active set,
    // not for a lookup by id.
    EXPECT_EQ(control->GetSettings(count + 1), nullptr);

    control->Reset();
    EXPECT_EQ(control->GetSettings(1), nullptr);
    EXPECT_EQ(control->GetSettings(count), nullptr);
}

} // namespace
