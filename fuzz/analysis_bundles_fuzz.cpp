// The analysis bundles' saved forms from a damaged document: an FFT, histogram or curve-fit
// bundle element (its inner bundle's inputs may carry quick-calculation adapters) loaded over a
// recorded run, then read point by point, as points and as bars. Besides crashes the target
// stops when a read at or past the bundle's count succeeds, or a block read hands back more
// points than it was asked for.
//
// Input: a byte choosing the kind (0 FFT, 1 histogram, else curve fit), then the element's XML.
// The recorded run is the measurement {6c1f0d52-3a4e-4f07-9b1e-0a2f5e6d7c81} with the data set
// {8d2b4c1e-5f60-4a79-8e3d-1b2c3d4e5f60}: 600 samples every 0.01 s of a 5 Hz sine; their times
// are the values of {2e7a9c40-1b3d-4f5e-8a6b-7c8d9e0f1a2b}, set
// {3f8b0d51-2c4e-4a6f-9b7c-8d9e0f1a2b3c}.
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle_curve_fit.h"
#include "data/bundles/data_bundle_fft.h"
#include "data/bundles/data_bundle_histogram.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/message_queue.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/data/plain_measurement.h"

#include <QDir>
#include <QDomDocument>
#include <QThread>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QUuid kRecordedSource(QStringLiteral("{6c1f0d52-3a4e-4f07-9b1e-0a2f5e6d7c81}"));
const QUuid kRecordedRun(QStringLiteral("{8d2b4c1e-5f60-4a79-8e3d-1b2c3d4e5f60}"));
const QUuid kTimeSource(QStringLiteral("{2e7a9c40-1b3d-4f5e-8a6b-7c8d9e0f1a2b}"));
const QUuid kTimeRun(QStringLiteral("{3f8b0d51-2c4e-4a6f-9b7c-8d9e0f1a2b3c}"));
constexpr qint32 kPlainSourceType = 1011;
constexpr quint32 kSamples = 600;

class RecordedMeasurement : public TestSupport::PlainMeasurement {
public:
    using PlainMeasurement::PlainMeasurement;
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 1; }
};

// A measurement whose run holds the samples, or their times as values (the time axis that an
// FFT's inner bundle reads).
void AddRecordedRun(const QUuid& source, const QUuid& run, bool times)
{
    auto* measurement = new RecordedMeasurement(source);
    measurement->SetIndependentVariableType(1);
    auto set = std::make_unique<ZDataSet>(
        run, 1, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kSamples, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kSamples, 1e-9), measurement);
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    for (quint32 i = 0; i < kSamples; ++i) {
        xs.append(ZDataValue(i * 0.01));
        ys.append(ZDataValue(times ? i * 0.01 : std::sin(2 * 3.14159265358979 * 5 * i * 0.01)));
    }
    set->AppendValues(xs, ys);
    measurement->AddDataSet(std::move(set));
    ZDataRepository::Instance()->AddDataSource(measurement);
}

// The recorded run and its time column, under the ids the inputs name.
void AddRecordedRuns()
{
    AddRecordedRun(kRecordedSource, kRecordedRun, false);
    AddRecordedRun(kTimeSource, kTimeRun, true);
}

std::unique_ptr<_ThreadWithMessageQueueQT>& Queue()
{
    static std::unique_ptr<_ThreadWithMessageQueueQT> queue;
    return queue;
}

void SetUp()
{
    Queue() = std::make_unique<_ThreadWithMessageQueueQT>();
    Queue()->Attach(QThread::currentThread());
    FuzzSupport::ResetScratchFolder(QStringLiteral("work"));
    SetExperimentStagingPath(QDir(FuzzSupport::ScratchPath() + QStringLiteral("/work")));
    CreateExperimentFolders();
    ZDataMakers::RegisterSourceClass<RecordedMeasurement>(
        kPlainSourceType, [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            return std::make_unique<RecordedMeasurement>(recipe.id);
        });
    RegisterDataBundleClasses();
    ZDataRepository::Initialize();
    AddRecordedRuns();
}

void FlushInner(ZData::IDataBundle* inner)
{
    if (auto* bundle = dynamic_cast<ZDataBundle*>(inner))
        bundle->FlushChanges();
}

// Every point, then the first index past them; blocks never hand back more than asked.
void ReadEveryPoint(ZData::IDataBundle2D& bundle)
{
    const int count = bundle.GetCount();
    for (int i = 0; i < count; ++i) {
        ZDataValue x;
        ZDataValue y;
        bundle.GetPoint(i, x, y);
    }
    ZDataValue x;
    ZDataValue y;
    FUZZ_CHECK(bundle.GetPoint(count, x, y) != 0);
    FUZZ_CHECK(bundle.GetPoint(-1, x, y) != 0);
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    int asked = 64;
    for (int first = 0; first < count; first += 64) {
        asked = 64;
        if (bundle.GetPoints(first, asked, xs, ys) == 0)
            FUZZ_CHECK(xs.size() <= 64 && ys.size() <= 64);
    }
    asked = 1;
    FUZZ_CHECK(bundle.GetPoints(count, asked, xs, ys) != 0);
    ZDataValue at;
    for (double v : {-1.0, 0.0, 0.5, 1e308})
        bundle.LookupDependentValue(ZDataValue(v), at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    if (size < 1)
        return 0;
    QDomDocument input;
    if (!FuzzSupport::ReadInputXml(
            QByteArray(reinterpret_cast<const char*>(data) + 1, int(size) - 1), input))
        return 0;
    const QDomElement element = input.documentElement();
    ZDataRepository* repository = ZDataRepository::Instance();
    switch (data[0]) {
    case 0: {
        auto* fft = dynamic_cast<ZDataBundleFFT*>(repository->CreateDataBundleFFT(nullptr));
        fft->Load(element);
        FlushInner(fft->GetInnerBundle());
        fft->Recalculate();
        ReadEveryPoint(*fft);
        ZDataValue x;
        ZDataValue y;
        for (double f : {0.0, 5.0, -1.0, 1e300, std::nan("")})
            fft->GetDataAtFrequency(f, x, y);
        fft->IncreaseSampleSize();
        fft->Recalculate();
        ReadEveryPoint(*fft);
        repository->DeleteDataBundle(fft);
        break;
    }
    case 1: {
        auto* histogram =
            dynamic_cast<ZDataBundleHistogram*>(repository->CreateDataBundleHistogram(nullptr));
        histogram->Load(element);
        FlushInner(histogram->GetInnerBundle());
        histogram->Rebin();
        ReadEveryPoint(*histogram);
        std::vector<ZDataValue> xs;
        std::vector<ZDataValue> ys;
        for (bool top : {false, true}) {
            int asked = histogram->GetCount();
            if (histogram->GetBarPoints(0, asked, xs, ys, top) == 0)
                FUZZ_CHECK(int(xs.size()) <= histogram->GetCount());
        }
        repository->DeleteDataBundle(histogram);
        break;
    }
    default: {
        auto* fit =
            dynamic_cast<ZDataBundleCurveFit*>(repository->CreateDataBundleCurveFit(nullptr));
        fit->Load(element);
        ReadEveryPoint(*fit);
        repository->DeleteDataBundle(fit);
        break;
    }
    }
    // A bundle leaves the sources it made in the repository, as the program keeps them: each
    // input starts from the recorded runs alone, so that none grows the next one's work.
    repository->Clear();
    AddRecordedRuns();
    return 0;
}
