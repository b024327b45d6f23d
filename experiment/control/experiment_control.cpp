// The experiment control itself: its links, life cycle, the transition table and ChangeState,
// the settings sets it owns, and its document element.
#include "experiment/control/experiment_control.h"

#include "data/repository/repository_run_control.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/trigger_registry.h"
#include "experiment/settings/managed_settings.h"
#include "experiment/settings/settings_factory.h"
#include "experiment/settings/settings_hooks.h"
#include "foundation/kept_elements.h"
#include "foundation/namespace_factory.h"
#include "foundation/xml_text.h"
#include "platform/system_awake.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <limits>
#include <utility>

namespace ExperimentControls {

using namespace ExperimentState;
namespace Error = ExperimentControlError;

struct ZExperimentControl::DescribedSettings {
    KeptElement element;
    QList<int> runNumbersWhenRead;
};

namespace {

ZExperimentControlLinks& InstanceLinks()
{
    static ZExperimentControlLinks links;
    return links;
}

std::unique_ptr<ZExperimentControl>& InstanceSlot()
{
    static std::unique_ptr<ZExperimentControl> control;
    return control;
}

template <typename T>
T& Required(T* link, const char* name)
{
    if (!link)
        qFatal("The experiment control was created without its %s", name);
    return *link;
}

} // namespace

IExperimentControl& GetExperimentControl()
{
    return ZExperimentControl::Instance();
}

ZExperimentControl::ZExperimentControl(const ZExperimentControlLinks& links)
    : m_hardware(Required(links.hardware, "hardware root")),
      m_repository(Required(links.repository, "repository")),
      m_runControl(Required(links.runControl, "run control")),
      m_parameters(Required(links.parameters, "run parameters")),
      m_hooks(links.settings ? *links.settings : ZSettingsFactory::Instance()),
      m_awake(links.awake ? *links.awake : Platform::SystemAwake()),
      m_triggers(links.triggers ? *links.triggers : Triggers::ZTriggerManagerRegistry::Instance())
{
    m_hooks.AttachControl(*this);
}

ZExperimentControl::~ZExperimentControl()
{
    // Trigger managers follow the control's events: none outlives it.
    m_triggers.DeleteEveryTrigger();
}

void ZExperimentControl::SetInstanceLinks(const ZExperimentControlLinks& links)
{
    InstanceLinks() = links;
}

ZExperimentControl& ZExperimentControl::Instance()
{
    std::unique_ptr<ZExperimentControl>& control = InstanceSlot();
    if (!control)
        control = std::make_unique<ZExperimentControl>(InstanceLinks());
    return *control;
}

bool ZExperimentControl::HasInstance()
{
    return InstanceSlot() != nullptr;
}

void ZExperimentControl::DestroyInstance()
{
    InstanceSlot().reset();
}

// ---- life cycle ----

void ZExperimentControl::Start()
{
    m_working = m_hooks.CreateWorkingSettings();
    m_monitorRunName = Namespaces::ZNamespaceFactory::Instance().WildcardName(RunNamespace);
    FollowHardware(true);
    m_hooks.InitStandardRates();
    m_started = true;
}

void ZExperimentControl::Reset()
{
    // A collection still running ends as any other does, before its listeners are dropped:
    // the hardware stops, the computer may sleep again and the pages see the return to idle.
    StopCollection();
    ZEventArgs args;
    Resetting.Raise(*this, args);
    DropAllSettings();
    m_activeSettingsId = 0;
    m_previousActiveSettingsId = 0;
    m_settingsIdInUse = 0;
    m_state = Idle;
    m_activeManualTargets.clear();
    m_currentRun = ZNumberedObjectID();
    m_triggers.DeleteAllTriggers();
    // A new experiment starts without the listeners of the old one; the listeners of loading,
    // resetting, interfaces, video sensors and rates stay.
    ErrorOccurred.Clear();
    StateChanging.Clear();
    StateChanged.Clear();
    StateNotice.Clear();
    ActiveSettingsChanged.Clear();
    ActiveManualTargetsChanged.Clear();
    PlaybackChanged.Clear();
    RunStarted.Clear();
    RunDeleted.Clear();
    RunReleased.Clear();
    RunRestored.Clear();
    RunNotice.Clear();
    RunNameChanged.Clear();
    CurrentRunChanged.Clear();
    SensorSamplingRateChanging.Clear();
    SensorSamplingRateChanged.Clear();
    SamplingRateChanging.Clear();
    SamplingRateChanged.Clear();
    // Made after the clearing, so that the new default set keeps its run subscriptions.
    m_hooks.RestoreDefaultSettings();
}

void ZExperimentControl::Stop()
{
    StopCollection();
    m_sensorRecords.clear();
    FollowHardware(false);
    m_triggers.DeleteAllTriggers();
}

// ---- states ----

const ZExperimentControl::Transitions& ZExperimentControl::TransitionTable()
{
    static const Transitions table(
        {&ZExperimentControl::StayIdle, &ZExperimentControl::StartConditionReached,
         &ZExperimentControl::EndActivity, &ZExperimentControl::EnterRecording,
         &ZExperimentControl::EnterPlayback, &ZExperimentControl::EnterMonitoring});
    return table;
}

bool ZExperimentControl::IsCollectingState(int state)
{
    return state == WaitingForStartCondition || state == Recording || state == Monitoring;
}

std::vector<int> ZExperimentControl::GetReachableStates() const
{
    const std::vector<std::int32_t> states = TransitionTable().ReachableStates(m_state);
    return std::vector<int>(states.begin(), states.end());
}

std::vector<int> ZExperimentControl::GetAllStates() const
{
    return {Idle, WaitingForStartCondition, Recording, Playback, Monitoring};
}

bool ZExperimentControl::CanChangeState(int to) const
{
    return TransitionTable().IsAllowed(m_state, to);
}

bool ZExperimentControl::ChangeState(int to)
{
    m_settingsIdInUse = 0;
    const int from = m_state;
    if (to == from && from != Idle)
        return false;
    RaiseStateEvent(StateChanging, from, to, false);
    if (!CanChangeState(to)) {
        ReportError(Error::StateTransitionIsInvalid, SourceUnit::Control, 627);
        return false;
    }
    const Handler handler = TransitionTable().Entry(from, to);
    const int error = (this->*handler)(m_state);
    if (error != Error::Ok) {
        ReportError(error, SourceUnit::Control, 638);
        m_state = Idle;
        RaiseStateEvent(StateChanged, from, Idle, false);
        return false;
    }
    m_settingsIdInUse = m_state != Idle ? m_activeSettingsId : 0;
    RaiseStateEvent(StateChanged, from, m_state, m_changedByCondition);
    if (m_state != Idle)
        m_triggers.UpdateAllTriggers(m_currentRun.Number());
    return true;
}

void ZExperimentControl::StopCollection()
{
    if (m_state != Idle)
        ChangeState(Idle);
}

int ZExperimentControl::StayIdle(std::int32_t& state)
{
    state = Idle;
    return Error::Ok;
}

int ZExperimentControl::StartConditionReached(std::int32_t& state)
{
    state = Recording;
    return Error::Ok;
}

int ZExperimentControl::EndActivity(std::int32_t& state)
{
    StopActivity();
    state = Idle;
    return Error::Ok;
}

void ZExperimentControl::RaiseStateEvent(ControlEvent<ZExperimentControlEventArgs>& event, int from,
                                         int to, bool byCondition)
{
    ZExperimentControlEventArgs args(m_currentRun, from, to,
                                     GetActiveSettings()->GetRecordingMode(), byCondition);
    event.Raise(*this, args);
}

void ZExperimentControl::RaisePlainNotice(ControlEvent<ZExperimentControlEventArgs>& event)
{
    ZExperimentControlEventArgs args(ZNumberedObjectID(), -1, 0, 0, false);
    event.Raise(*this, args);
}

void ZExperimentControl::RaiseRunEvent(ControlEvent<ZRunEventArgs>& event, int runNumber)
{
    ZRunEventArgs args(runNumber, 0);
    event.Raise(*this, args);
}

void ZExperimentControl::KeepSystemAwake(int mode)
{
    m_awake.KeepAwake(mode);
}

// ---- settings sets ----

IManagedSettings* ZExperimentControl::StoredSettings(quint32 id) const
{
    const auto found = m_settings.find(id);
    if (found != m_settings.end())
        return found->second.get();
    if (m_described.count(id) == 0)
        return nullptr;
    // Being asked for is what builds a described set; the control itself is never const.
    return const_cast<ZExperimentControl*>(this)->BuildDescribed(id);
}

bool ZExperimentControl::HasSettings(quint32 id) const
{
    return m_settings.count(id) != 0 || m_described.count(id) != 0;
}

quint32 ZExperimentControl::LargestSettingsId() const
{
    const quint32 stored = m_settings.empty() ? 0 : m_settings.rbegin()->first;
    const quint32 described = m_described.empty() ? 0 : m_described.rbegin()->first;
    return std::max(stored, described);
}

std::vector<quint32> ZExperimentControl::AllSettingsIds() const
{
    std::vector<quint32> ids;
    ids.reserve(m_settings.size() + m_described.size());
    for (const auto& entry : m_settings)
        ids.push_back(entry.first);
    for (const auto& entry : m_described)
        ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
}

IManagedSettings* ZExperimentControl::BuildDescribed(quint32 id)
{
    const auto found = m_described.find(id);
    if (found == m_described.end())
        return nullptr;
    const std::unique_ptr<DescribedSettings> described = std::move(found->second);
    m_described.erase(found);
    std::unique_ptr<IManagedSettings> created = m_hooks.CreateSettings(id);
    IManagedSettings* settings = created.get();
    m_settings[id] = std::move(created);
    if (id != 0)
        FollowSettings(*settings, false);
    // Sets are kept as their text only when their load started from the default set, as a set
    // created while none is active does.
    settings->CopyFrom(DefaultSettings());
    QDomDocument holder;
    m_runNumbersWhenRead = &described->runNumbersWhenRead;
    settings->Load(ReadKeptElement(described->element, holder));
    m_runNumbersWhenRead = nullptr;
    return settings;
}

IManagedSettings& ZExperimentControl::DefaultSettings() const
{
    return m_hooks.GetDefaultSettings();
}

IManagedSettings& ZExperimentControl::StoredOrDefault(quint32 id) const
{
    IManagedSettings* stored = id != 0 ? StoredSettings(id) : nullptr;
    return stored ? *stored : DefaultSettings();
}

void ZExperimentControl::FollowSettings(IManagedSettings& settings, bool withSensorSettings)
{
    settings.CommonSamplingRateChanged.AddDelegate(this, &ZExperimentControl::OnSettingsChanged);
    settings.SettingsChanged.AddDelegate(this, &ZExperimentControl::OnSettingsChanged);
    settings.RecordingModeChanged.AddDelegate(this, &ZExperimentControl::OnSettingsChanged);
    if (withSensorSettings)
        settings.SensorSettingsChanged.AddDelegate(this, &ZExperimentControl::OnSettingsChanged);
}

void ZExperimentControl::UnfollowSettings(IManagedSettings& settings)
{
    settings.CommonSamplingRateChanged.RemoveDelegate(this, &ZExperimentControl::OnSettingsChanged);
    settings.SettingsChanged.RemoveDelegate(this, &ZExperimentControl::OnSettingsChanged);
    settings.RecordingModeChanged.RemoveDelegate(this, &ZExperimentControl::OnSettingsChanged);
    settings.SensorSettingsChanged.RemoveDelegate(this, &ZExperimentControl::OnSettingsChanged);
}

void ZExperimentControl::DropAllSettings()
{
    for (auto& entry : m_settings)
        UnfollowSettings(*entry.second);
    m_settings.clear();
    m_parkedSettings.clear();
    m_described.clear();
}

void ZExperimentControl::OnSettingsChanged(IExperimentSettings&, ZExperimentSettingsEventArgs&)
{
    RaisePlainNotice(ActiveSettingsChanged);
}

IExperimentSettings* ZExperimentControl::CreateSettings(quint32 id, bool copyFromActive)
{
    if (HasSettings(id)) {
        ReportError(Error::SettingsIdAlreadyExists, SourceUnit::Settings, 350);
        return &DefaultSettings();
    }
    std::unique_ptr<IManagedSettings> created = m_hooks.CreateSettings(id);
    IManagedSettings* settings = created.get();
    m_settings[id] = std::move(created);
    if (id != 0)
        FollowSettings(*settings, false);

    IManagedSettings* source = nullptr;
    if (m_activeSettingsId == 0)
        source = &StoredOrDefault(m_previousActiveSettingsId);
    else if (copyFromActive)
        source = &StoredOrDefault(m_activeSettingsId);
    if (source && source != settings)
        settings->CopyFrom(*source);
    return settings;
}

void ZExperimentControl::DeleteSettings(quint32 id, bool keep)
{
    // A parked set comes back as the object it was.
    if (keep)
        BuildDescribed(id);
    const auto found = m_settings.find(id);
    if (found != m_settings.end()) {
        std::unique_ptr<IManagedSettings> settings = std::move(found->second);
        m_settings.erase(found);
        UnfollowSettings(*settings);
        if (keep)
            m_parkedSettings[id] = std::move(settings);
    } else if (m_described.erase(id) == 0) {
        ReportError(Error::SettingsIdDoenNotExist, SourceUnit::Settings, 417);
        return;
    }
    if (id == m_activeSettingsId)
        m_activeSettingsId = 0;
    if (id == m_previousActiveSettingsId)
        m_previousActiveSettingsId = LargestSettingsId();
}

void ZExperimentControl::DeleteAllSettings(bool keep)
{
    for (quint32 id : AllSettingsIds())
        DeleteSettings(id, keep);
}

void ZExperimentControl::RestoreSettings(quint32 id)
{
    const auto parked = m_parkedSettings.find(id);
    if (parked == m_parkedSettings.end()) {
        ReportError(Error::SettingsIdDoenNotExist, SourceUnit::Settings, 476);
        return;
    }
    IManagedSettings& settings = *parked->second;
    m_described.erase(id);
    m_settings[id] = std::move(parked->second);
    m_parkedSettings.erase(parked);
    if (m_activeSettingsId != 0)
        FollowSettings(settings, true);
}

IExperimentSettings* ZExperimentControl::GetSettingsOrDefault(quint32 id)
{
    return &StoredOrDefault(id);
}

IExperimentSettings* ZExperimentControl::GetActiveSettings()
{
    return &StoredOrDefault(m_activeSettingsId);
}

IExperimentSettings* ZExperimentControl::GetSettingsInUse()
{
    return &StoredOrDefault(m_settingsIdInUse);
}

IExperimentSettings* ZExperimentControl::FindActiveSettings()
{
    return ActiveOrDefault();
}

IManagedSettings* ZExperimentControl::ActiveOrDefault() const
{
    if (m_activeSettingsId == 0)
        return &DefaultSettings();
    return StoredSettings(m_activeSettingsId);
}

IExperimentSettings* ZExperimentControl::GetSettings(quint32 id) const
{
    return StoredSettings(id);
}

void ZExperimentControl::SetActiveSettings(quint32 id)
{
    if (id != 0 && !StoredSettings(id)) {
        ReportError(Error::SettingsIdDoenNotExist, SourceUnit::Settings, 563);
        return;
    }
    if (id == m_activeSettingsId)
        return;
    if (IManagedSettings* previous = StoredSettings(m_activeSettingsId))
        previous->OnDeactivated();
    if (m_activeSettingsId != 0)
        m_previousActiveSettingsId = m_activeSettingsId;
    m_activeSettingsId = 0;
    RaisePlainNotice(ActiveSettingsChanging);
    m_activeSettingsId = id;
    if (IManagedSettings* next = StoredSettings(id))
        next->OnActivated();
    RaisePlainNotice(ActiveSettingsChanged);
}

bool ZExperimentControl::RefreshWorkingSettings()
{
    IManagedSettings* active = StoredSettings(m_activeSettingsId);
    if (!active || !m_working)
        return false;
    m_working->CopyFrom(*active);
    return true;
}

QString ZExperimentControl::DescribeSettings() const
{
    QString text;
    for (quint32 id : AllSettingsIds())
        text += StoredSettings(id)->Describe() + QLatin1Char('\n');
    return text;
}

// ---- document element ----

void ZExperimentControl::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    QDomElement runs = document.createElement(QStringLiteral("Runs"));
    runs.setAttribute(QStringLiteral("CurrentRunId"),
                      QString::number(static_cast<quint32>(m_currentRun.Number())));
    runs.setAttribute(QStringLiteral("MonitorRunName"), m_monitorRunName);
    element.appendChild(runs);
    if (m_settings.empty() && m_described.empty())
        return;
    QDomElement collection = document.createElement(QStringLiteral("ExperimentSettingsCollection"));
    collection.setAttribute(QStringLiteral("ActiveSettingsId"),
                            QString::number(m_activeSettingsId));
    for (quint32 id : AllSettingsIds()) {
        QDomElement child = document.createElement(QStringLiteral("ExperimentSettings"));
        child.setAttribute(QStringLiteral("SettingsId"), QString::number(id));
        const auto stored = m_settings.find(id);
        if (stored != m_settings.end()) {
            stored->second->Save(child);
        } else {
            // A described set is saved as it was read, under its id.
            const KeptElement& kept = m_described.at(id)->element;
            for (const auto& attribute : kept.attributes) {
                if (attribute.first != QLatin1String("SettingsId"))
                    child.setAttribute(attribute.first, attribute.second);
            }
            SetVerbatimContent(child, kept.Content());
        }
        collection.appendChild(child);
    }
    element.appendChild(collection);
}

