// The saved form of data sets: attributes, symbol and segments round-trip; missing parts keep
// what the set had; damaged columns and the kept statistics; the transaction list with its older
// and damaged forms.
#include "data/repository/computed_storages.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_cache_base.h"

#include "foundation/data_symbol.h"
#include "foundation/text_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using namespace DataSetTest;

// Saves data sets to XML elements, loads them into other sets and compares what came back, and
// also loads handwritten XML that no ordinary save would produce. Saved and Parse supply the
// elements, both out of one document held by the fixture. Several tests run against real value
// files in the working folder, where it matters which set owns a file and when that set is
// destroyed. Messages are checked through a log capture that has to exist before the load it
// watches. The last tests do the same for the transaction list, which is saved apart from the set.
class DataSetPersistenceTest : public DataSetFixture {
protected:
    QDomElement Saved(const ZDataSet& set)
    {
        QDomElement element = m_document.createElement(QStringLiteral("DataSet"));
        m_document.appendChild(element);
        set.Save(element);
        return element;
    }

    QDomElement Parse(const QString& xml)
    {
        // EXPECT is used because the ASSERT macros need a function returning void. XML that does
        // not parse fails the test and yields a null root element. setContent replaces whatever
        // the document held before.
        EXPECT_TRUE(m_document.setContent(xml));
        return m_document.documentElement();
    }

    QDomDocument m_document;
};

TEST_F(DataSetPersistenceTest, ThreeSegmentsComeBackInOrderWithTheLastCurrent)
{
    const QUuid id = QUuid::createUuid();
    // The set is read-only with a negative group number, so that both have to survive the trip. It
    // starts with the points (0, 10) and (1, 11).
    ZDataSet set(id, -2, 6, true, 1, NumberStorage({0, 1}), NumberStorage({10, 11}), nullptr);
    set.AppendSegment(NumberStorage({12}), NumberStorage({2}));
    // The last segment pairs stored numbers with a computed column reading 3, 4, 5, so one set
    // holds two kinds of independent storage.
    set.AppendSegment(NumberStorage({13, 14, 15}), GridStorage(3, 1, 3));
    set.SetName(QStringLiteral("Spectrum"));
    set.SetZeroOffsetValue(0.125);
    ZDataSymbol symbol(4);
    symbol.SetColor(qRgb(10, 20, 30));
    set.SetDataSymbol(symbol);
    QUuid deleted;
    // Removes the point (0, 10), which leaves segments of 1, 1 and 3 points. It also gives the
    // DataHasBeenDeleted attribute something to record.
    ASSERT_EQ(set.DeleteRange(deleted, 0, 0, false), ZData::NoError);

    const QDomElement element = Saved(set);
    EXPECT_EQ(element.attribute(QStringLiteral("Name")), QStringLiteral("Spectrum"));
    EXPECT_EQ(element.attribute(QStringLiteral("DataSetID")), id.toString());
    // The group number is written as unsigned 32-bit: -2 becomes 4294967296 - 2 = 4294967294.
    // Loading has to turn that back into -2, which is checked below.
    EXPECT_EQ(element.attribute(QStringLiteral("DataGroupNumber")), QStringLiteral("4294967294"));
    EXPECT_EQ(element.attribute(QStringLiteral("DataGroup")), QStringLiteral("6"));
    EXPECT_EQ(element.attribute(QStringLiteral("DataSetIndVarType")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("DataSetReadOnly")), QStringLiteral("TRUE"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZeroOffsetValue")), QStringLiteral("0.125"));
    EXPECT_EQ(element.attribute(QStringLiteral("DataHasBeenDeleted")), QStringLiteral("TRUE"));
    EXPECT_EQ(element.elementsByTagName(QStringLiteral("DataSegmentElement")).size(), 3);
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("DataSymbol")).isNull());

    ZDataSet loaded(nullptr);
    loaded.Load(element);
    EXPECT_EQ(loaded.GetDataSetID(), id);
    EXPECT_EQ(loaded.GetDataGroupNumber(), -2);
    EXPECT_EQ(loaded.GetDataGroupKind(), 6);
    EXPECT_EQ(loaded.GetIndependentVariableType(), 1);
    EXPECT_EQ(loaded.GetName(), QStringLiteral("Spectrum"));
    EXPECT_EQ(loaded.GetZeroOffsetValue(), 0.125);
    EXPECT_TRUE(loaded.GetDataHasBeenDeleted());
    EXPECT_EQ(loaded.GetDataSymbol()->Shape(), 4);
    EXPECT_EQ(loaded.GetColor(), qRgb(10, 20, 30));
    ASSERT_EQ(loaded.GetSegmentCount(), 3);
    // Begin indexes are running sums of the segment lengths: 0, then 0 + 1 = 1, then 1 + 1 = 2.
    // The deleted point is not counted.
    EXPECT_EQ(Begins(loaded), (std::vector<qint32>{0, 1, 2}));
    // Both the current and the pending segment must be the last one, because new points are added
    // there.
    EXPECT_EQ(loaded.GetCurrentSegment(), loaded.GetSegment(2));
    EXPECT_EQ(loaded.GetPendingSegment(), loaded.GetSegment(2));
    EXPECT_EQ(Ys(loaded), (Numbers{11, 12, 13, 14, 15}));
    EXPECT_EQ(Xs(loaded), (Numbers{1, 2, 3, 4, 5}));
    // The computed column comes back as an interval storage and not as a list of stored numbers.
    EXPECT_EQ(loaded.GetSegment(2)->GetIndependentStorage()->GetStorageType(), kIntervalStorage);
}

