// The data source base: which events each setter raises, the accuracy settings, names and their
// notices to the repository, relationships that follow the related source's deletion, and the
// saved attributes.
#include "data/repository/data_source_face.h"
#include "tests/support/data/fake_repository.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using TestSupport::EventRecorder;
using TestSupport::FakeRepository;

namespace {

// Drives a data source through its setters and checks what it stores and which events it raises.
// TestSource supplies fixed answers for the virtual methods the base needs, plus one switch that
// closes unit and type changes. Recorders are connected to the source's events before the setters
// run, and their lists are compared with the expected changes. Where a notice goes to the
// repository, a FakeRepository is created first; the sources are never handed it, yet their
// notices arrive there. The last tests follow a related source through deletion and return, and
// pass the attributes through an XML element.
class TestSource : public ZDataSourceWithFace<ZData::IDataSource, ZDataSource> {
public:
    explicit TestSource(qint32 type = 1001) : ZDataSourceWithFace(QUuid::createUuid()), m_type(type)
    {
    }

    // Chosen per source because the type affects behaviour: the accuracy test passes 100 to get a
    // source that stays quiet.
    qint32 GetSourceType() const override { return m_type; }
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    // The three permission methods share one flag, so a test closes custom units, type changes and
    // unit changes together.
    bool CanUseCustomUnit() const override { return unitsChangeable; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return unitsChangeable; }
    bool CanChangeUnit() const override { return unitsChangeable; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    bool HasDataSets() const override { return false; }
    bool HasRuns() const override { return false; }

    // Public so that a test can first reach a state with changes allowed and then check that a
    // refused call leaves it untouched.
    bool unitsChangeable = true;

private:
    qint32 m_type;
};

using UnitRecorder = EventRecorder<ZData::IDataSource*, ZData::ZUnitChangedEventArgs&>;
using SourceErrorRecorder = EventRecorder<ZData::IDataSource*, ZData::ZErrorChangedEventArgs&>;
using NameRecorder = EventRecorder<ZData::IDataSource*, ZData::ZNameChangedEventArgs&>;

// Holds the parts of a unit event that the tests compare, so a whole sequence of events can be
// checked against one list.
struct UnitChange {
    qint32 oldUnit, newUnit, flag;
    bool operator==(const UnitChange& o) const
    {
        return oldUnit == o.oldUnit && newUnit == o.newUnit && flag == o.flag;
    }
};

std::vector<UnitChange> UnitChanges(const UnitRecorder& recorder)
{
    std::vector<UnitChange> out;
    for (const auto& r : recorder.Raises())
        out.push_back({r.args.oldUnit, r.args.newUnit, r.args.conversionFlag});
    return out;
}

// GoogleTest finds this by the argument's namespace, so it has to stay in the same namespace as
// UnitChange. Without it a failed comparison would print raw bytes.
void PrintTo(const UnitChange& c, std::ostream* os)
{
    *os << "{" << c.oldUnit << ", " << c.newUnit << ", " << c.flag << "}";
}

// Makes the element the root of the caller's document. QDom handles share their node, so what Save
// writes through the returned copy is seen by the document too.
QDomElement NewElement(QDomDocument& document)
{
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    return element;
}

} // namespace

// A custom unit takes over both the base and the display unit, so both events fire with the same
// old and new unit. Leaving it for a real unit moves both again, from 0x8000 to 256.
TEST(DataSource, CustomAndRealUnitsRaiseTheirUnitEvents)
{
    TestSource source;
    UnitRecorder base(source.BaseUnitChanged);
    UnitRecorder display(source.UnitChanged);

    // A new source starts at -1, which makes this a call with the current unit.
    source.SetUnit(-1);
    EXPECT_EQ(display.Count(), 0) << "the current unit changes nothing";

    source.SetCustomUnit(QStringLiteral("blobs"), 7);
    EXPECT_EQ(source.GetUnit(), ZDataSource::kCustomUnit);
    EXPECT_EQ(source.GetUnitName(), QStringLiteral("blobs"));
    EXPECT_EQ(UnitChanges(base), (std::vector<UnitChange>{{-1, 0x8000, 7}}));
    EXPECT_EQ(UnitChanges(display), (std::vector<UnitChange>{{-1, 0x8000, 7}}));
    QList<QPair<qint32, QString>> choices;
    // While the custom unit is in use it is the sole choice offered.
    source.GetUnitChoices(choices);
    EXPECT_EQ(choices, (QList<QPair<qint32, QString>>{{0x8000, QStringLiteral("blobs")}}));

    base.Clear();
    display.Clear();
    source.SetUnit(256);
    EXPECT_FALSE(source.HasCustomUnitText()) << "a real unit drops the custom text";
    EXPECT_EQ(source.GetBaseUnit(), 256);
    EXPECT_EQ(UnitChanges(base), (std::vector<UnitChange>{{0x8000, 256, 0}}));
    EXPECT_EQ(UnitChanges(display), (std::vector<UnitChange>{{0x8000, 256, 0}}));

    // A refused change is silent: the call reports nothing, and the unit stays at 256.
    source.unitsChangeable = false;
    source.SetCustomUnit(QStringLiteral("refused"), 0);
    EXPECT_EQ(source.GetUnit(), 256);
}

// The repository event follows the type or the unit, while the unit events follow the unit alone.
// The third argument decides whether the display unit goes along with the base unit, and the
// fourth reaches the unit events as the conversion flag.
TEST(DataSource, GenericTypeAndUnitAnnounceOnTheRepositoryEvenWhenOnlyTheTypeChanges)
{
    FakeRepository repository;
    EventRecorder<IRepositoryServices*, ZData::ZDataSourceGenericTypeUnitChangedArgs&> typeChanges(
        repository.DataSourceGenericTypeUnitChanged);
    TestSource source;
    UnitRecorder base(source.BaseUnitChanged);
    UnitRecorder display(source.UnitChanged);

    source.SetGenericTypeAndUnit(34, 1280, true, 7);
    EXPECT_EQ(UnitChanges(base), (std::vector<UnitChange>{{-1, 1280, 7}}));
    EXPECT_EQ(UnitChanges(display), (std::vector<UnitChange>{{-1, 1280, 7}}));
    ASSERT_EQ(typeChanges.Count(), 1);
    EXPECT_EQ(typeChanges.Last().args.source, &source);
    // The arguments carry the values from before the change, here those of a new source: type 0
    // and unit -1.
    EXPECT_EQ(typeChanges.Last().args.oldGenericType, 0);
    EXPECT_EQ(typeChanges.Last().args.oldBaseUnit, -1);

    source.SetGenericTypeAndUnit(35, 1280, true, 7);
    EXPECT_EQ(base.Count(), 1) << "same unit: no unit event";
    ASSERT_EQ(typeChanges.Count(), 2);
    EXPECT_EQ(typeChanges.Last().args.oldGenericType, 34);
    EXPECT_EQ(source.GetGenericType(), 35);

    // With false, base and display unit part: 1281 against 1280. The display recorder therefore
    // stays at its one event from the first call.
    source.SetGenericTypeAndUnit(36, 1281, false, 0);
    EXPECT_EQ(source.GetBaseUnit(), 1281);
    EXPECT_EQ(source.GetUnit(), 1280) << "the display unit stays unless asked";
    EXPECT_EQ(display.Count(), 1);

    source.unitsChangeable = false;
    source.SetGenericTypeAndUnit(40, 7936, true, 0);
    EXPECT_EQ(source.GetGenericType(), 36);
    // The third notice came from the change to type 36; the refused change to 40 added none.
    EXPECT_EQ(typeChanges.Count(), 3);
}

// The steps run in order on one source, so each depends on those before it: the second
// SetDefaultAccuracy is quiet because the first already stored 0.01. The recorder is cleared
// before every step, which makes the expected number the notices of that step alone.
TEST(DataSource, AccuracySettersNotifyOnlyRealChanges)
{
    TestSource source;
    SourceErrorRecorder errors(source.ErrorChanged);
    struct Step {
        const char* what;
        std::function<void()> change;
        int notices;
    };
    const std::vector<Step> steps = {
        {"default accuracy changed", [&] { source.SetDefaultAccuracy(0.01); }, 1},
        {"default accuracy equal", [&] { source.SetDefaultAccuracy(0.01); }, 0},
        {"type 0 minimum, not 0", [&] { source.SetMinAccuracy(0.5, 0); }, 1},
        {"type 0 minimum of 0", [&] { source.SetMinAccuracy(0.0, 0); }, 0},
        {"type 1 minimum new", [&] { source.SetMinAccuracy(0.2, 1); }, 1},
        {"type 1 minimum again", [&] { source.SetMinAccuracy(0.2, 1); }, 0},
        {"type 2 maximum new", [&] { source.SetMaxAccuracy(3.0, 2); }, 1},
        {"accuracy type", [&] { source.SetAccuracyType(2); }, 1},
        {"source token",
         [&] { source.SetMinAccuracySource(ZDataToken(QUuid::createUuid(), {}, 0, 4)); }, 1},
        {"same token", [&] { source.SetMinAccuracySource(source.GetMinAccuracySource()); }, 0},
        {"reset", [&] { source.ResetAccuracyAndRange(); }, 0},
    };
    for (const Step& step : steps) {
        errors.Clear();
        step.change();
        EXPECT_EQ(errors.Count(), step.notices) << step.what;
    }
    // The reset takes the default accuracy from 0.01 back to 1e-6, without a notice.
    EXPECT_EQ(source.GetMinAccuracy(0), 1e-6) << "type 0 reads the default accuracy";
    // No value was ever set for type 7, so the current minimum answers, which is the 0.2 set last.
    EXPECT_EQ(source.GetMinAccuracy(7), 0.2) << "the current minimum survives the reset";
    EXPECT_EQ(source.GetMaxAccuracy(0), 3.0);
    // The value stored for type 1 is cleared by the reset, although the same 0.2 lives on as the
    // current minimum.
    EXPECT_EQ(source.GetMinAccuracy(1), 0.0);
    EXPECT_EQ(source.GetAccuracyType(), 0);

    TestSource constant(100);
    SourceErrorRecorder constantErrors(constant.ErrorChanged);
    constant.SetDefaultAccuracy(0.5);
    constant.SetMinAccuracy(1.0, 1);
    EXPECT_EQ(constantErrors.Count(), 0) << "an experiment constant never announces accuracy";
}

// Each changed name raises one event, and setting the same long name twice raises one in all. The
// repository hears of the long and the symbol name but not of the short one, so it has two notices
// against three events.
TEST(DataSource, NamesAnnounceTheirKindAndTellTheRepository)
{
    FakeRepository repository;
    TestSource source;
    NameRecorder names(source.NameChanged);
    // Starts at -1 so that a handler that never ran cannot be taken for one that saw no notices.
    int noticesAtSymbolEvent = -1;
    // Looks at the repository's list from inside the event, since the order of event and notice
    // cannot be told once both are done. It sees 1, the long name's notice, so the symbol's comes
    // later.
    names.OnRaise([&](ZData::IDataSource*, ZData::ZNameChangedEventArgs& args) {
        if (args.nameKind == ZData::ZNameChangedEventArgs::SymbolName)
            noticesAtSymbolEvent = repository.nameNotices.size();
    });

    source.SetLongName(QStringLiteral("Temperature"));
    source.SetLongName(QStringLiteral("Temperature"));
    source.SetShortName(QStringLiteral("Temp"));
    source.SetSymbolName(QStringLiteral("T"));
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names.Raises()[0].args.nameKind, 2);
    EXPECT_EQ(names.Raises()[0].args.newName, QStringLiteral("Temperature"));
    EXPECT_EQ(names.Raises()[1].args.nameKind, 1);
    // The two spaces in the first notice enclose the old name, which was empty.
    EXPECT_EQ(repository.nameNotices,
              QStringList({QStringLiteral("long  -> Temperature"), QStringLiteral("symbol")}));
    EXPECT_EQ(noticesAtSymbolEvent, 1) << "the symbol notice follows the event";