void ZExperimentControl::BeginLoad(const QDomElement& element)
{
    ZEventArgs args;
    Loading.Raise(*this, args);
    DropAllSettings();

    const QDomElement runs = element.firstChildElement(QStringLiteral("Runs"));
    const QString current = runs.attribute(QStringLiteral("CurrentRunId"));
    int currentNumber = 0;
    if (current.isEmpty()) {
        const QList<int> numbers = GetRunNumbers();
        currentNumber = numbers.isEmpty() ? 0 : numbers.first();
    } else {
        currentNumber = static_cast<int>(current.toUInt());
    }
    const QString monitorName = runs.attribute(QStringLiteral("MonitorRunName"));
    if (!monitorName.isEmpty())
        m_monitorRunName = monitorName;
    // Run 0 is how the document writes "no current run".
    m_currentRun = currentNumber != 0 ? RunId(currentNumber) : ZNumberedObjectID();
}

void ZExperimentControl::TakeLoadedActiveId(const QDomElement& collection)
{
    const QString active = collection.attribute(QStringLiteral("ActiveSettingsId"));
    if (!active.isEmpty()) {
        m_activeSettingsId = active.toUInt();
        return;
    }
    const std::vector<quint32> ids = AllSettingsIds();
    m_activeSettingsId = ids.empty() ? 0 : ids.front();
}

