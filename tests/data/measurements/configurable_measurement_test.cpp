// Configurable measurements: sets made on request under the creator's configuration, the
// reference spectra made as the controller makes them, and the configuration read back from the
// sets of a loaded document.
#include "data/measurements/configurable_measurement.h"

#include "data/measurements/measurement_classes.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/data/repository/repository_fixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using RepositoryTest::RepositoryFixture;

// The controller's reference spectra: generic type 0, group Other, numbers, time x, many sets.
constexpr std::array<qint32, 10> kReferenceSpectra = {0, 4094, 1, 1, 1, 1, 0, 0, 0, 1};

class ConfigurableMeasurementTest : public RepositoryFixture {
protected:
    ConfigurableMeasurementTest() { RegisterMeasurementClasses(); }
    ~ConfigurableMeasurementTest() override { UnregisterMeasurementClasses(); }

    ZConfigurableMeasurement* Create(const std::array<qint32, 10>& values,
                                     const QString& name = QStringLiteral("Configured"))
    {
        ZDataToken token;
        repository->CreateConfigurableMeasurement(token, name, values);
        return dynamic_cast<ZConfigurableMeasurement*>(repository->FindDataSource(token.EUID()));
    }

    // The measurement saved and loaded into a new load form.
    static std::unique_ptr<ZConfigurableMeasurement> Reloaded(const ZConfigurableMeasurement& from,
                                                              QDomElement* saved = nullptr)
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        from.Save(element);
        if (saved)
            *saved = element;
        auto loaded = std::make_unique<ZConfigurableMeasurement>();
        loaded->Load(element);
        return loaded;
    }
};

TEST_F(ConfigurableMeasurementTest, NamePatternsTakeTheRunNumber)
{
    ZConfigurableMeasurement* measurement = Create(kReferenceSpectra);
    ASSERT_NE(measurement, nullptr);
    struct Case {
        const char* pattern;
        qint32 run;
        const char* name;
    };
    const Case cases[] = {{"!Run %1!", 12, "!Run 12!"}, {"H", 1, "H"}, {"", 3, ""}};
    for (const Case& c : cases) {
        QUuid id;
        measurement->CreateConfiguredDataSet(id, QString::fromLatin1(c.pattern), c.run);
        ASSERT_FALSE(id.isNull()) << c.pattern;
        ZDataSet* set = measurement->GetDataSet(id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetName(), QString::fromLatin1(c.name));
        EXPECT_EQ(set->GetDataGroupNumber(), c.run);
        EXPECT_EQ(set->GetDataGroupKind(), 4094);
    }
}

TEST_F(ConfigurableMeasurementTest, ASingleSetMeasurementHoldingASetIgnoresEveryRequest)
{
    std::array<qint32, 10> single = kReferenceSpectra;
    single[6] = 1;
    ZConfigurableMeasurement* measurement = Create(single);
    QUuid first;
    measurement->CreateConfiguredDataSet(first, QStringLiteral("One"), 1);
    ASSERT_EQ(measurement->CountDataSets(13), 1);

    QUuid named, unnamed, plain;
    measurement->CreateConfiguredDataSet(named, QStringLiteral("Two"), 2);
    measurement->CreateUnnamedDataSet(unnamed);
    measurement->CreateDataSet(plain, QStringLiteral("Three"), 3, 1);
    EXPECT_EQ(measurement->CountDataSets(13), 1);
    EXPECT_TRUE(named.isNull());
    EXPECT_TRUE(unnamed.isNull());
    EXPECT_TRUE(plain.isNull());
}

TEST_F(ConfigurableMeasurementTest, RunSetsOnlyForARunGroupThatDoesNotTrackRuns)
{
    const QUuid runId = QUuid::createUuid();
    ZDataParameterManager::Instance()->AddRun(runId);
    ZDataParameterManager::Instance()->SetParameterValue(runId, RunParameterIds::Number, 5u, true);
    ASSERT_EQ(ZDataParameterManager::Instance()->GetRunId(5), runId);

    std::array<qint32, 10> run = kReferenceSpectra;
    run[1] = 1;
    std::array<qint32, 10> tracking = run;
    tracking[7] = 1;
    struct Case {
        std::array<qint32, 10> values;
        qint32 runNumber;
        QUuid expected;
    };
    const Case cases[] = {{kReferenceSpectra, 5, QUuid()},
                          {run, 5, runId},
                          {run, 6, QUuid()},
                          {tracking, 5, QUuid()}};
    for (const Case& c : cases) {
        ZConfigurableMeasurement* measurement = Create(c.values, QUuid::createUuid().toString());
        QUuid id = QUuid::createUuid();
        measurement->CreateRunDataSet(id, c.runNumber);
        EXPECT_EQ(id, c.expected) << c.values[1] << " " << c.runNumber;
        EXPECT_EQ(measurement->CountDataSets(13), c.expected.isNull() ? 0 : 1);
    }
}

TEST_F(ConfigurableMeasurementTest, ARunSetTheReplayWaitsForReplaysOnceMade)
{
    const QUuid runId = QUuid::createUuid();
    ZDataParameterManager::Instance()->AddRun(runId);
    ZDataParameterManager::Instance()->SetParameterValue(runId, RunParameterIds::Number, 2u, true);
    std::array<qint32, 10> run = kReferenceSpectra;
    run[1] = 1;
    ZConfigurableMeasurement* measurement = Create(run);
    DataSetTest::ManualReplayClock clock;
    measurement->StartReplay(runId, &clock);
    ASSERT_FALSE(measurement->IsReplaying());
    QUuid id;
    measurement->CreateRunDataSet(id, 2);
    ASSERT_EQ(id, runId);
    EXPECT_TRUE(measurement->IsReplaying());
    EXPECT_TRUE(measurement->GetDataSet(runId)->IsReplayLimited());
    measurement->StopReplay();
}