// The outcome depends on what the loading set was before. The same element goes into a set that
// has typed columns and into a newly made one, and each keeps its own kinds.
TEST_F(DataSetPersistenceTest, WithoutSegmentElementsOneEmptySegmentOfTheSameKindsStays)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, GridStorage(0, 1, 3),
                 TextStorage({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                 nullptr);
    // The second segment is there to be dropped: after the load one empty segment is left, not
    // two.
    set.AppendSegment(TextStorage({QStringLiteral("d")}), GridStorage(3, 1, 1));
    const QDomElement element =
        Parse(QStringLiteral("<DataSet Name=\"n\" DataSetID=\"{00000000-0000-0000-0000-"
                             "000000000001}\" DataGroup=\"4095\"/>"));
    // The element holds no segments, so the four points go, while the column kinds stay as they
    // were: text for the dependent side, interval for the independent side.
    set.Load(element);
    ASSERT_EQ(set.GetSegmentCount(), 1);
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_EQ(set.GetSegment(0)->GetDependentStorage()->GetStorageType(), kTextStorage);
    EXPECT_EQ(set.GetSegment(0)->GetIndependentStorage()->GetStorageType(), kIntervalStorage);
    // Attributes that are absent keep what the set had.
    EXPECT_FALSE(set.IsReadOnly());
    EXPECT_EQ(set.GetName(), QStringLiteral("n"));

    ZDataSet fresh(nullptr);
    fresh.Load(element);
    ASSERT_EQ(fresh.GetSegmentCount(), 1);
    // A set made with just an owner starts with text in both columns and is read-only. The element
    // says nothing about either, so both stay.
    EXPECT_EQ(fresh.GetSegment(0)->GetDependentStorage()->GetStorageType(), kTextStorage);
    EXPECT_EQ(fresh.GetSegment(0)->GetIndependentStorage()->GetStorageType(), kTextStorage);
    EXPECT_TRUE(fresh.IsReadOnly());
    // Shows that the empty segment left by the load is usable: it takes a point, although the set
    // reports itself read-only.
    ASSERT_EQ(fresh.AppendValueText(ZDataValue(1.0), ZTextValue(QStringLiteral("x")), true),
              ZData::NoError);
    EXPECT_EQ(fresh.GetCount(), 1u);
}

// A segment whose two columns disagree is cut to the shorter one. Each direction is tried: an
// independent column that is too short and one that is too long.
TEST_F(DataSetPersistenceTest, ColumnsOfDifferentLengthsLoadAsThePointsBothHold)
{
    ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false, 1, NumberStorage({0, 1, 2}),
                 NumberStorage({10, 11, 12}), nullptr);
    set.AppendSegment(NumberStorage({13, 14, 15}), GridStorage(3, 1, 3));
    QDomElement element = Saved(set);
    const QDomNodeList segments = element.elementsByTagName(QStringLiteral("DataSegmentElement"));
    ASSERT_EQ(segments.size(), 2);
    // Finds the independent column of segment k inside the saved element, so the counts can be
    // altered before the load.
    const auto independentOf = [&](int k) {
        return segments.at(k).firstChildElement(QStringLiteral("IndependentStorageElement"));
    };
    // A stored column that claims fewer values, and a computed one that claims more.
    independentOf(0).setAttribute(QStringLiteral("DataCacheDataSize"), 1);
    independentOf(1).setAttribute(QStringLiteral("CacheDataCount"), 3000);

    TestSupport::LogCapture log;
    ZDataSet loaded(nullptr);
    loaded.Load(element);
    // The first segment keeps min(3, 1) = 1 point, (0, 10). The second keeps min(3, 3000) = 3
    // points, x 3 to 5 with y 13 to 15. That makes four points, and the second segment begins at
    // index 1.
    EXPECT_EQ(Xs(loaded), (Numbers{0, 3, 4, 5}));
    EXPECT_EQ(Ys(loaded), (Numbers{10, 13, 14, 15}));
    EXPECT_EQ(Begins(loaded), (std::vector<qint32>{0, 1}));
    // The saved set still lives, so the loaded one reads copies of its files; what matters here
    // is what the segments made of the counts.
    EXPECT_EQ(log.Texts().filter(QStringLiteral("ZDataSegment::Load")),
              (QStringList{QStringLiteral("ZDataSegment::Load: The dependent storage holds 3 "
                                          "values and the independent storage 1; both now hold 1"),
                           QStringLiteral("ZDataSegment::Load: The dependent storage holds 3 "
                                          "values and the independent storage 3000; both now "
                                          "hold 3")}));
    // Appending works only if both columns of the last segment really have equal lengths after the
    // cut. The new point then lands behind x = 5.
    ASSERT_EQ(loaded.AppendValue(ZDataValue(6.0), ZDataValue(16.0)), ZData::NoError);
    EXPECT_EQ(Xs(loaded).back(), 6.0);
}

