// Numbered object ids: the name factory's numbering, its document form, and the namespace
// factory that names ids.
#include "foundation/namespace_factory.h"
#include "foundation/numbered_object_id.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <limits>

using Numbers = QList<std::int32_t>;

namespace {

const QString run = QStringLiteral("Run");

// The numbering and the installed namespace factory are static state that outlives a test. SetUp
// therefore empties the numbering, so that Create starts at 1 again, and TearDown shuts the
// factory down, because BaseNamespaceFactoryTexts expects to find none installed when it starts.
class NameFactory : public ::testing::Test {
protected:
    void SetUp() override { ZNumberedObjectID::ClearNumbering(); }
    void TearDown() override { Namespaces::ZNamespaceFactory::Shutdown(); }

    // Loads a "NameFactory" element written as XML text.
    static void Load(const QString& xml)
    {
        QDomDocument document;
        // ASSERT_TRUE returns from this helper, not from the test that called it: on malformed XML
        // the numbering is left as it was and the test goes on with it, marked as failed.
        ASSERT_TRUE(document.setContent(xml));
        ZNumberedObjectID::LoadNumbering(document.documentElement());
    }
};

} // namespace

TEST_F(NameFactory, IdsCompareByNumberAndNamespace)
{
    EXPECT_EQ(ZNumberedObjectID(), ZNumberedObjectID(QStringLiteral("None"), 0));
    EXPECT_EQ(ZNumberedObjectID(4).Name(), QStringLiteral("None"));
    EXPECT_EQ(ZNumberedObjectID::Null().Number(), 0);
    EXPECT_NE(ZNumberedObjectID(run, 1), ZNumberedObjectID(QStringLiteral("SourceRun"), 1));
    EXPECT_NE(ZNumberedObjectID(run, 1), ZNumberedObjectID(run, 2));
    EXPECT_FALSE(ZNumberedObjectID::HasNamespace(run)); // constructing registers nothing
}

TEST_F(NameFactory, CreateReleaseAndReuseAtTheTop)
{
    EXPECT_FALSE(ZNumberedObjectID::HasNamespace(run));
    // Looking a namespace up, or releasing, restoring or forgetting what it does not hold,
    // leaves it out of the numbering (and out of a saved document).
    EXPECT_EQ(ZNumberedObjectID::NextNumber(run), 1);
    EXPECT_EQ(ZNumberedObjectID::HighestNumber(run), 0);
    EXPECT_TRUE(ZNumberedObjectID::CreatedNumbers(run).isEmpty());
    EXPECT_TRUE(ZNumberedObjectID::ReleasedNumbers(run).isEmpty());
    EXPECT_FALSE(ZNumberedObjectID::IsReleasedNumber(run, 1));
    ZNumberedObjectID(run, 1).Restore();
    ZNumberedObjectID::ForgetNumber(run, 1);
    {
        TestSupport::LogCapture log; // the line of a release of a number never created
        ZNumberedObjectID(run, 1).Release(true);
    }
    EXPECT_FALSE(ZNumberedObjectID::HasNamespace(run));
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("NameFactory"));
        // A namespace entered by one of the calls above would be written as an empty element, as
        // SaveAndLoadTheNumbering shows for "Solution", so a saved element without children proves
        // that none was.
        ZNumberedObjectID::SaveNumbering(element);
        EXPECT_TRUE(element.firstChildElement().isNull());
    }

    for (std::int32_t expected : {1, 2, 3})
        EXPECT_EQ(ZNumberedObjectID::Create(run), ZNumberedObjectID(run, expected));
    EXPECT_EQ(ZNumberedObjectID::HighestNumber(run), 3);

    // A released number at the top comes back, and is no longer restorable.
    ZNumberedObjectID(run, 3).Release(true);
    // With 3 released the highest created number is 2, which makes 3 the next one again; handing
    // it out also removes it from the released numbers.
    EXPECT_TRUE(ZNumberedObjectID(run, 3).IsReleased());
    EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), 3);
    EXPECT_FALSE(ZNumberedObjectID::IsReleasedNumber(run, 3));

    // One below the top is not handed out again.
    ZNumberedObjectID(run, 2).Release(true);
    // Created holds 1 and 3 at this point. The next number is the highest plus one, 3 + 1 = 4, so
    // the gap at 2 stays open and 2 can still be restored.
    EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), 4);
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({1, 3, 4}));
    EXPECT_EQ(ZNumberedObjectID::ReleasedNumbers(run), Numbers({2}));
}

