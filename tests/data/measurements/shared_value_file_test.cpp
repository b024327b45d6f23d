// Damaged documents whose data sets name one value file twice (two sets without an identifier,
// two of one identifier, one source listed twice): whatever the load leaves out, the set it
// keeps reads its values, and the next save and load keep them, for every kind of column.
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_segment.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_cache_base.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/data/saved_experiment.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Three values, to match the default count of 3 in SetXml. Each is exact in binary, so whole
// vectors can be compared with plain equality.
const std::vector<double> kValues = {1.5, 2.5, 4.0};
// Every SourceXml element carries this identifier, so two of them in one document are one source
// listed twice, and SetNamed has a single place to look.
const QString kSourceId = QStringLiteral("{5d0b2f0e-1c1e-4a55-9a0e-0c4d3e2f1a11}");
const QString kSetId = QStringLiteral("{7d0b2f0e-1c1e-4a55-9a0e-0c4d3e2f1a12}");
const QString kOtherSetId = QStringLiteral("{7d0b2f0e-1c1e-4a55-9a0e-0c4d3e2f1a13}");

// A data set whose values are the first `count` records of "data/1.tmp", numbers (storage type
// 0) or texts (7); id empty for none.
QString SetXml(const QString& tag, const QString& name, const QString& id, int group,
               const QString& extra = QString(), int storageType = 0, int count = 3,
               int number = 1)
{
    // Without an id the whole attribute is left out, which is not the same document as one with an
    // empty DataSetID.
    const QString idAttribute =
        id.isEmpty() ? QString() : QStringLiteral(" DataSetID=\"%1\"").arg(id);
    // The first arg call fills %1 to %3 in one pass. Each later call fills the lowest marker still
    // left, so the calls must follow the marker numbers and not their order in the text: group %4,
    // extra %5, storage type %6, count both %7, number %8. The extra text lands right behind a
    // closing quote and has to bring its own leading space.
    return QStringLiteral("<%1 Name=\"%2\"%3 DataGroup=\"%4\" DataGroupNumber=\"%8\" "
                          "DataSetIndVarType=\"2\"%5><DataSymbol/><DataSegmentElement>"
                          "<DependentStorageElement StorageType=\"%6\" FileName=\"data/1.tmp\" "
                          "DataCacheDataSize=\"%7\" CacheEpsilon=\"1e-09\"/>"
                          "<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"%7\"/>"
                          "</DataSegmentElement></%1>")
        .arg(tag, name, idAttribute)
        .arg(group)
        .arg(extra)
        .arg(storageType)
        .arg(count)
        .arg(number);
}

// Texts as a typed-in column's value file holds them: header, byte length, UTF-16LE text.
QByteArray TextRecords(const QStringList& texts)
{
    QByteArray bytes;
    for (const QString& text : texts) {
        // The number 2 fills bytes 0 to 3 and the text's length bytes 4 to 7. The length counts
        // bytes, two for each UTF-16 unit: "0.9" gives a length of 6 and a record of 14 bytes.
        QByteArray record(8, '\0');
        qToLittleEndian(quint32(2), record.data());
        qToLittleEndian(qint32(text.size() * 2), record.data() + 4);
        // Each unit is converted by itself, so the byte order in the file does not depend on the
        // machine that runs the test.
        for (const QChar c : text) {
            char unit[2];
            qToLittleEndian(c.unicode(), unit);
            record.append(unit, 2);
        }
        bytes += record;
    }
    return bytes;
}

QString SourceXml(int type, const QString& attributes, const QString& sets)
{
    // Identifier, attributes and sets go in by one call, so a percent marker inside the sets' XML
    // would stay as it is instead of being filled in.
    return QStringLiteral("<DataSource DataMeasSourceType=\"%1\" EUID=\"%2\" LongName=\"c\" %3>"
                          "%4</DataSource>")
        .arg(type)
        .arg(kSourceId, attributes, sets);
}

// Two sets naming the file: the first is left out, the second kept.
QString TwoSets(const QString& tag, int group, const QString& firstId, const QString& secondId,
                const QString& extra = QString())
{
    // Both sets take SetXml's defaults of three number records and group number 1, so they lay
    // claim to exactly the same records of the file.
    return SetXml(tag, QStringLiteral("dropped"), firstId, group, extra) +
           SetXml(tag, QStringLiteral("kept"), secondId, group, extra);
}

// Loads hand-written documents into the fixture's repository and looks sets up by name. Sets are
// searched for again on every call, because the tests clear and reload the repository between two
// looks and a pointer kept from before would be stale.
class SharedValueFileTest : public RunTest::RunFixture {
protected:
    SharedValueFileTest() { RegisterMeasurementClasses(); }