// Point indexes are signed 32-bit, so a set may hold at most 2147483647 points. The cases lie
// beyond that limit, beyond it by the sum of two segments, and exactly on it.
TEST_F(DataSetPersistenceTest, SegmentsThatTakeTheSetPastSigned32BitIndexesAreRefused)
{
    RegisterComputedStorageTypes();
    // Index columns claim any count without a file behind it.
    const auto segment = [](const char* count) {
        // The marker %1 appears twice and a single arg call fills both, so the two columns always
        // claim the same count and no cut to the shorter one interferes.
        return QStringLiteral("<DataSegmentElement>"
                              "<DependentStorageElement StorageType=\"4\" CacheDataCount=\"%1\"/>"
                              "<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"%1\"/>"
                              "</DataSegmentElement>")
            .arg(QLatin1String(count));
    };
    // count and segmentCount are what the set should hold after the load. refusedFrom is the
    // 1-based number of the first refused segment, or null when all are accepted.
    struct Case {
        const char* name;
        QString segments;
        quint32 count;
        int segmentCount;
        const char* refusedFrom;
        // Each index column counts from 0.
        double last;
    };
    // In the second case 2000000000 + 200000000 = 2200000000 exceeds the limit, so loading stops
    // at segment 2. Segment 3 with its 5 points would fit by itself but is refused as well, since
    // refusal covers everything from that number on. In the third case 1 + 2147483646 is exactly
    // the limit and passes.
    const Case cases[] = {
        {"one segment past them", segment("2147483649"), 0, 1, "1", 0},
        {"the second segment past them",
         segment("2000000000") + segment("200000000") + segment("5"), 2000000000, 1, "2",
         1999999999},
        {"up to the largest signed index", segment("1") + segment("2147483646"), 2147483647, 2,
         nullptr, 2147483645},
    };
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        ZDataSet set(nullptr);
        set.Load(Parse(QStringLiteral("<DataSet DataGroup=\"4095\" DataSetIndVarType=\"1\">") +
                       c.segments + QStringLiteral("</DataSet>")));
        EXPECT_EQ(set.GetCount(), c.count) << c.name;
        // When the very first segment is refused, one empty segment remains, so the count of
        // segments is 1 and not 0.
        EXPECT_EQ(set.GetSegmentCount(), c.segmentCount) << c.name;
        const QString refusal =
            c.refusedFrom
                ? QStringLiteral("ZDataSet::Load: Refused the segments from number %1 on; "
                                 "a set holds at most 2147483647 points")
                      .arg(QLatin1String(c.refusedFrom))
                : QString();
        // Checks both directions: the message must appear when a refusal is expected and must be
        // absent when none is. The exact wording is compared only in the first situation.
        EXPECT_EQ(log.HasFragment(QStringLiteral("ZDataSet::Load: Refused")), !refusal.isEmpty())
            << c.name;
        if (!refusal.isEmpty()) {
            EXPECT_TRUE(log.Has(refusal)) << c.name;
        }
        // An empty set has nothing to read back, and c.count - 200 would wrap around in unsigned
        // arithmetic to 4294967096.
        if (c.count == 0)
            continue;
        // The last points read back in blocks, as a table reads them.
        QVector<ZDataValue> values;
        // Goes in as the number of values wanted and comes out as the number delivered, so it is
        // checked again after the call.
        quint32 n = 200;
        ASSERT_EQ(set.GetValues(c.count - 200, n, values), ZData::NoError) << c.name;
        ASSERT_EQ(n, 200u) << c.name;
        ASSERT_EQ(values.size(), 200) << c.name;
        // In the third case the last segment has 2147483646 values counted from 0, so its final
        // value is 2147483645, although the index in the set is 2147483646.
        EXPECT_EQ(values.last().number, c.last) << c.name;
    }
}

