// The run parameter manager and its built-in parameters.
#include "data/repository/parameter_manager.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// The one instance, owned here: Create makes it and Destroy deletes it. Null before the first and
// after the second.
ZDataParameterManager* g_parameterManager = nullptr;

constexpr qint32 kRunParameterGroupId = 1;

// The built-in parameters in the order a new table defines them, with their display keys.
struct BuiltInParameter {
    const QUuid* id;
    const char* displayKey;
    quint32 attributes;
};

// Holds the addresses of the identifiers and not copies, so the array does not depend on them
// being constructed before it. The table keeps definitions sorted by identifier, so the order here
// shows only in the sequence of added notices.
const BuiltInParameter kBuiltInParameters[] = {
    {&RunParameterIds::Number, "!Number!", 0},
    {&RunParameterIds::Name, "!Name!", 0},
    {&RunParameterIds::RecordingStart, "!Recording Start!", ZParameterGroup::kProtected},
    {&RunParameterIds::StartTime, "!Start Time!", ZParameterGroup::kProtected},
    {&RunParameterIds::StopTime, "!Stop Time!", ZParameterGroup::kProtected},
    {&RunParameterIds::Rates, "!Rates!", ZParameterGroup::kProtected},
    {&RunParameterIds::Mode, "!Mode!", ZParameterGroup::kProtected},
};

} // namespace

// A second call keeps the existing manager and its runs. Instance still answers null while the
// constructor runs, because the pointer is assigned afterwards.
void ZDataParameterManager::Create()
{
    if (g_parameterManager)
        return;
    g_parameterManager = new ZDataParameterManager;
    SetRunParameterStore(g_parameterManager);
}

ZDataParameterManager* ZDataParameterManager::Instance()
{
    return g_parameterManager;
}

// The destructor withdraws the manager as parameter store. Calling this without an instance is
// harmless, and Create may follow.
void ZDataParameterManager::Destroy()
{
    delete g_parameterManager;
    g_parameterManager = nullptr;
}

ZDataParameterManager::ZDataParameterManager()
{
    // The names have to be filled in first, because BuildTable takes each definition's name from
    // them.
    for (const BuiltInParameter& parameter : kBuiltInParameters)
        m_displayNames.insert(*parameter.id, QString::fromLatin1(parameter.displayKey));
    BuildTable();
}

ZDataParameterManager::~ZDataParameterManager()
{
    // Another store may have been registered since Create; that one is left in place.
    if (GetRunParameterStore() == this)
        SetRunParameterStore(nullptr);
}

void ZDataParameterManager::BuildTable()
{
    if (m_table)
        return;
    m_table = std::make_unique<ZParameterGroup>(kRunParameterGroupId, this);
    // m_table is already set when the parameters are added, so a handler of the added notice can
    // use the manager.
    for (const BuiltInParameter& parameter : kBuiltInParameters)
        m_table->AddParameter(*parameter.id, m_displayNames.value(*parameter.id),
                              parameter.attributes);
}

// The old table must go first, because BuildTable does nothing while one exists. Live and parked
// runs and added parameters are lost, but display names stay, so a changed name reaches the new
// definitions.
void ZDataParameterManager::Reset()
{
    m_table.reset();
    BuildTable();
}

// Runs and values ---------------------------------------------------------------------------------

void ZDataParameterManager::AddRun(const QUuid& runId)
{
    if (m_table)
        m_table->AddRun(runId);
}

bool ZDataParameterManager::HasRun(const QUuid& runId) const
{
    return m_table && m_table->HasRun(runId);
}

void ZDataParameterManager::RemoveRun(const QUuid& runId, bool keep)
{
    if (m_table)
        m_table->RemoveRun(runId, keep);
}

void ZDataParameterManager::RestoreRun(const QUuid& runId)
{
    if (m_table)
        m_table->RestoreRun(runId);
}

quint32 ZDataParameterManager::SetParameterValue(const QUuid& runId, const QUuid& parameterId,
                                                 const QVariant& value, bool force)
{
    if (!m_table)
        return kNoTable;
    // An undefined parameter counts as protected, so it is refused here; with force it reaches the
    // table, which answers NotDefined.
    if (!force && m_table->IsProtected(parameterId))
        return kRefused;
    return m_table->SetValue(runId, parameterId, value);
}

quint32 ZDataParameterManager::GetParameterValue(QVariant& value, const QUuid& runId,
                                                 const QUuid& parameterId) const
{
    if (!m_table)
        return kNoTable;
    return m_table->GetValue(value, runId, parameterId);
}

quint32 ZDataParameterManager::ReadRunParameter(QVariant& value, const QUuid& runId,
                                                const QUuid& parameterId) const
{
    return GetParameterValue(value, runId, parameterId);
}

// Takes the same path as SetParameterValue, so protection holds here too unless force is set.
quint32 ZDataParameterManager::WriteParameterValue(const QUuid& runId, const QUuid& parameterId,
                                                   const QVariant& value, bool force)
{
    return SetParameterValue(runId, parameterId, value, force);
}

