// Snapshot measurements: sets over an index column made for each snapshot, the base's qualifier
// followed through its changed and name-changed events, and the saved binding to the base.
#include "data/measurements/snapshot_measurement.h"

#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_services.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/uid_manager.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>

namespace {

// Builds the data sets of a snapshot and derives its display names from its own names plus a
// qualifier taken from the base source. SubscribeToBase, run by the full constructor and by Load,
// copies the base's qualifier text and flags and adds the two handlers; these later compare the
// base's flags with the copies and raise this source's own events when they differ. The base is
// found through the repository, so it has to be there first.
const QString kSnapshotStorageType = QStringLiteral("UserBuffStorageType");
const QString kSnapshotIndVarType = QStringLiteral("MeasurementIndVarType");
const QString kSnapshotNaturalType = QStringLiteral("NaturalIndependentVarType");
const QString kSnapshotNaturalSource = QStringLiteral("NaturalIndependentDataSourceID");
const QString kSnapshotBase = QStringLiteral("BaseSourceID");
const QString kSnapshotType = QStringLiteral("MeasurementSnapshotType");
constexpr qint32 kQualifiedName = 0x1;

} // namespace

ZSnapshotMeasurement::ZSnapshotMeasurement() : ZMeasurementWithFace(QUuid()) {}

// The data group is worked out from the snapshotType parameter, not from the member, so it does
// not depend on the order in which members are initialised. Subscribing comes last because it may
// overwrite the qualifier fields.
ZSnapshotMeasurement::ZSnapshotMeasurement(const QUuid& euid, qint32 genericType,
                                           const QUuid& baseSourceId, qint32 snapshotType)
    : ZMeasurementWithFace(euid), m_measurementIndVarType(2),
      m_storageType(ZStorageFactory::kNumbers), m_baseSourceId(baseSourceId),
      m_snapshotType(snapshotType), m_snapshotDataGroup(DataGroupOfType(snapshotType))
{
    SetGenericTypeField(genericType);
    SetDataGroup(m_snapshotDataGroup);
    SubscribeToBase();
}

ZSnapshotMeasurement::~ZSnapshotMeasurement()
{
    // The sets were given a pointer to this measurement when they were made, so they are deleted
    // while it is still whole.
    DeleteDataSetsOnDestruction();
    AnnounceDestruction();
}

// Shared by the constructor and Load so that both derive the same group. A type other than
// histogram or FFT gives None.
qint32 ZSnapshotMeasurement::DataGroupOfType(qint32 type)
{
    switch (type) {
    case kHistogram:
        return DataGroup::HistogramSnapshot;
    case kFft:
        return DataGroup::FFTSnapshot;
    default:
        return DataGroup::None;
    }
}

qint32 ZSnapshotMeasurement::GetSourceType() const
{
    return DataSourceType::SnapshotMeasurement;
}

void ZSnapshotMeasurement::SetNaturalIndependentVarType(qint32 type)
{
    // The two setters keep the pair consistent: a source identifier stays only with
    // kNaturalFromSource, and another type clears it.
    m_naturalIndependentVarType = type;
    if (type != kNaturalFromSource)
        m_naturalIndependentDataSourceId = QUuid();
}

void ZSnapshotMeasurement::SetNaturalIndependentSource(const QUuid& sourceId)
{
    m_naturalIndependentVarType = kNaturalFromSource;
    m_naturalIndependentDataSourceId = sourceId;
}

qint32 ZSnapshotMeasurement::GetNaturalIndVarType(QUuid& sourceId) const
{
    sourceId = m_naturalIndependentDataSourceId;
    return m_naturalIndependentVarType;
}