TEST_F(ConfigurableMeasurementTest, ReferenceSpectraHoldEightSetsWhoseLinesReadBack)
{
    ZConfigurableMeasurement* spectra = Create(kReferenceSpectra, QStringLiteral("RefSpectra"));
    ASSERT_NE(spectra, nullptr);
    EXPECT_EQ(spectra->GetLongName(), QStringLiteral("RefSpectra"));
    EXPECT_EQ(spectra->GetSourceType(), 1011);
    EXPECT_TRUE(spectra->IsSavedWithDocument());
    auto* face = dynamic_cast<ZData::IConfigurableMeasurement*>(spectra->GetDataSourceInterface());
    ASSERT_NE(face, nullptr);

    const char* elements[] = {"H", "He", "Ar", "Xe", "Hg", "Na", "Ne", "N"};
    const qint32 runs[] = {1, 2, 3, 4, 6, 7, 8, 9};
    QList<QUuid> ids;
    for (int e = 0; e < 8; ++e) {
        QUuid id;
        face->CreateConfiguredDataSet(id, QString::fromLatin1(elements[e]), runs[e]);
        ZData::IDataEdit* edit = face->GetDataSetEdit(id);
        ASSERT_NE(edit, nullptr) << elements[e];
        const QVector<ZDataValue> wavelengths = {400.0 + e, 500.0 + e, 600.0 + e};
        const QVector<ZDataValue> intensities = {0.1 * e, 0.2 * e, 1.0};
        ASSERT_EQ(edit->AppendValues(wavelengths, intensities), 0u);
        ids.append(id);
    }
    ASSERT_EQ(face->CountDataSets(13), 8);
    for (int e = 0; e < 8; ++e) {
        ZData::IDataRead* read = face->GetDataSetRead(ids[e]);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetCount(), 3u);
        ZDataValue x, y;
        read->GetIndependentValue(1, x);
        read->GetValue(1, y);
        EXPECT_EQ(x.ToDouble(), 500.0 + e);
        EXPECT_DOUBLE_EQ(y.ToDouble(), 0.2 * e);
        EXPECT_EQ(face->GetDataSetInfo(ids[e])->GetName(), QString::fromLatin1(elements[e]));
    }
}

TEST_F(ConfigurableMeasurementTest, LoadingDerivesTheConfigurationFromTheSets)
{
    ZConfigurableMeasurement* numbers = Create(kReferenceSpectra);
    for (int i = 0; i < 3; ++i) {
        QUuid id;
        numbers->CreateConfiguredDataSet(id, QStringLiteral("S%1"), i + 1);
    }
    QDomElement saved;
    auto reloaded = Reloaded(*numbers, &saved);
    // Nothing of the configuration is written.
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("StorageType")));
    EXPECT_EQ(reloaded->GetStorageType(), 1);
    EXPECT_EQ(reloaded->GetDataType(), 1);
    EXPECT_FALSE(reloaded->IsSingleDataSet());
    EXPECT_TRUE(reloaded->IsSavedWithDocument());
    EXPECT_EQ(reloaded->CountDataSets(13), 3);

    std::array<qint32, 10> texts = kReferenceSpectra;
    texts[2] = -1;
    texts[3] = 2;
    texts[4] = 2;
    ZConfigurableMeasurement* text = Create(texts, QStringLiteral("Texts"));
    QUuid id;
    text->CreateUnnamedDataSet(id);
    auto single = Reloaded(*text);
    EXPECT_EQ(single->GetStorageType(), -1);
    EXPECT_EQ(single->GetDataType(), 2);
    EXPECT_TRUE(single->IsSingleDataSet());
    EXPECT_EQ(single->GetIndependentVariableType(), 2);
}

TEST_F(ConfigurableMeasurementTest, AFirstSetWithoutSegmentLeavesNoKindAndRefusesCreation)
{
    ZConfigurableMeasurement* measurement = Create(kReferenceSpectra);
    QUuid numbers;
    measurement->CreateUnnamedDataSet(numbers);
    // The form a set loads into has no segment and the null id, so it comes first (documents
    // always give a loaded set a segment).
    measurement->AddDataSet(std::make_unique<ZDataSet>(measurement));
    ASSERT_EQ(measurement->CountDataSets(13), 2);
    EXPECT_FALSE(measurement->AdoptStorageFromDataSets());
    ASSERT_EQ(measurement->GetStorageType(), 0);
    EXPECT_EQ(measurement->GetDataType(), 2);
    ASSERT_FALSE(measurement->IsSingleDataSet());

    QUuid named, unnamed, plain;
    measurement->CreateConfiguredDataSet(named, QStringLiteral("C"), 3);
    measurement->CreateUnnamedDataSet(unnamed);
    measurement->CreateDataSet(plain, QStringLiteral("D"), 4, 1);
    EXPECT_EQ(measurement->CountDataSets(13), 2);
    EXPECT_TRUE(named.isNull());
    EXPECT_TRUE(unnamed.isNull());
    EXPECT_TRUE(plain.isNull());
}

} // namespace