bool ZDataParameterManager::CanChangeParameters(const QUuid& runId) const
{
    // HasRun is true only with a table, so the order of the two tests guards the pointer. Name
    // starts unprotected, but a loaded definition can change its attribute bits and with them this
    // answer.
    return HasRun(runId) && !m_table->IsProtected(RunParameterIds::Name);
}

void ZDataParameterManager::DumpRun(quint32 runNumber) const
{
    if (m_table)
        m_table->DumpRun(runNumber);
}

void ZDataParameterManager::DumpAllRuns() const
{
    for (const quint32 number : GetRunNumbers())
        DumpRun(number);
}

// ZData::IDataParameterControl --------------------------------------------------------------------

void ZDataParameterManager::SetParameterDisplayName(const QUuid& parameterId, const QString& text)
{
    // Changes names already listed and ignores other identifiers. The name stored in the table's
    // definition stays as it is until Reset builds a new table.
    const auto found = m_displayNames.find(parameterId);
    if (found != m_displayNames.end())
        found.value() = text;
}

QString ZDataParameterManager::GetParameterDisplayName(const QUuid& parameterId) const
{
    return m_displayNames.value(parameterId);
}

quint32 ZDataParameterManager::AddParameter(const QUuid& parameterId, const QString& name,
                                            quint32 attributes)
{
    if (!m_table)
        return kNoTable;
    return m_table->AddParameter(parameterId, name, attributes);
}

quint32 ZDataParameterManager::SetValueByRunNumber(quint32 runNumber, const QUuid& parameterId,
                                                   const QVariant& value)
{
    if (!m_table)
        return kNoTable;
    // There is no force here, so protected parameters such as Start Time cannot be written by run
    // number.
    if (!m_table->HasParameter(parameterId) || m_table->IsProtected(parameterId))
        return kRefused;
    // A number without a live run becomes the null identifier, which the table answers with
    // RunNotLive unless a run is stored under it.
    return m_table->SetValue(GetRunId(runNumber), parameterId, value);
}

quint32 ZDataParameterManager::GetValueByRunNumber(QVariant& value, quint32 runNumber,
                                                   const QUuid& parameterId) const
{
    if (!m_table)
        return kNoTable;
    return GetParameterValue(value, GetRunId(runNumber), parameterId);
}

QUuid ZDataParameterManager::GetRunId(quint32 runNumber) const
{
    if (!m_table)
        return QUuid();
    const QUuid runId = m_table->FindRunByKey(RunParameterIds::Number, runNumber);
    // The index alone does not prove that a run is live, so the identifier is confirmed against
    // the runs.
    return m_table->HasRun(runId) ? runId : QUuid();
}

// Answers 0 for a run that is not live and also for one whose number is still empty, so 0 does not
// tell the two apart.
quint32 ZDataParameterManager::GetRunNumber(const QUuid& runId) const
{
    QVariant number;
    if (!m_table || m_table->GetValue(number, runId, RunParameterIds::Number) != 0)
        return 0;
    return number.toUInt();
}

int ZDataParameterManager::GetRunCount() const
{
    return m_table ? m_table->RunCount() : 0;
}

bool ZDataParameterManager::HasRunNumber(quint32 runNumber) const
{
    return !GetRunId(runNumber).isNull();
}

std::vector<quint32> ZDataParameterManager::GetRunNumbers() const
{
    std::vector<quint32> numbers;
    if (!m_table)
        return numbers;
    // The numbers come from the index in ascending order; two runs loaded with the same number
    // appear once.
    for (const quint32 number : m_table->IndexKeys(RunParameterIds::Number))
        numbers.push_back(number);
    return numbers;
}

QList<quint32>
ZDataParameterManager::FindRunNumbers(const QList<QPair<QUuid, QVariant>>& criteria) const
{
    return m_table ? m_table->FindRuns(criteria) : QList<quint32>();
}

// The table's notices -----------------------------------------------------------------------------

void ZDataParameterManager::OnParameterValueChanged(
    ZData::ZDataParameterValueChangedEventArgs& args)
{
    // Without listeners the search for the run number is spared.
    if (ValueChanged.Count() == 0)
        return;
    // The table stores before it notifies, so a renumbered run reports its new number.
    if (args.runNumber == 0 && !args.runId.isNull())
        args.runNumber = GetRunNumber(args.runId);
    ValueChanged.Raise(this, args);
}

void ZDataParameterManager::OnParameterAdded(ZData::ZDataGroupParameterEventArgs& args)
{
    if (ParameterAdded.Count() > 0)
        ParameterAdded.Raise(this, args);
}

// Saved form --------------------------------------------------------------------------------------

void ZDataParameterManager::Save(QDomElement& element) const
{
    if (!m_table)
        return;
    QDomElement group = element.ownerDocument().createElement(QStringLiteral("RunParameterGroup"));
    // The table creates its children through the group's owner document, which works before the
    // group is attached to the element.
    m_table->Save(group);
    element.appendChild(group);
}

void ZDataParameterManager::Load(const QDomElement& element)
{
    if (!m_table)
        return;
    // If the group is missing, a null element is passed on: the table finds no children and keeps
    // what it holds. Loading adds to the present table, so runs the document does not list stay
    // unless Reset comes first.
    m_table->Load(element.firstChildElement(QStringLiteral("RunParameterGroup")));
}