TEST_F(NameFactory, ReleaseAndRestore)
{
    for (int i = 0; i < 3; ++i)
        ZNumberedObjectID::Create(run);
    const ZNumberedObjectID two(run, 2);

    two.Release(true);
    two.Release(true); // already released: nothing
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({1, 3}));
    EXPECT_EQ(ZNumberedObjectID::ReleasedNumbers(run), Numbers({2}));

    two.Restore();
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({1, 2, 3}));
    EXPECT_FALSE(two.IsReleased());
    two.Restore(); // not released: nothing
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({1, 2, 3}));

    // Releasing for good also drops a restorable entry.
    ZNumberedObjectID(run, 3).Release(true);
    ZNumberedObjectID::Create(run); // 3 again
    ZNumberedObjectID(run, 1).Release(false);
    // Release(false) takes 1 out of the created numbers without making it restorable. The released
    // list is empty because Create had already taken 3 back out of it.
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({2, 3}));
    EXPECT_TRUE(ZNumberedObjectID::ReleasedNumbers(run).isEmpty());

    ZNumberedObjectID::ForgetNumber(run, 2);
    ZNumberedObjectID::ForgetNumber(run, 9);
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({3}));
}

TEST_F(NameFactory, ReleasingANumberNeverCreatedLogsAndChangesNothing)
{
    ZNumberedObjectID::Create(run);
    TestSupport::LogCapture log;
    ZNumberedObjectID(run, 7).Release(false);
    EXPECT_TRUE(log.Has(QStringLiteral(
        "In  NameFactory , line  250 : ZNumberedObjectID was not created by Create()")))
        << log.Texts().join('\n').toStdString();
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({1}));
    EXPECT_TRUE(ZNumberedObjectID::ReleasedNumbers(run).isEmpty());
}

TEST_F(NameFactory, SaveAndLoadTheNumbering)
{
    for (int i = 0; i < 3; ++i)
        ZNumberedObjectID::Create(run);
    ZNumberedObjectID::Create(QStringLiteral("ExperimentControlSettings"));
    ZNumberedObjectID(run, 2).Release(true);
    ZNumberedObjectID::Create(QStringLiteral("Solution"));
    ZNumberedObjectID(QStringLiteral("Solution"), 1).Release(true);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("NameFactory"));
    document.appendChild(element);
    ZNumberedObjectID::SaveNumbering(element);
    // An indent of -1 makes QDomDocument write no whitespace at all, so the document can be
    // compared as one string. The namespaces are expected in alphabetical order, although Run was
    // created first, and number 2 of Run is left out because it is released.
    EXPECT_EQ(document.toString(-1),
              QStringLiteral("<NameFactory>"
                             "<namespace name=\"ExperimentControlSettings\">"
                             "<nameID value=\"1\"/></namespace>"
                             "<namespace name=\"Run\"><nameID value=\"1\"/><nameID value=\"3\"/>"
                             "</namespace>"
                             "<namespace name=\"Solution\"/>"
                             "</NameFactory>"));

    ZNumberedObjectID::Create(QStringLiteral("Other"));
    ZNumberedObjectID::LoadNumbering(element);
    EXPECT_FALSE(ZNumberedObjectID::HasNamespace(QStringLiteral("Other")));
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({1, 3}));
    EXPECT_TRUE(ZNumberedObjectID::ReleasedNumbers(run).isEmpty()); // not saved
    EXPECT_TRUE(ZNumberedObjectID::HasNamespace(QStringLiteral("Solution")));
    EXPECT_TRUE(ZNumberedObjectID::CreatedNumbers(QStringLiteral("Solution")).isEmpty());
}

TEST_F(NameFactory, NumbersLoadedOutOfOrderAreNeverHandedOutTwice)
{
    Load(QStringLiteral("<NameFactory><namespace name=\"Run\">"
                        "<nameID value=\"5\"/><nameID value=\"2\"/>"
                        "</namespace></NameFactory>"));
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({5, 2})); // document order kept
    // The next number follows the highest one, 5 + 1 = 6, and not the last one in the list, which
    // would give 3, 4 and then 5 a second time.
    EXPECT_EQ(ZNumberedObjectID::NextNumber(run), 6);
    EXPECT_EQ(ZNumberedObjectID::HighestNumber(run), 5);
    for (std::int32_t expected : {6, 7})
        EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), expected);

    // A damaged document: malformed numbers read as 0, and a number at the top of the range
    // does not overflow the next one.
    Load(QStringLiteral("<NameFactory><namespace name=\"Run\">"
                        "<nameID value=\"x\"/><nameID value=\"2147483647\"/><nameID value=\"1\"/>"
                        "</namespace></NameFactory>"));
    EXPECT_EQ(ZNumberedObjectID::CreatedNumbers(run), Numbers({0, 2147483647, 1}));
    // 2147483647 is the largest signed 32-bit number, so there is no next one above it. The
    // smallest positive number not in use is taken instead: 1 is in the list, so 2 comes next.
    EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), 2);
}