// Two storages on one value file would write over each other, so a file may be named once in a
// whole set. The repeat is tried within one segment and across two.
TEST_F(DataSetPersistenceTest, SegmentsNamingAValueFileAgainAreRefused)
{
    const auto segment = [](const char* dependent, const char* independent) {
        return QStringLiteral("<DataSegmentElement>"
                              "<DependentStorageElement StorageType=\"0\" FileName=\"%1\" "
                              "DataCacheDataSize=\"2\"/>"
                              "<IndependentStorageElement StorageType=\"0\" FileName=\"%2\" "
                              "DataCacheDataSize=\"2\"/></DataSegmentElement>")
            .arg(QLatin1String(dependent), QLatin1String(independent));
    };
    struct Case {
        const char* name;
        QString segments;
        quint32 count;
        const char* refusal;
    };
    // The first case writes the same path with a slash and with a backslash; both count as one
    // file, and the message shows the slash form. In the second case the repeat sits in the
    // independent column of segment 2, so segment 1 with its 2 points stays. The third case has no
    // repeat and keeps 2 + 2 = 4 points.
    const Case cases[] = {
        {"both columns of a segment", segment("data/a.tmp", "data\\a.tmp"), 0,
         "ZDataSet::Load: Refused the segments from number 1 on; the value file data/a.tmp is "
         "named twice"},
        {"a later segment",
         segment("data/a.tmp", "data/b.tmp") + segment("data/c.tmp", "data/a.tmp"), 2,
         "ZDataSet::Load: Refused the segments from number 2 on; the value file data/a.tmp is "
         "named twice"},
        {"every file once",
         segment("data/a.tmp", "data/b.tmp") + segment("data/c.tmp", "data/d.tmp"), 4, nullptr},
    };
    for (const Case& c : cases) {
        // The files are written anew for each case because the append further down changes the
        // set's files.
        for (const char* file : {"a", "b", "c", "d"}) {
            ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/%1.tmp").arg(QLatin1String(file)),
                                     ValueRecords({1, 2})));
        }
        TestSupport::LogCapture log;
        {
            // The set lives in a block of its own, so it is gone before the next case writes the
            // files again.
            ZDataSet set(nullptr);
            set.Load(
                Parse(QStringLiteral("<DataSet DataGroup=\"4095\" DataSetReadOnly=\"FALSE\">") +
                      c.segments + QStringLiteral("</DataSet>")));
            EXPECT_EQ(set.GetCount(), c.count) << c.name;
            EXPECT_EQ(log.HasFragment(QStringLiteral("named twice")), c.refusal != nullptr)
                << c.name;
            // The pointer is null for the case without a refusal, and there is then no text to
            // compare.
            if (c.refusal) {
                EXPECT_TRUE(log.Has(QLatin1String(c.refusal))) << c.name;
            }
            // The refused storages leave the file alone: the kept one still reads and grows.
            EXPECT_TRUE(Exists(QStringLiteral("data/a.tmp"))) << c.name;
            if (c.count > 0) {
                // Growing by one point shows that the storages left in the set still work with
                // their files. The first value must still read 1, as written to data/a.tmp, and
                // the committed count must rise by exactly one.
                EXPECT_EQ(set.AppendValue(ZDataValue(3.0), ZDataValue(3.0)), ZData::NoError)
                    << c.name;
                EXPECT_EQ(Ys(set).front(), Numbers{1}.front()) << c.name;
                EXPECT_EQ(set.GetCommittedCount(), c.count + 1) << c.name;
            }
        }
    }
}

QString TwoFileSegment(const QString& dependent, const QString& independent, int count)
{
    // %3 stands in both column elements, so both claim the same count. The first arg call fills
    // the two file names, and the second one the count.
    return QStringLiteral("<DataSegmentElement>"
                          "<DependentStorageElement StorageType=\"0\" FileName=\"%1\" "
                          "DataCacheDataSize=\"%3\"/>"
                          "<IndependentStorageElement StorageType=\"0\" FileName=\"%2\" "
                          "DataCacheDataSize=\"%3\"/></DataSegmentElement>")
        .arg(dependent, independent)
        .arg(count);
}

// Every value file a saved element names, with its saved count.
QList<QPair<QString, QString>> NamedFiles(const QDomElement& element)
{
    // The result is in a fixed order: segment by segment, with the dependent file before the
    // independent one. A column without a file name yields an empty string, which callers may have
    // to skip.
    QList<QPair<QString, QString>> files;
    const QDomNodeList segments = element.elementsByTagName(QStringLiteral("DataSegmentElement"));
    for (int i = 0; i < segments.size(); ++i) {
        for (const char* column : {"DependentStorageElement", "IndependentStorageElement"}) {
            const QDomElement storage = segments.at(i).firstChildElement(QLatin1String(column));
            files.append({storage.attribute(QStringLiteral("FileName")),
                          storage.attribute(QStringLiteral("DataCacheDataSize"))});
        }
    }
    return files;
}

