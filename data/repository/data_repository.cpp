// The repository object: the singleton, its start-up and shut-down, clearing for a new
// experiment, deferred deletions and the report of storage failures.
#include "data/repository/data_repository.h"

#include "data/bundles/bundle_detail.h"
#include "data/repository/computed_storages.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_source.h"
#include "data/repository/hardware_binding.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_control.h"
#include "datasheets/unit_table.h"
#include "foundation/data_symbol.h"
#include "foundation/timer.h"
#include "hardware/root/varnic_hardware.h"

#include <QMetaObject>
#include <QObject>

namespace {

ZDataRepository* g_repository = nullptr;

ZSelectionManagerHooks& SelectionManagerHooks()
{
    static ZSelectionManagerHooks hooks;
    return hooks;
}

void CallSelectionHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

const char* const kDefaultDisplayTexts[ZDataRepository::DisplayTextCount] = {
    "!Index!",
    "!Frequency!",
    // The clock text has never had its closing mark.
    "!Clock",
    "!User Entered Data!",
    "!Calculations!",
    "!Experiment Constants!",
    "!Video!",
    "",
    "!PreviewDataSet!",
    "!CalibrationRun!",
    "!Video Analysis!",
    "!Histogram!",
    "!%1 Bins!",
    "!%1 Counts!",
    "!FFT %1!",
    "!%1 Frequency!",
    "!UserClockTime %1!",
    "!Prediction Set #%1!",
};

} // namespace

// Singleton and lifecycle -------------------------------------------------------------------------

void ZDataRepository::Initialize()
{
    if (g_repository && g_repository->m_initialized)
        return;
    if (!g_repository)
        g_repository = new ZDataRepository;
    LoadUnitDefinitions();
    ZDataParameterManager::Create();
    CallSelectionHook(SelectionManagerHooks().create);
    RegisterComputedStorageTypes();
    SetRepositoryServices(g_repository);
    g_repository->Subscribe();
}

void ZDataRepository::Shutdown()
{
    delete g_repository;
    g_repository = nullptr;
    ZDataParameterManager::Destroy();
}

ZDataRepository* ZDataRepository::Instance()
{
    return g_repository;
}

void ZDataRepository::DestroyDoomedBundles()
{
    while (!m_doomedBundles.empty()) {
        std::unique_ptr<IBundleDetail> bundle = std::move(m_doomedBundles.front());
        m_doomedBundles.pop_front();
        bundle.reset();
    }
}

ZData::IDataParameterControl* ZDataRepository::ParameterControl()
{
    return ZDataParameterManager::Instance();
}

ZData::IRepositoryRunControl* ZDataRepository::RunControl()
{
    return g_repository ? g_repository->m_runControl.get() : nullptr;
}

void ZDataRepository::RaiseReplayTimeUpdated(const ZDataValue& time)
{
    m_runControl->RaiseReplayTimeUpdated(time);
}

void ZDataRepository::SetSelectionManagerHooks(ZSelectionManagerHooks hooks)
{
    SelectionManagerHooks() = std::move(hooks);
}

const ZSelectionManagerHooks& ZDataRepository::GetSelectionManagerHooks()
{
    return SelectionManagerHooks();
}

ZDataRepository::ZDataRepository()
    : m_runControl(std::make_unique<ZRepositoryRunControl>(*this)),
      m_guiThreadContext(std::make_unique<QObject>()), m_flushTimer(std::make_unique<ZTimer>())
{
    for (int i = 0; i < DisplayTextCount; ++i)
        SetDisplayText(DisplayText(i), QString::fromLatin1(kDefaultDisplayTexts[i]));
}

ZDataRepository::~ZDataRepository()
{
    Teardown();
    // A bundle that owns another hands it back here as it goes: none is destroyed inside a clear.
    DestroyDoomedBundles();
    m_doomedSources.clear();
    for (auto& entry : m_bundles)
        m_doomedBundles.push_back(std::move(entry.second));
    m_bundles.clear();
    DestroyDoomedBundles();
    if (GetRepositoryServices() == this)
        SetRepositoryServices(nullptr);
}

void ZDataRepository::Subscribe()
{
    m_flushTimer->Elapsed.AddDelegate(this, &ZDataRepository::OnFlushTimer);
    m_flushTimer->Stop();
    m_flushTimer->SetInterval(1);
    ResetBuiltInSources();
    BindHardwareRoot(VarnicHardware::GetInstance());
    m_initialized = true;
}