    EXPECT_EQ(source.GetName(ZDataSource::kLongName, 0), QStringLiteral("Temperature"));
    EXPECT_EQ(source.GetName(ZDataSource::kLongName, ZDataSource::kWithSymbol),
              QStringLiteral("Temperature (T)"));
    // Asking for the symbol with the symbol appended does not double it to "T (T)".
    EXPECT_EQ(source.GetName(ZDataSource::kSymbolName, ZDataSource::kWithSymbol),
              QStringLiteral("T"));

    source.SetHidden(true);
    EXPECT_FALSE(source.IsVisible());
    EXPECT_EQ(source.RemoveUse(), 0);
    EXPECT_EQ(source.RemoveUse(), 0) << "the use count stays at 0";
}

// A relationship has three states: active, set aside after a deletion that can be undone, and gone
// after a final one. Passing true to GetRelatedSources includes those set aside.
TEST(DataSource, RelationshipsFollowTheRelatedSourcesDeletion)
{
    FakeRepository repository;
    TestSource source;
    TestSource related;
    // Registered under its id, because the relationship is added by id and the source needs the
    // object itself to subscribe to its events.
    repository.sources.insert(related.GetEUID(), &related);

    // The return value tells whether the relationship was already there, so false on the first
    // call means it was added, not that it failed.
    EXPECT_FALSE(source.AddRelationship(1, 1000, related.GetEUID()));
    EXPECT_TRUE(source.AddRelationship(1, 1000, related.GetEUID())) << "already there";
    EXPECT_EQ(source.GetRelatedSources(1, false), QList<QUuid>{related.GetEUID()});
    EXPECT_EQ(related.DataSourceDeleted.Count(), 1u) << "subscribed once";
    EXPECT_TRUE(source.HasRelationship(1, 1000));

    ZData::ZDataSourceDeletedEventArgs undoable;
    undoable.source = &related;
    undoable.undoable = true;
    related.RaiseDataSourceDeleted(undoable);
    EXPECT_TRUE(source.GetRelatedSources(1, false).isEmpty());
    EXPECT_EQ(source.GetRelatedSources(1, true), QList<QUuid>{related.GetEUID()});

    ZData::ZDataSourceUndeletedEventArgs undeleted;
    undeleted.source = &related;
    related.RaiseDataSourceUndeleted(undeleted);
    EXPECT_EQ(source.GetRelatedSources(1, false), QList<QUuid>{related.GetEUID()});
    // The source listens for the return only while the relationship is set aside, and drops that
    // subscription once it has fired.
    EXPECT_EQ(related.DataSourceUndeleted.Count(), 0u) << "follows the return only once";

    // The undoable flag is left at its default here, which counts as a final deletion. The word
    // final is reserved only in certain places in C++, so it can name a variable.
    ZData::ZDataSourceDeletedEventArgs final;
    final.source = &related;
    related.RaiseDataSourceDeleted(final);
    EXPECT_TRUE(source.GetRelatedSources(1, false).isEmpty());
    EXPECT_TRUE(source.GetRelatedSources(1, true).isEmpty());
}