// A file that cannot be opened for the moment must not cost the user data. The segment reads as
// empty meanwhile, but its files stay untouched and a save still names them with the old count.
TEST_F(DataSetPersistenceTest, ASegmentWhoseFileCannotBeMappedIsKeptForTheNextSave)
{
    // Each file holds the two records and then 12 * 998 zero bytes, while the XML claims a count
    // of 2. The long tail makes any trimming of a file to its count show up in the comparison
    // below.
    const QByteArray records = ValueRecords({1, 2}) + QByteArray(12 * 998, '\0');
    for (const char* file : {"a", "b", "c", "d"}) {
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/%1.tmp").arg(QLatin1String(file)),
                                 records));
    }
    const QString xml = QStringLiteral("<DataSet DataGroup=\"4095\" DataSetReadOnly=\"FALSE\">") +
                        TwoFileSegment(QStringLiteral("data/a.tmp"), QStringLiteral("data/b.tmp"), 2) +
                        TwoFileSegment(QStringLiteral("data/c.tmp"), QStringLiteral("data/d.tmp"), 2) +
                        QStringLiteral("</DataSet>");
    // Declared outside the block because the saved element is loaded again after the first set is
    // gone.
    QDomDocument resaved;
    QDomElement element;
    {
        StorageTest::ScopedFileCap cap(1 << 30);
        // Only data/c.tmp is refused, and only while cap lives, which ends with this block. Its
        // partner data/d.tmp could be opened, yet it belongs to the same segment.
        cap.RefuseOpensOf({QStringLiteral("/c.tmp")});
        TestSupport::LogCapture log;
        ZDataSet set(&m_owner);
        set.Load(Parse(xml));
        // The held segment reads as empty, beside the readable one.
        EXPECT_EQ(set.GetCount(), 2u);
        EXPECT_EQ(Ys(set), (Numbers{1, 2}));
        EXPECT_EQ(m_owner.deferredRequests, 1) << "the storage error is reported once";
        // Both files of the held segment are compared byte for byte, including d, which was never
        // refused.
        for (const char* file : {"c", "d"}) {
            EXPECT_EQ(m_temp.Read(QStringLiteral("work/data/%1.tmp").arg(QLatin1String(file))),
                      records)
                << file;
        }

        element = resaved.createElement(QStringLiteral("DataSet"));
        resaved.appendChild(element);
        set.Save(element);
        // The held segment is saved with its count of 2 and not with the 0 it currently reads as.
        // Writing 0 would make the next load see an empty segment.
        EXPECT_EQ(NamedFiles(element),
                  (QList<QPair<QString, QString>>{{"data/a.tmp", "2"},
                                                  {"data/b.tmp", "2"},
                                                  {"data/c.tmp", "2"},
                                                  {"data/d.tmp", "2"}}));
        // Still 1 after the save: saving a held segment does not ask for a second report.
        EXPECT_EQ(m_owner.deferredRequests, 1);
        // The document keeps the files.
        for (int k = 0; k < set.GetSegmentCount(); ++k) {
            // The set is destroyed at the end of this block, and storages that own their files
            // would take them along. Giving up ownership leaves all four files for the set that
            // opens them next. Each column here is file-based, held ones included, which the cast
            // relies on.
            for (IDataStorage* storage : {set.GetSegment(k)->GetDependentStorage(),
                                          set.GetSegment(k)->GetIndependentStorage()})
                dynamic_cast<ZStorageCacheBase*>(storage)->SetOwnsFile(false);
        }
    }

    // Once the file maps again, the next open has every point back.
    ZDataSet reopened(&m_owner);
    reopened.Load(element);
    // Both segments contribute their two points now, in document order. The files all hold 1 and
    // 2, hence the repeated pair.
    EXPECT_EQ(Ys(reopened), (Numbers{1, 2, 1, 2}));
    EXPECT_EQ(Xs(reopened), (Numbers{1, 2, 1, 2}));
}