    // The same file that SetXml names relative to the work folder and that the tests write as
    // "work/data/1.tmp".
    QString DataFile() const { return m_work + QStringLiteral("/data/1.tmp"); }

    // A failed ASSERT returns from this helper only, not from the test. The tests therefore assert
    // that their sets exist right after calling it.
    void LoadRepository(const QString& sources)
    {
        // The sources get a common root because XML allows one root element, and some cases list
        // two sources.
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<DataRepository>%1</DataRepository>")
                                            .arg(sources)));
        repository->Load(document.documentElement());
    }

    ZDataSet* Kept() const { return SetNamed(QStringLiteral("kept")); }

    // The value files the kept set reads.
    QStringList KeptFiles() const
    {
        // Segments whose storage is no file cache, or whose cache names no file, add nothing, and
        // a missing set gives an empty list. A caller that loops over the result must first check
        // that it is not empty, or it would check nothing.
        QStringList files;
        const ZDataSet* kept = Kept();
        for (int k = 0; kept && k < kept->GetSegmentCount(); ++k) {
            const auto* cache =
                dynamic_cast<const ZStorageCacheBase*>(kept->GetSegment(k)->GetDependentStorage());
            if (cache && !cache->GetFileName().isEmpty())
                files << cache->GetFileName();
        }
        return files;
    }

    ZDataSet* SetNamed(const QString& name) const
    {
        // The cast gives null both for a source that was not found and for one that is no
        // measurement, so either ends in a null set.
        auto* measurement =
            dynamic_cast<ZDataMeasurement*>(repository->FindDataSource(QUuid(kSourceId)));
        return measurement ? measurement->FindDataSetByName(name) : nullptr;
    }

    static std::vector<double> Values(const ZDataSet* set)
    {
        std::vector<double> values;
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZDataValue value;
            set->GetValue(i, value);
            values.push_back(value.ToDouble());
        }
        return values;
    }
};

// Each case goes through two rounds: open the damaged document and check the kept set, then save,
// clear, load the saved form and check again. The second round is needed because a set can read
// well after the open and still lose its values in the save.
TEST_F(SharedValueFileTest, TheSetThatIsKeptReadsTheFileAndTheNextSaveKeepsIt)
{
    const QString set = QStringLiteral("DataSet");
    const QString calculated = QStringLiteral("CalcDataType=\"2\" DataSetReadOnly=\"TRUE\"");
    const QString typed = QStringLiteral("DataGroup=\"2\" UserDataType2=\"1\"");
    struct Case {
        const char* what;
        QString sources;
        // Set where both sets survive the load, having identifiers of their own. The test then
        // deletes the other one itself.
        bool dropOtherAfterLoad;
    };
    // An empty {} as identifier leaves DataSetID out. The set kept is not tied to one position: in
    // the typed column listed twice it stands in the first listing, in the sensor measurement in
    // the second. The calculated cases put a space before their attributes, as SetXml needs.
    const Case cases[] = {
        {"typed column, sets without an identifier",
         SourceXml(1001, typed, TwoSets(set, 2, {}, {})), false},
        {"typed column, sets of one identifier",
         SourceXml(1001, typed, TwoSets(set, 2, kSetId, kSetId)), false},
        {"typed column listed twice under one identifier",
         SourceXml(1001, typed, SetXml(set, QStringLiteral("kept"), kSetId, 2)) +
             SourceXml(1001, typed, SetXml(set, QStringLiteral("dropped"), kOtherSetId, 2)),
         false},
        {"typed column, sets of two identifiers, one deleted for good after the open",
         SourceXml(1001, typed, TwoSets(set, 2, kOtherSetId, kSetId)), true},
        {"clock/timer column, sets of one identifier",
         SourceXml(1003, QStringLiteral("DataGroup=\"2\""), TwoSets(set, 2, kSetId, kSetId)),
         false},
        {"calculated column, sets of one identifier",
         SourceXml(1007, QStringLiteral("DataGroup=\"10\" MeasurementIndVarType=\"2\""),
                   TwoSets(set, 8, kSetId, kSetId, QLatin1Char(' ') + calculated)),
         false},
        {"calculated column, a set without an identifier before one with",
         SourceXml(1007, QStringLiteral("DataGroup=\"10\" MeasurementIndVarType=\"2\""),
                   TwoSets(set, 8, {}, kSetId, QLatin1Char(' ') + calculated)),
         false},
        {"configurable measurement, sets of one identifier",
         SourceXml(1011, QStringLiteral("DataGroup=\"4094\""), TwoSets(set, 4094, kSetId, kSetId)),
         false},
        {"snapshot measurement, sets of one identifier",
         SourceXml(1010,
                   QStringLiteral("DataGroup=\"11\" MeasurementSnapshotType=\"2\" "
                                  "UserBuffStorageType=\"1\" MeasurementIndVarType=\"2\""),
                   TwoSets(set, 8, kSetId, kSetId)),
         false},
        {"video-analysis measurement, sets of one identifier",
         SourceXml(1009,
                   QStringLiteral("DataGroup=\"1\" UserBuffStorageType=\"1\" "
                                  "MeasurementIndVarType=\"2\""),
                   TwoSets(set, 4094, kSetId, kSetId)),
         false},
        {"sensor measurement kept without its device, listed twice",
         SourceXml(1000, QStringLiteral("DataGroup=\"1\""),
                   SetXml(set, QStringLiteral("dropped"), kOtherSetId, 4094)) +
             SourceXml(1000, QStringLiteral("DataGroup=\"1\""),
                       SetXml(set, QStringLiteral("kept"), kSetId, 4094)),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        repository->Clear();
        // Written anew for each case, since the case before has saved, and may have deleted, what
        // lay in the folder.
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/1.tmp"),
                                 StorageTest::ValueRecords(kValues)));
        LoadRepository(c.sources);
        ASSERT_NE(Kept(), nullptr);
        EXPECT_EQ(Values(Kept()), kValues);
        // Matching values alone do not prove that the file is still there, as they could come from
        // memory.
        EXPECT_TRUE(QFileInfo(DataFile()).isFile()) << "the open deleted the value file";
        if (c.dropOtherAfterLoad) {
            auto* measurement =
                dynamic_cast<ZDataMeasurement*>(repository->FindDataSource(QUuid(kSourceId)));
            ASSERT_NE(measurement, nullptr);
            measurement->DeleteDataSet(QUuid(kOtherSetId), false);
            // The deletion must have taken effect, or the file check below would pass without
            // having tested anything.
            ASSERT_EQ(measurement->GetDataSet(QUuid(kOtherSetId)), nullptr);
            // The set is asked for its files instead of taking "data/1.tmp" for granted, as a load
            // may give sets that share a file separate ones.
            const QStringList files = KeptFiles();
            ASSERT_FALSE(files.isEmpty());
            for (const QString& file : files)
                EXPECT_TRUE(QFileInfo(m_work + QLatin1Char('/') + file).isFile())
                    << "the other set took the kept set's file along";
        }

        // The order matters: the save is taken while the repository is still filled, and the files
        // are put back after the clearing and before the load that reads them.
        const TestSupport::SavedExperiment saved =
            TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
        repository->Clear();
        saved.RestoreFiles();
        repository->Load(saved.Element());
        ASSERT_NE(Kept(), nullptr);
        EXPECT_EQ(Values(Kept()), kValues) << "the save after the open lost the values";
    }
    repository->Clear();
}

