// Damaged documents whose data sets name one value file twice (two sets without an identifier,
// two of one identifier, one source listed twice): whatever the load leaves out, the set it
// keeps reads its values, and the next save and load keep them, for every kind of column.
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_set.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/data/repository/storage_fixture.h"
#include "tests/support/data/saved_experiment.h"

#include <QDomDocument>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const std::vector<double> kValues = {1.5, 2.5, 4.0};
const QString kSourceId = QStringLiteral("{5d0b2f0e-1c1e-4a55-9a0e-0c4d3e2f1a11}");
const QString kSetId = QStringLiteral("{7d0b2f0e-1c1e-4a55-9a0e-0c4d3e2f1a12}");
const QString kOtherSetId = QStringLiteral("{7d0b2f0e-1c1e-4a55-9a0e-0c4d3e2f1a13}");

// A data set of three numbers in "data/1.tmp"; id empty for none.
QString SetXml(const QString& tag, const QString& name, const QString& id, int group,
               const QString& extra = QString())
{
    const QString idAttribute =
        id.isEmpty() ? QString() : QStringLiteral(" DataSetID=\"%1\"").arg(id);
    return QStringLiteral("<%1 Name=\"%2\"%3 DataGroup=\"%4\" DataGroupNumber=\"1\" "
                          "DataSetIndVarType=\"2\"%5><DataSymbol/><DataSegmentElement>"
                          "<DependentStorageElement StorageType=\"0\" FileName=\"data/1.tmp\" "
                          "DataCacheDataSize=\"3\" CacheEpsilon=\"1e-09\"/>"
                          "<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"3\"/>"
                          "</DataSegmentElement></%1>")
        .arg(tag, name, idAttribute)
        .arg(group)
        .arg(extra);
}

QString SourceXml(int type, const QString& attributes, const QString& sets)
{
    return QStringLiteral("<DataSource DataMeasSourceType=\"%1\" EUID=\"%2\" LongName=\"c\" %3>"
                          "%4</DataSource>")
        .arg(type)
        .arg(kSourceId, attributes, sets);
}

// Two sets naming the file: the first is left out, the second kept.
QString TwoSets(const QString& tag, int group, const QString& firstId, const QString& secondId,
                const QString& extra = QString())
{
    return SetXml(tag, QStringLiteral("dropped"), firstId, group, extra) +
           SetXml(tag, QStringLiteral("kept"), secondId, group, extra);
}

class SharedValueFileTest : public RunTest::RunFixture {
protected:
    SharedValueFileTest() { RegisterMeasurementClasses(); }

    QString DataFile() const { return m_work + QStringLiteral("/data/1.tmp"); }

    void LoadRepository(const QString& sources)
    {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<DataRepository>%1</DataRepository>")
                                            .arg(sources)));
        repository->Load(document.documentElement());
    }

    ZDataSet* Kept() const
    {
        auto* measurement =
            dynamic_cast<ZDataMeasurement*>(repository->FindDataSource(QUuid(kSourceId)));
        return measurement ? measurement->FindDataSetByName(QStringLiteral("kept")) : nullptr;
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

TEST_F(SharedValueFileTest, TheSetThatIsKeptReadsTheFileAndTheNextSaveKeepsIt)
{
    const QString set = QStringLiteral("DataSet");
    const QString calculated = QStringLiteral("CalcDataType=\"2\" DataSetReadOnly=\"TRUE\"");
    const QString typed = QStringLiteral("DataGroup=\"2\" UserDataType2=\"1\"");
    struct Case {
        const char* what;
        QString sources;
        bool dropOtherAfterLoad;
    };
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
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/data/1.tmp"),
                                 StorageTest::ValueRecords(kValues)));
        LoadRepository(c.sources);
        ASSERT_NE(Kept(), nullptr);
        EXPECT_EQ(Values(Kept()), kValues);
        EXPECT_TRUE(QFileInfo(DataFile()).isFile()) << "the open deleted the value file";
        if (c.dropOtherAfterLoad) {
            auto* measurement =
                dynamic_cast<ZDataMeasurement*>(repository->FindDataSource(QUuid(kSourceId)));
            ASSERT_NE(measurement, nullptr);
            measurement->DeleteDataSet(QUuid(kOtherSetId), false);
            ASSERT_EQ(measurement->GetDataSet(QUuid(kOtherSetId)), nullptr);
            EXPECT_TRUE(QFileInfo(DataFile()).isFile()) << "the other set took the file along";
        }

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

} // namespace