// Only data/b.tmp is created, so the dependent file named in the XML does not exist. The segment
// has no complete points, and the load has to end in a usable empty set.
TEST_F(DataSetPersistenceTest, AMissingValueFileLoadsAnEmptySetThatSavesAgain)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/b.tmp"), ValueRecords({1, 2})));
    TestSupport::LogCapture log;
    ZDataSet set(&m_owner);
    set.Load(Parse(QStringLiteral("<DataSet DataGroup=\"4095\" DataSetReadOnly=\"FALSE\">") +
                   TwoFileSegment(QStringLiteral("data/a.tmp"), QStringLiteral("data/b.tmp"), 2) +
                   QStringLiteral("</DataSet>")));
    EXPECT_EQ(set.GetCount(), 0u);
    // Counts the messages instead of merely looking for one, so a second report of the same file
    // would be noticed.
    int reports = 0;
    for (const QString& text : log.Texts())
        reports += text.contains(QStringLiteral("The value file is missing or empty")) ? 1 : 0;
    EXPECT_EQ(reports, 1);

    // Every file a save names is there, before and after points are recorded into the set.
    const auto everyNamedFileIsThere = [&] {
        // Each call saves into a new document, so names from an earlier save cannot mix with the
        // current ones.
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataSet"));
        document.appendChild(element);
        set.Save(element);
        for (const auto& file : NamedFiles(element)) {
            // An empty name means the column has no file at the moment, so there is nothing to
            // look for.
            if (!file.first.isEmpty()) {
                EXPECT_TRUE(Exists(file.first)) << file.first.toStdString();
            }
        }
    };
    everyNamedFileIsThere();
    ASSERT_EQ(set.AppendValue(ZDataValue(3.0), ZDataValue(30.0)), ZData::NoError);
    // Only the new point is there. The values 1 and 2 of the surviving file do not come back as
    // half points.
    EXPECT_EQ(Ys(set), (Numbers{30}));
    // Checked a second time because recording a point can give the columns files that the first
    // save did not name.
    everyNamedFileIsThere();
}

// The set carries the Statistics element from load to save without changing it, nested children
// included.
TEST_F(DataSetPersistenceTest, TheStatisticsElementIsWrittenBackAsItWasRead)
{
    const QString statistics =
        QStringLiteral("<Statistics StatsMean=\"1.5\"><StatsRange First=\"0\" Last=\"9\"/>"
                       "</Statistics>");
    const QDomElement element = Parse(
        QStringLiteral("<DataSet Name=\"n\" DataGroup=\"4095\">%1</DataSet>").arg(statistics));
    ZDataSet set(nullptr);
    set.Load(element);

    // Saving goes into a separate document, so whatever is found there was written by Save and is
    // not the parsed original.
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("DataSet"));
    document.appendChild(saved);
    set.Save(saved);
    const QDomElement written = saved.firstChildElement(QStringLiteral("Statistics"));
    ASSERT_FALSE(written.isNull());
    // The counts of elements, attributes and children catch additions and duplicates, which
    // comparing the known values alone would let through.
    EXPECT_EQ(saved.elementsByTagName(QStringLiteral("Statistics")).size(), 1);
    EXPECT_EQ(written.attributes().size(), 1);
    EXPECT_EQ(written.attribute(QStringLiteral("StatsMean")), QStringLiteral("1.5"));
    ASSERT_EQ(written.childNodes().size(), 1);
    const QDomElement range = written.firstChildElement(QStringLiteral("StatsRange"));
    EXPECT_EQ(range.attributes().size(), 2);
    EXPECT_EQ(range.attribute(QStringLiteral("First")), QStringLiteral("0"));
    EXPECT_EQ(range.attribute(QStringLiteral("Last")), QStringLiteral("9"));
}

// The short form carries the group number and the symbol and nothing else; the columns of the
// loading set are not its concern.
TEST_F(DataSetPersistenceTest, GroupAndSymbolAlone)
{
    ZDataSet set(QUuid::createUuid(), 7, ZDataSet::kNoGroup, false, 1, NumberStorage(),
                 NumberStorage(), nullptr);
    ZDataSymbol symbol(5);
    symbol.SetColor(qRgb(1, 1, 1));
    set.SetDataSymbol(symbol);
    QDomElement element = m_document.createElement(QStringLiteral("TimeDataSet"));
    set.SaveGroupAndSymbol(element);
    // The one attribute is the group number. The symbol goes into a child element and so does not
    // count here.
    EXPECT_EQ(element.attributes().count(), 1);
    // Starts with group 0 and no symbol, so the 7, the shape and the colour checked below can only
    // come from the element.
    ZDataSet loaded(QUuid::createUuid(), 0, ZDataSet::kNoGroup, false, 1, NumberStorage(),
                    NumberStorage(), nullptr);
    loaded.LoadGroupAndSymbol(element);
    EXPECT_EQ(loaded.GetDataGroupNumber(), 7);
    EXPECT_EQ(loaded.GetDataSymbol()->Shape(), 5);
    EXPECT_EQ(loaded.GetColor(), qRgb(1, 1, 1));
}