// Every "FileName" the saved repository names, in document order.
QStringList NamedFiles(const QDomElement& element)
{
    // The list has one entry for each dependent storage, an empty one where the attribute is
    // missing, so its size counts storages. Independent storages have another tag and are not
    // included.
    QStringList names;
    const QDomNodeList storages = element.elementsByTagName(QStringLiteral("DependentStorageElement"));
    for (int k = 0; k < storages.size(); ++k)
        names << storages.at(k).toElement().attribute(QStringLiteral("FileName"));
    return names;
}

// A hand-edited or merged document whose two data sets of different identifiers name one value
// file, each with a count of its own (the first set reads four records, the second the first two
// of them). The user edits one set, saves and opens the document again: the other set's values
// are never touched, neither while the experiment is open nor after the reopening; each set then
// has a file of its own, and the next save names the same files again.
TEST_F(SharedValueFileTest, AnEditOfOneSetNeverReachesTheOtherSetOfItsValueFile)
{
    // The edits below enter numbers as text with a decimal point, so the number format must read a
    // point.
    StorageTest::UseEnglishNumbers();
    // Short decimals, so that the texts made of them by QString::number read back as the very same
    // doubles.
    const std::vector<double> base = {0.9, 0.4, 0.6, 0.8};
    const QString typed = QStringLiteral("DataGroup=\"2\" UserDataType2=\"1\"");
    const QString calculated = QStringLiteral(" CalcDataType=\"2\" DataSetReadOnly=\"TRUE\"");
    struct Kind {
        const char* what;
        int sourceType;
        QString sourceAttributes;
        int group;
        QString setAttributes;
        int storageType;
    };
    const Kind kinds[] = {
        {"typed column of texts", 1001, typed, 2, {}, 7},
        {"typed column of numbers", 1001, typed, 2, {}, 0},
        {"clock/timer column", 1003, QStringLiteral("DataGroup=\"2\""), 2, {}, 0},
        {"calculated column's stored sets", 1007,
         QStringLiteral("DataGroup=\"10\" MeasurementIndVarType=\"2\""), 8, calculated, 0},
    };
    // Thirteen digits make a text of 15 characters against the 3 of "0.9". In a text column the
    // record grows from 14 to 38 bytes and no longer fits the place of the old one, where a number
    // record could simply be overwritten.
    const double typedOver = 0.1234567890123;
    // Holds one edit twice: apply makes it on the set and returns the set's error code, expect
    // makes the same change on a plain vector that serves as the reference.
    struct Edit {
        const char* what;
        std::function<quint32(ZDataSet&)> apply;
        std::function<void(std::vector<double>&)> expect;
    };
    const Edit edits[] = {
        {"a longer value typed over the first",
         [&](ZDataSet& set) {
             return set.SetValueTextAt(0, ZDataValue(0.0),
                                       ZTextValue(QString::number(typedOver, 'g', 13)), true);
         },
         [&](std::vector<double>& values) { values[0] = typedOver; }},
        {"a value appended",
         [](ZDataSet& set) {
             // For the set of two records this is the telling case: the next place in the shared
             // file holds 0.6, the third value of the other set.
             return set.AppendValueText(ZDataValue(double(set.GetCount())),
                                        ZTextValue(QStringLiteral("7.25")), true);
         },
         [](std::vector<double>& values) { values.push_back(7.25); }},
        {"the first value deleted",
         [](ZDataSet& set) {
             QUuid id;
             // Start and end are both index 0 and the reference loses one value, so the range
             // includes its end.
             return set.DeleteRange(id, 0, 0, false);
         },
         [](std::vector<double>& values) { values.erase(values.begin()); }},
    };
    const QString names[] = {QStringLiteral("first"), QStringLiteral("second")};
    for (const Kind& kind : kinds) {
        for (const Edit& edit : edits) {
            // Either set is edited in turn, as they are not alike: one reads the whole file, the
            // other only its start. With four kinds and three edits this makes 24 runs.
            for (int edited = 0; edited < 2; ++edited) {
                SCOPED_TRACE(std::string(kind.what) + ", " + edit.what + " in the " +
                             names[edited].toStdString() + " set");
                repository->Clear();
                QStringList texts;
                for (double x : base)
                    texts << QString::number(x);
                ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/1.tmp"),
                                         kind.storageType == 7 ? TextRecords(texts)
                                                               : StorageTest::ValueRecords(base)));
                const QString set = QStringLiteral("DataSet");
                LoadRepository(SourceXml(
                    kind.sourceType, kind.sourceAttributes,
                    SetXml(set, names[0], kOtherSetId, kind.group, kind.setAttributes,
                           kind.storageType, 4, 1) +
                        SetXml(set, names[1], kSetId, kind.group, kind.setAttributes,
                               kind.storageType, 2, 2)));
                // Only the entry of the edited set is changed later. The other keeps its loaded
                // values, so comparing both entries also shows that the edit did not spread.
                std::vector<double> expected[2] = {base, {base[0], base[1]}};
                for (int k = 0; k < 2; ++k) {
                    ASSERT_NE(SetNamed(names[k]), nullptr);
                    ASSERT_EQ(Values(SetNamed(names[k])), expected[k]);
                }

                ASSERT_EQ(edit.apply(*SetNamed(names[edited])), ZData::NoError);
                edit.expect(expected[edited]);
                for (int k = 0; k < 2; ++k)
                    EXPECT_EQ(Values(SetNamed(names[k])), expected[k]) << "while open";

                const TestSupport::SavedExperiment saved = TestSupport::SavedExperiment::Take(
                    *repository, m_work + QStringLiteral("/data"));
                const QStringList files = NamedFiles(saved.Element());
                // Each set has one segment and so one storage. Two names are expected, and they
                // must differ for the sets to be apart.
                ASSERT_EQ(files.size(), 2);
                EXPECT_NE(files[0], files[1]) << "the sets still share a file";
                repository->Clear();
                saved.RestoreFiles();
                repository->Load(saved.Element());
                for (int k = 0; k < 2; ++k) {
                    ASSERT_NE(SetNamed(names[k]), nullptr);
                    EXPECT_EQ(Values(SetNamed(names[k])), expected[k]) << "after the reopening";
                }
                const TestSupport::SavedExperiment again = TestSupport::SavedExperiment::Take(
                    *repository, m_work + QStringLiteral("/data"));
                // Nothing was edited since the reopening, so the names must agree one by one in
                // document order. New names here would mean that sets already apart were split
                // again.
                EXPECT_EQ(NamedFiles(again.Element()), files) << "the next save renamed files";
            }
        }
    }
    repository->Clear();
}

} // namespace