ZData::IDataEdit* ZSnapshotMeasurement::GetDataSetEdit(const QUuid& id)
{
    ZDataSet* set = GetDataSet(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

void ZSnapshotMeasurement::CreateSnapshotDataSet(const QString& name, QUuid& id, qint32 runNumber)
{
    // A load form that never loaded a storage kind makes numbers, the only kind snapshots hold.
    const int kind = m_storageType == ZStorageFactory::kTexts ? ZStorageFactory::kTexts
                                                              : ZStorageFactory::kNumbers;
    auto values = ZStorageFactory::CreateValueCache(kind, 0, 1e-9);
    auto index = ZStorageFactory::CreateIndexCache();
    // Returns before an identifier is made, so on failure no set is added and a null id stays
    // null.
    if (!values || !index)
        return;
    // A null id is filled in for the caller, who can then find the new set by it; an id passed in
    // is used as it is.
    if (id.isNull())
        id = ZExperimentUIDManager::Instance().CreateUid();
    auto set = std::make_unique<ZDataSet>(id, runNumber, GetDataGroupKind(), false,
                                          m_measurementIndVarType, std::move(index),
                                          std::move(values), this);
    set->SetName(name);
    AddDataSet(std::move(set));
}

// Names and the base's qualifier ----------------------------------------------------------------

QString ZSnapshotMeasurement::Qualified(const QString& name, bool qualify) const
{
    // An empty qualifier returns the bare name, so a source without a base is not given an empty
    // label part.
    if (!qualify || m_baseQualifier.isEmpty())
        return name;
    return FormatLabelWithUnits(name, m_baseQualifier, false);
}

// The kQualifiedName bit adds the qualifier whatever m_qualifiesNames says, unlike the display
// names below. The qualifier goes on before the symbol is joined, so it belongs to the name and
// the joined symbol stays plain. A symbol name never has the symbol joined to itself.
QString ZSnapshotMeasurement::GetName(qint32 kind, qint32 flags) const
{
    QString name = GetNameOfKind(kind);
    if (flags & kQualifiedName)
        name = Qualified(name, true);
    if ((flags & kWithSymbol) && kind != kSymbolName)
        name = JoinSymbolName(name, GetSymbolName(), false);
    return name;
}

QString ZSnapshotMeasurement::GetDisplayLongName() const
{
    return Qualified(GetLongName(), m_qualifiesNames);
}

QString ZSnapshotMeasurement::GetDisplayShortName() const
{
    return Qualified(GetShortName(), m_qualifiesNames);
}

QString ZSnapshotMeasurement::GetDisplaySymbolName() const
{
    return Qualified(GetSymbolName(), m_qualifiesSymbol);
}

void ZSnapshotMeasurement::SetQualifierFlag(bool flag)
{
    if (flag == m_qualifiesNames)
        return;
    m_qualifiesNames = flag;
    RaiseChanged();
}

void ZSnapshotMeasurement::SubscribeToBase()
{
    if (m_baseSourceId.isNull())
        return;
    IRepositoryServices* services = GetRepositoryServices();
    ZData::IDataSource* base = services ? services->FindSource(m_baseSourceId) : nullptr;
    if (!base)
        return;
    base->Changed.AddDelegate(this, &ZSnapshotMeasurement::OnBaseChanged);
    base->NameChanged.AddDelegate(this, &ZSnapshotMeasurement::OnBaseNameChanged);
    // The base's present state is copied without raising an event. The handlers react only to a
    // difference from these copies, so they need this starting point.
    if (const ZDataSource* object = ZDataRepository::ToDataSource(base)) {
        m_baseQualifier = object->GetQualifierText();
        m_qualifiesNames = object->GetQualifierFlag();
        m_qualifiesSymbol = object->GetQualifierOption();
    }
}

void ZSnapshotMeasurement::OnBaseChanged(ZData::IDataSource* base)
{
    const ZDataSource* object = ZDataRepository::ToDataSource(base);
    if (!object || object->GetQualifierFlag() == m_qualifiesNames)
        return;
    // Text and flag are both updated before the event, so a subscriber that asks for the display
    // names gets the new ones.
    m_baseQualifier = object->GetQualifierText();
    m_qualifiesNames = object->GetQualifierFlag();
    RaiseChanged();
}

void ZSnapshotMeasurement::OnBaseNameChanged(ZData::IDataSource* base,
                                             ZData::ZNameChangedEventArgs& args)
{
    if (args.nameKind != ZData::ZNameChangedEventArgs::SymbolName)
        return;
    const ZDataSource* object = ZDataRepository::ToDataSource(base);
    if (!object || object->GetQualifierOption() == m_qualifiesSymbol)
        return;
    ZData::ZNameChangedEventArgs own;
    // The old name has to be read before the fields change, because GetDisplaySymbolName builds it
    // from them. For symbol S and qualifier Q, switching the option on reports S as the old name
    // and S labelled with Q as the new one.
    own.oldName = GetDisplaySymbolName();
    m_qualifiesSymbol = object->GetQualifierOption();
    m_baseQualifier = object->GetQualifierText();
    own.newName = GetDisplaySymbolName();
    own.nameKind = ZData::ZNameChangedEventArgs::SymbolName;
    RaiseNameChanged(own);
}

// Saved form ------------------------------------------------------------------------------------

void ZSnapshotMeasurement::Save(QDomElement& element) const
{
    ZMeasurementWithFace::Save(element);
    element.setAttribute(kSnapshotStorageType, m_storageType);
    element.setAttribute(kSnapshotIndVarType, m_measurementIndVarType);
    element.setAttribute(kSnapshotNaturalType, m_naturalIndependentVarType);
    element.setAttribute(kSnapshotNaturalSource, m_naturalIndependentDataSourceId.toString());
    // Only the base's identifier is written here, not the qualifier text or flags, since
    // SubscribeToBase reads those from the base again on loading.
    element.setAttribute(kSnapshotBase, m_baseSourceId.toString());
    element.setAttribute(kSnapshotType, m_snapshotType);
}

void ZSnapshotMeasurement::Load(const QDomElement& element)
{
    ZMeasurementWithFace::Load(element);
    m_storageType = XmlIntAttribute(element, kSnapshotStorageType);
    m_measurementIndVarType = XmlIntAttribute(element, kSnapshotIndVarType);
    m_naturalIndependentVarType = XmlIntAttribute(element, kSnapshotNaturalType);
    m_naturalIndependentDataSourceId = QUuid(element.attribute(kSnapshotNaturalSource));
    if (element.hasAttribute(kSnapshotBase)) {
        m_baseSourceId = QUuid(element.attribute(kSnapshotBase));
        // Needs the identifier set just above, and finds the base only if it is already in the
        // repository.
        SubscribeToBase();
    }
    // An element without the type attribute is read as a histogram.
    m_snapshotType =
        element.hasAttribute(kSnapshotType) ? XmlIntAttribute(element, kSnapshotType) : kHistogram;
    // Sets made after loading join the group of their kind of snapshot, as before saving;
    // loaded sets keep the group saved with them.
    m_snapshotDataGroup = DataGroupOfType(m_snapshotType);
}
