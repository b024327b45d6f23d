// The data selector's model: its start, captions by naming convention with and without units,
// binding and the show-units rule, the renames it writes back, the replace mode and its
// warnings.
#include "data/repository/data_repository.h"
#include "tests/graph/tools/selector_fixture.h"
#include "tests/support/log_capture.h"

#include <QRegularExpression>

namespace SelectorTest {
namespace {

TEST_F(SelectorFixture, ANewItemShowsNothingAndAnInputWithoutSourceShowsTheDefaultCaption)
{
    MakeSelector();
    EXPECT_EQ(selector->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(selector->font().pointSize(), 8);
    EXPECT_EQ(selector->objectName(), QStringLiteral("ZDataSelectorGraphicsItem"));
    EXPECT_EQ(selector->MainMenu()->objectName(), QStringLiteral("ZDataSelectorMenu"));
    EXPECT_EQ(selector->Text(), QString());
    EXPECT_FALSE(selector->TextItem()->isVisible());
    EXPECT_EQ(selector->GetNamingConvention(), 2);

    BindInput(nullptr);
    selector->SetDataBundle(1, &bundle);
    EXPECT_EQ(selector->Text(), QStringLiteral("!Choose!"));
    EXPECT_FALSE(selector->HasInputSource());
}

TEST_F(SelectorFixture, QueryFlagsAddIndexAndFrequencyMeasurementsToTheOwnQuery)
{
    struct Case {
        int flags;
        QList<qint32> entries;
    };
    const Case cases[] = {{0, {6}}, {1, {6, 13}}, {2, {6, 15}}, {3, {6, 13, 15}}};
    for (const Case& c : cases) {
        MakeSelector(c.flags);
        const ZDataSummaryDefinition& query = selector->OwnQuery();
        QList<qint32> entries;
        for (int i = 0; i < query.GetCount(); ++i) {
            entries << query.GetEntry(i)->GetType();
            EXPECT_EQ(query.GetEntry(i)->GetEntry(0)->GetType(), 11) << c.flags;
        }
        EXPECT_EQ(entries, c.entries) << c.flags;
    }
}

TEST_F(SelectorFixture, CaptionsFollowTheConventionTheLinesAndTheUnit)
{
    struct Case {
        const char* what;
        int convention;
        bool multiLine;
        QString unitName;
        qint32 genericType;
        bool userDefinedUnit;
        QString caption;
    };
    const Case cases[] = {
        {"generic type", 0, false, "N", 7, false, "Force (N)"},
        {"generic type, user-defined unit", 0, false, "N", 7, true, "stored (N)"},
        {"short", 1, false, "N", 7, false, "F (N)"},
        {"long", 2, false, "N", 7, false, "Force (N)"},
        {"long, two lines", 2, true, "N", 7, false, "Force\n(N)"},
        {"symbol, two lines keep one", 3, true, "N", 7, false, "f (N)"},
        {"measurement", 4, false, "N", 7, false, "Force measurement (N)"},
        {"stored text", 5, false, "N", 7, false, "stored (N)"},
        {"empty unit, not forced", 2, false, "", 7, false, "Force"},
    };
    for (const Case& c : cases) {
        force.unitName = c.unitName;
        force.genericType = c.genericType;
        force.displayUnit = c.userDefinedUnit ? 0x8001 : 0x0400;
        MakeSelector();
        selector->SetCaptionText(QStringLiteral("stored"));
        selector->SetOrientation(1, c.multiLine);
        BindInput(&force, force.displayUnit);
        selector->SetDataBundle(1, &bundle);
        selector->SetNamingConvention(c.convention);
        // The convention may not change: show the caption of the current one again.
        selector->SetShowMeasurementSymbol(false);
        EXPECT_EQ(selector->Text(), c.caption) << c.what;
    }
}

TEST_F(SelectorFixture, AnEmptyUnitIsJoinedOnlyWhenForced)
{
    force.unitName.clear();
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    EXPECT_EQ(selector->Text(), QStringLiteral("Force"));
    selector->SetShowUnits(true);
    EXPECT_EQ(selector->Text(), QStringLiteral("Force ()"));
    selector->SetNamingConvention(1);
    EXPECT_EQ(selector->Text(), QStringLiteral("F"));

    // A generic type 2 never shows an empty unit, forced or not.
    force.genericType = 2;
    selector->SetShowUnits(true);
    EXPECT_EQ(selector->Text(), QStringLiteral("F"));
}

TEST_F(SelectorFixture, TheShowUnitsFlagChangesOnlyAfterTheFirstCaption)
{
    struct Case {
        const char* what;
        qint32 baseUnit;
        QString unitName;
        bool showsUnits;
    };
    const Case cases[] = {{"unitless base", 0, "N", false},
                          {"no base unit", -1, "N", false},
                          {"unit without name", 0x0400, "", false},
                          {"newtons", 0x0400, "N", true}};
    for (const Case& c : cases) {
        force.baseUnit = c.baseUnit;
        force.unitName = c.unitName;
        MakeSelector();
        BindInput(&force);
        selector->SetDataBundle(1, &bundle);
        EXPECT_EQ(selector->Text(),
                  c.unitName.isEmpty() ? QStringLiteral("Force") : QStringLiteral("Force (N)"))
            << c.what;
        EXPECT_EQ(selector->ShowsUnits(), c.showsUnits) << c.what;
        selector->SetNamingConvention(1);
        EXPECT_EQ(selector->Text(), c.showsUnits ? QStringLiteral("F (N)") : QStringLiteral("F"))
            << c.what;
    }
}

TEST_F(SelectorFixture, TheNamingConventionAnnouncesOnlyAChange)
{
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    RecordRequests();
    selector->SetNamingConvention(2);
    EXPECT_TRUE(requests.isEmpty());
    selector->SetNamingConvention(3);
    EXPECT_EQ(requests, QStringList({"convention 3"}));
    EXPECT_EQ(selector->Text(), QStringLiteral("f (N)"));
}

TEST_F(SelectorFixture, RenamesAreWrittenBackAsTheConventionSays)
{
    struct Case {
        int convention;
        bool userDefinedUnit;
        QStringList renames;
        QString stored;
        QString caption;
    };
    const Case cases[] = {
        {0, false, {}, "kept", "Force (N)"},        {0, true, {}, "kept", "kept (N)"},
        {1, false, {"1 Pull"}, "kept", "Pull (N)"}, {2, false, {"2 Pull"}, "kept", "Pull (N)"},
        {3, false, {"3 Pull"}, "kept", "Pull (N)"}, {4, false, {}, "Pull", "Force measurement (N)"},
        {5, false, {}, "Pull", "Pull (N)"},
    };
    for (const Case& c : cases) {
        force.renames.clear();
        force.displayUnit = c.userDefinedUnit ? 0x8001 : 0x0400;
        MakeSelector();
        selector->SetCaptionText(QStringLiteral("kept"));
        BindInput(&force, force.displayUnit);
        selector->SetDataBundle(1, &bundle);
        selector->SetNamingConvention(c.convention);
        QString name = QStringLiteral("Pull");
        emit selector->DataMeasurementNameChanged(
            selector.get(), name, static_cast<ZData::NamingConventionID::Enum>(c.convention));
        EXPECT_EQ(force.renames, c.renames) << c.convention;
        EXPECT_EQ(selector->GetCaptionText(), c.stored) << c.convention;
        EXPECT_EQ(selector->Text(), c.caption) << c.convention;
        force.longText = QStringLiteral("Force");
        force.shortText = QStringLiteral("F");
        force.symbolName = QStringLiteral("f");
    }
    force.displayUnit = 0x0400;

    // A renamed source shows its new name at once; an empty name writes nothing and shows the
    // composed caption again.
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    QString renamed = QStringLiteral("Pull");
    emit selector->DataMeasurementNameChanged(selector.get(), renamed,
                                              ZData::NamingConventionID::LongName);
    EXPECT_EQ(selector->Text(), QStringLiteral("Pull (N)"));
    force.renames.clear();
    selector->SetText(QStringLiteral("edited away"));
    QString empty;
    emit selector->DataMeasurementNameChanged(selector.get(), empty,
                                              ZData::NamingConventionID::LongName);
    EXPECT_TRUE(force.renames.isEmpty());
    EXPECT_EQ(selector->Text(), QStringLiteral("Pull (N)"));

    // A unit text becomes the source's custom unit; an empty one also hides the unit.
    force.beforeUnitChange = [this] { bundle.inputs[1].unit = force.displayUnit; };
    QString unit = QStringLiteral("lbf");
    emit selector->DataMeasurementUnitNameChanged(selector.get(), unit);
    EXPECT_EQ(force.customUnitWrites, QStringList({"lbf"}));
    EXPECT_EQ(selector->Text(), QStringLiteral("Pull (lbf)"));
    QString noUnit;
    emit selector->DataMeasurementUnitNameChanged(selector.get(), noUnit);
    EXPECT_EQ(selector->Text(), QStringLiteral("Pull"));
}

TEST_F(SelectorFixture, InReplaceModeAReplacedSourceOnlyRaisesTheRequest)
{
    NamedMeasurement pull(QStringLiteral("Pull"));
    services.AddMeasurement(&pull);
    ZData::ZInputDataSourceReplacedEventArgs args;
    args.Input = 1;
    args.NewSource = &pull;
    args.OldSource = &force;
    args.Flag = true;

    for (const bool replaceMode : {true, false}) {
        MakeSelector();
        selector->SetReplaceMode(replaceMode);
        BindInput(&force);
        selector->SetDataBundle(1, &bundle);
        RecordRequests();
        requests.clear();
        BindInput(&pull);
        bundle.InputDataSourceReplaced.Raise(bundle, args);
        if (replaceMode) {
            EXPECT_EQ(requests, QStringList({"replace Pull for Force reversal"}));
            EXPECT_EQ(selector->Text(), QStringLiteral("Force (N)"));
        } else {
            EXPECT_TRUE(requests.isEmpty());
            EXPECT_EQ(selector->Text(), QStringLiteral("Pull (N)"));
        }
    }
}

TEST_F(SelectorFixture, InReplaceModeASourceReplacedInTheRepositoryIsOfferedInItsPlace)
{
    ZDataRepository::Initialize();
    NamedMeasurement pull(QStringLiteral("Pull"));
    NamedMeasurement text(QStringLiteral("Notes"));
    text.displayUnit = 0x8001;
    services.AddMeasurement(&pull);
    services.AddMeasurement(&text);
    services.summaryGroups = {{&force, &pull}};
    MakeSelector();
    selector->SetReplaceMode(true);
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    RecordRequests();
    Click(AtCaption(CaptionAdvance("Fo")));
    ASSERT_EQ(view.menus.size(), 1);

    ZData::ZDataSourceReplacedEventArgs args;
    args.oldId = force.euid;
    args.newId = pull.euid;
    ZDataRepository* repository = ZDataRepository::Instance();
    repository->SourceReplacedEvent.Raise(*repository, args);
    EXPECT_EQ(requests, QStringList({"replace added Pull for Force"}));
    // The open menu's checks move to the replacement.
    const QList<TestSupport::RecordedAction> actions =
        TestSupport::RecordActions(selector->MainMenu());
    ASSERT_EQ(actions.size(), 2);
    EXPECT_FALSE(actions[0].checked);
    EXPECT_TRUE(actions[1].checked);

    // A replacement in a unit the input cannot convert to is not offered.
    args.newId = text.euid;
    repository->SourceReplacedEvent.Raise(*repository, args);
    EXPECT_EQ(requests.size(), 1);
    selector.reset();
    ZDataRepository::Shutdown();
}

TEST_F(SelectorFixture, TheDataLayersEventsKeepTheCaptionCurrent)
{
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);

    force.SetLongName(QStringLiteral("Push"));
    EXPECT_EQ(selector->Text(), QStringLiteral("Push (N)"));
    // A name of another kind than the convention's leaves the caption.
    force.SetShortName(QStringLiteral("P"));
    EXPECT_EQ(selector->Text(), QStringLiteral("Push (N)"));

    // The input's unit goes: no brackets any more.
    ZData::ZInputUnitChangedEventArgs unit;
    unit.Input = 1;
    unit.NewUnit = 0;
    bundle.InputUnitChanged.Raise(bundle, unit);
    EXPECT_EQ(selector->Text(), QStringLiteral("Push"));

    // The input reads another source: its options are adopted.
    NamedMeasurement pull(QStringLiteral("Pull"));
    pull.convention = 1;
    pull.shortText = QStringLiteral("Pl");
    services.AddMeasurement(&pull);
    BindInput(&pull);
    ZData::ZInputDataSourceChangedEventArgs source;
    source.Input = 1;
    source.NewSource = &pull;
    source.OldSource = &force;
    bundle.InputDataSourceChanged.Raise(bundle, source);
    EXPECT_EQ(selector->GetNamingConvention(), 1);
    EXPECT_EQ(selector->Text(), QStringLiteral("Pl (N)"));
    // The old source is no longer followed, the new one is.
    force.SetLongName(QStringLiteral("Old"));
    EXPECT_EQ(selector->Text(), QStringLiteral("Pl (N)"));
    pull.SetShortName(QStringLiteral("Q"));
    EXPECT_EQ(selector->Text(), QStringLiteral("Q (N)"));

    // A deleted bundle unbinds the item.
    bundle.RaiseDeleted();
    EXPECT_FALSE(selector->HasInputSource());
}

// An axis caption whose name cannot be edited still drops the channel name when the source
// stops asking for it: what it shows is what a reopened document shows.
TEST_F(SelectorFixture, TheChannelNameFollowsTheSourceWhateverTheMeasurementPart)
{
    MakeSelector();
    selector->SetDataSetNameEditable(true);
    ASSERT_FALSE(selector->IsMeasurementNameEditable());
    force.qualifier = QStringLiteral("S");
    force.qualifierFlag = true;
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    ZData::ZInputDataSourceChangedEventArgs source;
    source.Input = 1;
    source.NewSource = &force;
    bundle.InputDataSourceChanged.Raise(bundle, source);
    ASSERT_TRUE(selector->Text().contains(QStringLiteral("(S)"))) << selector->Text().toStdString();

    force.qualifierFlag = false;
    force.Changed.Raise(&force);
    EXPECT_FALSE(selector->Text().contains(QStringLiteral("(S)"))) << selector->Text().toStdString();
    force.qualifierFlag = true;
    force.Changed.Raise(&force);
    EXPECT_TRUE(selector->Text().contains(QStringLiteral("(S)"))) << selector->Text().toStdString();
}

TEST_F(SelectorFixture, WarningsNameTheSourceFileAndLine)
{
    TestSupport::LogCapture log;
    MakeSelector();
    QString name = QStringLiteral("x");
    emit selector->DataMeasurementNameChanged(selector.get(), name,
                                              ZData::NamingConventionID::LongName);
    emit selector->DataMeasurementUnitNameChanged(selector.get(), name);
    BindInput(nullptr);
    selector->SetDataBundle(1, &bundle);
    emit selector->DataMeasurementUnitNameChanged(selector.get(), name);
    selector->SetDataSetNameEditable(true);
    emit selector->DataSetNameChanged(selector.get(), name);

    const QRegularExpression line(QStringLiteral("^ZDataSelectorGraphicsItem \\d+ - "));
    QStringList messages;
    for (const QString& text : log.Texts(QtWarningMsg)) {
        EXPECT_TRUE(line.match(text).hasMatch()) << qPrintable(text);
        messages << text.mid(text.indexOf(QStringLiteral(" - ")));
    }
    EXPECT_EQ(messages, QStringList({" - Data Channel not set.", " - Data Channel not set.",
                                     " - Failed to find data source from the data bundle.",
                                     " - Failed to find data set from data bundle."}));
    EXPECT_EQ(selector->Text(), QStringLiteral("!Choose!"));
}

} // namespace
} // namespace SelectorTest