TEST_F(NameFactory, AfterTheTopNumberTheSmallestFreeOneIsHandedOut)
{
    // Unordered, repeated, negative and gapped numbers beside the top of the range.
    Load(QStringLiteral("<NameFactory><namespace name=\"Run\">"
                        "<nameID value=\"5\"/><nameID value=\"3\"/><nameID value=\"2147483647\"/>"
                        "<nameID value=\"3\"/><nameID value=\"4294967292\"/><nameID value=\"1\"/>"
                        "<nameID value=\"2\"/><nameID value=\"9\"/></namespace></NameFactory>"));
    // 4294967292 does not fit a signed 32-bit number and wraps to 4294967292 - 4294967296 = -4.
    // The assertion makes sure the search below really meets a negative number.
    ASSERT_TRUE(ZNumberedObjectID::CreatedNumbers(run).contains(-4));
    // The positive numbers in use are 1, 2, 3, 5 and 9 besides the top one, so the free ones in
    // order are 4, 6, 7, 8 and 10. Neither the repeated 3 nor -4 may shift that search.
    for (std::int32_t expected : {4, 6, 7, 8, 10})
        EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), expected);

    // A large document, with the top number among the others.
    QString xml = QStringLiteral("<NameFactory><namespace name=\"Run\">");
    // Writes 20000 down to 1 with the top number in the place of 777, which leaves 777 as the one
    // gap below 20001.
    for (std::int32_t number = 20000; number >= 1; --number)
        xml += QStringLiteral("<nameID value=\"%1\"/>").arg(number == 777 ? 2147483647 : number);
    Load(xml + QStringLiteral("</namespace></NameFactory>"));
    EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), 777);
    EXPECT_EQ(ZNumberedObjectID::Create(run).Number(), 20001);
}

namespace {

// A factory with a single template, for the namespace "Run". It reports its own destruction
// through a flag, which lets a test see when the installed factory is deleted.
class RunNames : public Namespaces::ZNamespaceFactory {
public:
    // The flag belongs to the caller and must outlive the factory, which writes to it in its
    // destructor; null means that nobody is told.
    explicit RunNames(bool* destroyed = nullptr) : m_destroyed(destroyed)
    {
        SetNameTemplate(QStringLiteral("Run"), QStringLiteral("Run #%1"));
    }
    ~RunNames() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

private:
    bool* m_destroyed;
};

} // namespace

TEST_F(NameFactory, BaseNamespaceFactoryTexts)
{
    EXPECT_FALSE(Namespaces::ZNamespaceFactory::IsInstalled());
    // The first call to Instance installs a base factory when there is none, which is why
    // IsInstalled turns from false to true around it; the next call returns the same object.
    const Namespaces::ZNamespaceFactory& factory = Namespaces::ZNamespaceFactory::Instance();
    EXPECT_TRUE(Namespaces::ZNamespaceFactory::IsInstalled());
    EXPECT_EQ(&factory, &Namespaces::ZNamespaceFactory::Instance());
    EXPECT_EQ(factory.NullName(run), QStringLiteral("Bad namespace type"));
    EXPECT_EQ(factory.NullName(QStringLiteral("Anything")), QStringLiteral("Bad namespace type"));
    EXPECT_EQ(factory.UnnamedName(run), QStringLiteral("*"));
    EXPECT_EQ(factory.WildcardName(run), QStringLiteral("*"));
    EXPECT_EQ(factory.Name(ZNumberedObjectID(run, 3)), QString()); // no template
}

TEST_F(NameFactory, InstalledFactoryNamesIdsThroughItsTemplates)
{
    bool firstDestroyed = false;
    Namespaces::ZNamespaceFactory::Install(std::make_unique<RunNames>(&firstDestroyed));
    Namespaces::ZNamespaceFactory::Install(std::make_unique<RunNames>());
    EXPECT_TRUE(firstDestroyed); // replacing a factory deletes the old one

    const Namespaces::ZNamespaceFactory& factory = Namespaces::ZNamespaceFactory::Instance();
    EXPECT_EQ(factory.Name(ZNumberedObjectID(run, 3)), QStringLiteral("Run #3"));
    EXPECT_EQ(factory.Name(ZNumberedObjectID(QStringLiteral("SourceRun"), 3)), QString());
    // CreateName takes a fresh number from the numbering. It starts at 1 although Run 3 was named
    // above, as naming an id does not create it.
    EXPECT_EQ(Namespaces::ZNamespaceFactory::CreateName(run), QStringLiteral("Run #1"));
    EXPECT_EQ(Namespaces::ZNamespaceFactory::CreateName(run), QStringLiteral("Run #2"));

    Namespaces::ZNamespaceFactory::Instance().Reset();
    EXPECT_FALSE(ZNumberedObjectID::HasNamespace(run));
    EXPECT_EQ(Namespaces::ZNamespaceFactory::CreateName(run), QStringLiteral("Run #1"));

    // The CreateName call above has entered Run again, so the last check shows that Shutdown
    // clears the numbering as well as removing the factory.
    Namespaces::ZNamespaceFactory::Shutdown();
    EXPECT_FALSE(Namespaces::ZNamespaceFactory::IsInstalled());
    EXPECT_FALSE(ZNumberedObjectID::HasNamespace(run));
}