// The copy starts with its own id and default values, so each match below must have come through
// the element.
TEST(DataSource, SavedAttributesLoadIntoAnotherSource)
{
    FakeRepository repository;
    TestSource original;
    original.SetLongName(QStringLiteral("Pressure"));
    original.SetShortName(QStringLiteral("P"));
    original.SetSymbolName(QStringLiteral("p"));
    original.SetGenericTypeAndUnit(12, 3840, true, 0);
    // Set after the real unit, since setting a real unit drops the custom text.
    original.SetCustomUnit(QStringLiteral("bar-ish"), 0);
    original.SetDefaultMinimumDisplayValue(-2.5);
    // One third has no finite decimal form, so it reads back equal only if enough digits are
    // written, 17 for a double.
    original.SetDefaultMaximumDisplayValue(1.0 / 3.0);
    original.SetAccuracyType(3);
    const ZDataToken minimumSource(QUuid::createUuid(), {}, 0, -1);
    original.SetMinAccuracySource(minimumSource);
    original.SetUsePreferredColor(true);
    original.SetPreferredColor(0xFF102030u);
    // This id belongs to no registered source; the relationship must still be kept, saved and
    // loaded.
    original.AddRelationship(2, 1007, QUuid::createUuid());
    ZNumberFormatter formatter;
    formatter.SetFixedDecimals(5);
    original.SetNumberFormatter(formatter);

    QDomDocument document;
    QDomElement element = NewElement(document);
    original.Save(element);
    // The attribute holds the id of the source that supplies the minimum, not an accuracy value.
    EXPECT_EQ(element.attribute(QStringLiteral("MinAccuracy")), minimumSource.EUID().toString());

    TestSource copy;
    copy.Load(element);
    EXPECT_EQ(copy.GetEUID(), original.GetEUID());
    EXPECT_EQ(copy.GetLongName(), QStringLiteral("Pressure"));
    EXPECT_EQ(copy.GetSymbolName(), QStringLiteral("p"));
    EXPECT_EQ(copy.GetGenericType(), 12);
    EXPECT_EQ(copy.GetUnit(), ZDataSource::kCustomUnit);
    EXPECT_EQ(copy.GetUnitName(), QStringLiteral("bar-ish"));
    EXPECT_EQ(copy.GetDefaultMaximumDisplayValue(), 1.0 / 3.0) << "doubles read back exactly";
    EXPECT_EQ(copy.GetMinAccuracySource().EUID(), minimumSource.EUID());
    EXPECT_TRUE(copy.GetUsePreferredColor());
    EXPECT_EQ(copy.GetPreferredColor(), 0xFF102030u);
    EXPECT_EQ(copy.GetRelatedSources(2, 1007), original.GetRelatedSources(2, 1007));
    EXPECT_EQ(copy.GetNumberFormatter().GetFixedDecimals(), 5);

    // An older document: a retired generic type, and no custom unit text.
    element.setAttribute(QStringLiteral("GenericType"), 71);
    element.removeAttribute(QStringLiteral("CustomUnitString"));
    copy.Load(element);
    EXPECT_EQ(copy.GetGenericType(), 34);
    EXPECT_FALSE(copy.HasCustomUnitText());
}