void ZExperimentControl::Load(const QDomElement& element)
{
    BeginLoad(element);
    const QDomElement collection =
        element.firstChildElement(QStringLiteral("ExperimentSettingsCollection"));
    if (!collection.isNull()) {
        for (QDomElement child = collection.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("ExperimentSettings"))) {
            const quint32 id = child.attribute(QStringLiteral("SettingsId")).toUInt();
            // A repeated id would be read into the process-wide default set, which outlives
            // the document: the first set with the id is kept and the repetition skipped.
            if (HasSettings(id)) {
                ReportError(Error::SettingsIdAlreadyExists, SourceUnit::Settings, 350);
                continue;
            }
            CreateSettings(id, false)->Load(child);
        }
        TakeLoadedActiveId(collection);
    }
    ZEventArgs args;
    Loaded.Raise(*this, args);
}

void ZExperimentControl::LoadKeepingDescriptions(const QDomElement& element,
                                                 const QVector<KeptElement>& sets,
                                                 const QSet<quint32>& named)
{
    BeginLoad(element);
    const QDomElement collection =
        element.firstChildElement(QStringLiteral("ExperimentSettingsCollection"));
    if (!collection.isNull()) {
        const QString active = collection.attribute(QStringLiteral("ActiveSettingsId"));
        // A set built later copies the default set, as every set of this load does when no set
        // is active and none was before; otherwise every set is built now.
        const bool keepable = m_activeSettingsId == 0 && m_previousActiveSettingsId == 0;
        const QList<int> runNumbers = GetRunNumbers();
        const QString settingsName = QStringLiteral("ExperimentSettings");
        for (int index = 0; index < sets.size(); ++index) {
            const KeptElement& kept = sets[index];
            // As Load reads the collection: its first element whatever its name, then sets.
            if (index > 0 && kept.name != settingsName)
                continue;
            const quint32 id = kept.Attribute(QStringLiteral("SettingsId")).toUInt();
            if (HasSettings(id)) {
                ReportError(Error::SettingsIdAlreadyExists, SourceUnit::Settings, 350);
                continue;
            }
            const bool needed =
                !keepable || named.contains(id) || (!active.isEmpty() && id == active.toUInt());
            if (needed) {
                QDomDocument holder;
                CreateSettings(id, false)->Load(ReadKeptElement(kept, holder));
                continue;
            }
            auto described = std::make_unique<DescribedSettings>();
            described->element = kept;
            described->runNumbersWhenRead = runNumbers;
            m_described[id] = std::move(described);
        }
        TakeLoadedActiveId(collection);
        // The set made active for want of a named one is built like the named ones.
        BuildDescribed(m_activeSettingsId);
    }
    ZEventArgs args;
    Loaded.Raise(*this, args);
}

} // namespace ExperimentControls