// A set without a symbol writes an empty "DataSymbol"; reading it back leaves the set without
// one, in both saved forms, so that it saves the same way again.
TEST_F(DataSetPersistenceTest, ASetWithoutASymbolSavesTheSameWayAgain)
{
    // Without the value files' names: the saved set still lives, so the loaded one reads copies
    // of its files under names of its own.
    const auto text = [](const QDomElement& element) {
        // Works on a deep copy, because the element passed in is also the one that gets loaded and
        // must keep its file names.
        QDomElement unnamed = element.cloneNode(true).toElement();
        for (const char* side : {"DependentStorageElement", "IndependentStorageElement"}) {
            const QDomNodeList storages = unnamed.elementsByTagName(QLatin1String(side));
            for (int k = 0; k < storages.size(); ++k)
                storages.at(k).toElement().removeAttribute(QStringLiteral("FileName"));
        }
        QString written;
        QTextStream stream(&written);
        unnamed.save(stream, 0);
        return written;
    };
    // Runs the same round trip for the full form and for the short one; SCOPED_TRACE adds the flag
    // to a failure message so the two can be told apart.
    for (const bool groupAndSymbolOnly : {false, true}) {
        SCOPED_TRACE(groupAndSymbolOnly);
        const auto save = [&](const ZDataSet& set) {
            QDomElement element = m_document.createElement(QStringLiteral("DataSet"));
            if (groupAndSymbolOnly)
                set.SaveGroupAndSymbol(element);
            else
                set.Save(element);
            return element;
        };
        ZDataSet set(QUuid::createUuid(), 3, 1, false, 1, NumberStorage({0, 1}),
                     NumberStorage({2, 3}), nullptr);
        const QDomElement first = save(set);
        ASSERT_FALSE(first.firstChildElement(QStringLiteral("DataSymbol")).hasAttributes());

        // Given another id, another group number and empty columns, so equal text at the end means
        // the load replaced everything the chosen form writes.
        ZDataSet loaded(QUuid::createUuid(), 0, 1, false, 1, NumberStorage(), NumberStorage(),
                        nullptr);
        if (groupAndSymbolOnly)
            loaded.LoadGroupAndSymbol(first);
        else
            loaded.Load(first);
        EXPECT_EQ(text(save(loaded)), text(first));
    }
}

// One transaction of each kind is recorded, saved, and loaded into a different set, whose points
// play no part in the loading itself.
TEST_F(DataSetPersistenceTest, TransactionsRoundTrip)
{
    auto set = MakeSet({0, 1, 2, 3, 4}, {10, 11, 12, 13, 14});
    QUuid deletion, exclusion;
    // Deletes indexes 1 to 2, the points (1, 11) and (2, 12). The exclusion and the offset that
    // follow apply to the three points left.
    ASSERT_EQ(set->DeleteRange(deletion, 1, 2, true), ZData::NoError);
    ASSERT_EQ(set->ExcludeRange(exclusion, 0, 0), ZData::NoError);
    ASSERT_EQ(set->SetIndependentOffset(-0.5, false), ZData::NoError);
    QDomElement list = m_document.createElement(QStringLiteral("DataSetTransactions"));
    set->SaveTransactions(list);
    const QDomNodeList records = list.elementsByTagName(QStringLiteral("TransactionRecord"));
    ASSERT_EQ(records.size(), 3);
    // Records are saved in the order in which the changes were made, so the deletion comes first.
    EXPECT_EQ(records.at(0).toElement().attribute(QStringLiteral("TransactionRecordID")),
              deletion.toString());
    // The deletion has to carry the removed values with it, since the set no longer has them. They
    // are kept as a stored column.
    const QDomElement kept = records.at(0)
                                 .firstChildElement(QStringLiteral("DeletionTransaction"))
                                 .firstChildElement(QStringLiteral("DependentStorageElement"));
    EXPECT_EQ(kept.attribute(QStringLiteral("StorageType")), QStringLiteral("0"));
    EXPECT_TRUE(records.at(2)
                    .firstChildElement(QStringLiteral("OffsetTransaction"))
                    .hasAttribute(QStringLiteral("CurrentIndependentDataOffset")));

    // Has three points, the number the first set holds after its deletion.
    auto other = MakeSet({0, 1, 2}, {12, 13, 14});
    other->LoadTransactions(list);
    ASSERT_EQ(other->GetTransactionCount(), 3);
    ZDataSetTransactionHolder holder;
    // Moves the list out into the holder, where the test can look into each transaction;
    // ReapplyTransactions hands it back later.
    other->TakeTransactions(holder);
    // The type is asserted before the deletion part is dereferenced on the next line.
    ASSERT_EQ(holder.transactions[0]->type, ZDataSetTransaction::Deletion);
    const ZDeletionTransaction& d = *holder.transactions[0]->deletion;
    EXPECT_EQ(d.restoreIndex, 1u);
    EXPECT_EQ(d.restoreCount, 2u);
    ASSERT_EQ(d.dependentCopy.storageType, kDataStorage);
    ZDataValue v;
    // Index 1 of the kept copy is the second deleted value: the copy holds 11 and 12, so this
    // reads 12.
    d.dependentCopy.storage->GetValue(1, v);
    EXPECT_EQ(v.ToDouble(), 12.0);
    // The restored list can be undone as recorded: the offset first is not undoable.
    other->ReapplyTransactions(holder);
    EXPECT_EQ(other->RecoverDeletion(deletion), ZData::TransactionIDNotFound);
}