void ZDataRepository::BindHardwareRoot(Kestrom::IKestrom* root)
{
    // The old subscriptions end with the old binding.
    m_hardwareBinding.reset();
    m_hardwareBinding = std::make_unique<ZRepositoryHardwareBinding>(*this, root);
}

Kestrom::IKestrom* ZDataRepository::GetHardwareRoot() const
{
    return m_hardwareBinding ? m_hardwareBinding->GetRoot() : nullptr;
}

void ZDataRepository::Teardown()
{
    if (!m_initialized)
        return;
    m_initialized = false;
    m_bulkChange = true;
    m_runControl->EndCurrentRun();
    m_runControl->DropTimeSync();
    m_hardwareBinding.reset();
    m_flushTimer->Stop();
    m_flushTimer->Elapsed.RemoveDelegate(this, &ZDataRepository::OnFlushTimer);
    FlushDeferredDeletions();
    RemoveAllSources();
    CallSelectionHook(SelectionManagerHooks().destroy);
    m_bulkChange = false;
}

void ZDataRepository::Clear()
{
    m_runControl->EndCurrentRun();
    m_runControl->DropTimeSync();
    m_unitPreference = -1;
    m_bulkChange = true;
    FlushDeferredDeletions();
    CallSelectionHook(SelectionManagerHooks().clear);
    RemoveAllSources();
    if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
        parameters->Reset();
    // Subscribers of the source-list and collection events belong to the old experiment and
    // subscribe again; those of the other events stay.
    SourceAddedEvent.Clear();
    SourceDeletedEvent.Clear();
    SourceUndeletedEvent.Clear();
    DataCollectionEvent.Clear();
    SecondDataCollectionEvent.Clear();
    ResetBuiltInSources();
    CreatePredefinedConstants();
    ZDataSymbol::ResetDefaults();
    m_bulkChange = false;
}

// Deferred deletions ------------------------------------------------------------------------------

void ZDataRepository::OnFlushTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    FlushDeferredDeletions();
}

void ZDataRepository::FlushDeferredDeletions()
{
    m_flushTimer->Stop();
    while (!m_doomedBundles.empty()) {
        std::unique_ptr<IBundleDetail> bundle = std::move(m_doomedBundles.front());
        m_doomedBundles.pop_front();
    }
    while (!m_doomedSources.empty()) {
        std::unique_ptr<ZDataSource> source = std::move(m_doomedSources.front());
        m_doomedSources.pop_front();
    }
}

// Storage failures --------------------------------------------------------------------------------

void ZDataRepository::NotifyStorageError()
{
    // Data sets report from the thread that writes them; the report belongs to the GUI thread.
    if (m_storageErrorReported.load() || m_storageErrorPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        m_guiThreadContext.get(), [this] { ReportStorageError(); }, Qt::QueuedConnection);
}

void ZDataRepository::ReportStorageError()
{
    m_storageErrorPending = false;
    if (m_storageErrorReported.exchange(true))
        return;
    ZData::RepositoryErrorEventArgs args;
    args.errorCode = 1;
    RepositoryErrorEvent.Raise(*this, args);
}

// Display texts -----------------------------------------------------------------------------------

void ZDataRepository::SetDisplayText(DisplayText which, const QString& text)
{
    // The data sets read the calibration-run text themselves.
    if (which == CalibrationRunText)
        ZDataDefaultTexts::SetCalibrationRunName(text);
    else
        m_texts[which] = text;
}

QString ZDataRepository::GetDisplayText(DisplayText which) const
{
    if (which == CalibrationRunText)
        return ZDataDefaultTexts::CalibrationRunName();
    return which >= 0 && which < DisplayTextCount ? m_texts[which] : QString();
}

void ZDataRepository::SetTimeAutoText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::TimeAuto, text);
}

void ZDataRepository::SetRunDataSetText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::RunDataSet, text);
}

void ZDataRepository::SetTimeText1(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::TimeText1, text);
}

void ZDataRepository::SetTimeText2(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::TimeText2, text);
}

void ZDataRepository::SetTimeText3(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::TimeText3, text);
}

void ZDataRepository::SetTimeText4(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::TimeText4, text);
}

void ZDataRepository::SetTimeSymbolText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::TimeSymbol, text);
}

void ZDataRepository::SetFrequencyMeasurementText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::FrequencyMeasurement, text);
}

void ZDataRepository::SetModelText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::Model, text);
}

void ZDataRepository::SetCalculationSetText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::CalculationSet, text);
}

void ZDataRepository::SetRangeText(const QString& text)
{
    ZDataDefaultTexts::SetText(ZDataDefaultTexts::Range, text);
}