// Seven records go in and three come out. Those that lack their essential part or have an unknown
// type are dropped one by one, without giving up the rest of the list.
TEST_F(DataSetPersistenceTest, DamagedAndOlderTransactionRecords)
{
    const QDomElement list = Parse(QStringLiteral(
        "<DataSetTransactions>"
        // no type: a deletion, with the default count of one
        "<TransactionRecord TransactionRecordID=\"{00000000-0000-0000-0000-000000000001}\">"
        "<DeletionTransaction RestoreIndex=\"2\">"
        "<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"9\"/>"
        "<DependentStorageElement StorageType=\"7\"/></DeletionTransaction></TransactionRecord>"
        // a deletion without its dependent copy is dropped
        "<TransactionRecord TransactionRecordType=\"0\"><DeletionTransaction>"
        "<IndependentStorageElement StorageType=\"-1\"/></DeletionTransaction></TransactionRecord>"
        // three records, one with an unknown action
        "<TransactionRecord TransactionRecordType=\"1\"><ExclusionTransaction>"
        "<ExclusionRecoveryRecord RecoveryAction=\"1\" RecoveryBeginIndex=\"1\" "
        "RecoveryEndIndex=\"2\"/>"
        "<ExclusionRecoveryRecord RecoveryAction=\"3\" RecoveryBeginIndex=\"4\"/>"
        "<ExclusionRecoveryRecord RecoveryAction=\"2\" RecoveryBeginIndex=\"5\" "
        "RecoveryEndIndex=\"5\"/>"
        "</ExclusionTransaction></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"1\"/>"
        "<TransactionRecord TransactionRecordType=\"2\"><OffsetTransaction "
        "CurrentDependentDataOffset=\"0.25\"/></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"2\"><OffsetTransaction/></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"5\"/>"
        "</DataSetTransactions>"));
    auto set = MakeSet({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
    set->LoadTransactions(list);
    // What stays is the first deletion, the exclusion with its records, and the offset of 0.25.
    // Dropped are the deletion without a dependent copy, the empty exclusion, the empty offset and
    // the record of type 5.
    ASSERT_EQ(set->GetTransactionCount(), 3);
    ZDataSetTransactionHolder holder;
    set->TakeTransactions(holder);
    const ZDataSetTransaction& deletion = *holder.transactions[0];
    EXPECT_EQ(deletion.type, ZDataSetTransaction::Deletion);
    EXPECT_EQ(deletion.deletion->restoreIndex, 2u);
    // The record has no restore count, so the default of 1 applies.
    EXPECT_EQ(deletion.deletion->restoreCount, 1u);
    // A computed column needs no values of its own: its type and count of 9 are enough to describe
    // it.
    EXPECT_EQ(deletion.deletion->independentCopy.storageType, kIndexStorage);
    EXPECT_EQ(deletion.deletion->independentCopy.cacheDataCount, 9u);
    // Storage type 7 is not one that can be restored, so the copy is marked as keeping nothing.
    // The element itself is present, and that is why the deletion is not dropped.
    EXPECT_EQ(deletion.deletion->dependentCopy.storageType, ZStoredStorage::kNothingKept);
    const ZDataSetTransaction& exclusion = *holder.transactions[1];
    // The entry with action 3 is skipped, and the two around it keep their order. One bad entry
    // does not discard the whole exclusion.
    ASSERT_EQ(exclusion.exclusion->size(), 2);
    EXPECT_EQ(exclusion.exclusion->at(0), (ZExclusionRecoveryRecord{1, 1, 2}));
    EXPECT_EQ(exclusion.exclusion->at(1), (ZExclusionRecoveryRecord{2, 5, 5}));
    const ZDataSetTransaction& offset = *holder.transactions[2];
    // Only the dependent offset was in the element, so the transaction concerns the dependent
    // column.
    EXPECT_TRUE(offset.offset->dependent);
    EXPECT_EQ(offset.offset->offset, 0.25);

    // Replayed in order without the exclusion: the point at 2 goes, then the offset applies.
    holder.transactions.erase(holder.transactions.begin() + 1);
    ASSERT_TRUE(set->ReapplyTransactions(holder));
    EXPECT_EQ(set->GetDependentOffset(), 0.25);
    // Deleting index 2 from 0, 1, 2, 3, 4, 5 leaves 0, 1, 3, 4, 5, and the offset then adds 0.25
    // to each.
    EXPECT_EQ(Ys(*set), (Numbers{0.25, 1.25, 3.25, 4.25, 5.25}));
}

} // namespace
