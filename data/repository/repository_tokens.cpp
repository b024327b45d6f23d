// Data tokens and run queries: tokens of sources and data sets, their comparison, and what a
// token names (data set, data group, run number, run name).
#include "data/repository/data_repository.h"

#include "data/measurements/data_measurement.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "foundation/data_source_types.h"

namespace {

// Made once per process; in token comparison it stands for every source.
const QUuid& AnySourceId()
{
    // Created on the first call and unchanged until the process ends. Another process gets a
    // different id, so a token holding it means nothing once it is carried into another session.
    static const QUuid id = QUuid::createUuid();
    return id;
}

// A null source gives a default token, so GetMasterToken can pass the master pointers on without
// testing them.
ZDataToken SourceTokenOf(const ZDataSource* source)
{
    return source ? source->GetDataToken() : ZDataToken();
}

// Both tests are needed because a QVariant can have a type, and so be valid, and still be null.
bool HasRunNumber(const QVariant& number)
{
    return number.isValid() && !number.isNull();
}

} // namespace

// A reserved id that stands for the run parameters rather than an entry in the source list.
// GetDataToken tests for it before looking for a source and answers from the parameter manager.
const QUuid ZDataRepository::kRunParametersSourceId{0x5c6e25b5, 0xd97c, 0x4272, 0xa6, 0x06, 0x6f,
                                                    0x0d,       0x90,   0xed,   0x0b, 0x9e};

// Resolves the ids in a fixed order: the run-parameters id, then a live source, then the source's
// type. A source that is not live gives a default token. A measurement that does not know the data
// set still answers, but with the source's own token, so a non-empty result does not prove that
// the data set exists.
ZDataToken ZDataRepository::GetDataToken(const QUuid& sourceId, const QUuid& dataSetId) const
{
    ZDataToken token;
    if (sourceId == kRunParametersSourceId) {
        // The source id is set before the run is checked, so an unknown run still gives a token
        // that names the run parameters, with its data set id left unset.
        token.SetEUID(sourceId);
        const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        if (parameters && parameters->HasRun(dataSetId))
            token.SetDataSetID(dataSetId);
        return token;
    }
    ZDataSource* source = FindLive(sourceId);
    if (!source)
        return token;
    const qint32 type = source->GetSourceType();
    // For user-entered data the data set id is copied into the token as given, without checking
    // that such a set exists.
    if (type == DataSourceType::UserEnteredData) {
        token = source->GetDataToken();
        token.SetDataSetID(dataSetId);
        return token;
    }
    // This type test is what permits the static_cast below, which does no check of its own at run
    // time.
    if (IsMeasurementSourceType(type)) {
        const auto* measurement =
            static_cast<const ZData::IDataMeasurement*>(source->GetDataSourceInterface());
        if (const ZData::IDataInfo* set = measurement->GetDataSetInfo(dataSetId))
            return set->GetDataToken();
    }
    return source->GetDataToken();
}

// The unit is set on whatever GetDataToken returns, so even the default token of an unknown source
// comes back carrying the requested unit.
ZDataToken ZDataRepository::GetDataTokenWithUnit(const QUuid& sourceId, const QUuid& dataSetId,
                                                 qint32 unit) const
{
    ZDataToken token = GetDataToken(sourceId, dataSetId);
    SetTokenUnit(token, unit);
    return token;
}

// When the source or the name is not found, the default token is returned before the unit is
// applied, unlike in GetDataTokenWithUnit.
ZDataToken ZDataRepository::GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                                  qint32 unit) const
{
    const ZDataMeasurement* measurement = FindDataMeasurement(sourceId);
    const ZDataSet* set = measurement ? measurement->FindDataSetByName(name) : nullptr;
    if (!set)
        return ZDataToken();
    ZDataToken token = set->GetDataToken();
    SetTokenUnit(token, unit);
    return token;
}

void ZDataRepository::SetTokenUnit(ZDataToken& token, qint32 unit)
{
    // The token is built anew from its source id, data set id and source type, so that the unit
    // alone changes.
    token = ZDataToken(token.EUID(), token.DataSetID(), token.SourceType(), unit);
}

// Kinds 1 to 4 select a master; another number, or a master that is not set, gives a default
// token.
ZDataToken ZDataRepository::GetMasterToken(int kind) const
{
    switch (kind) {
    case 1:
        return SourceTokenOf(m_masterTime);
    case 2:
        return SourceTokenOf(m_masterDateTime);
    case 3:
        return SourceTokenOf(m_masterIndex);
    case 4:
        return SourceTokenOf(m_masterWavelength);
    default:
        return ZDataToken();
    }
}

// The masters' tokens do not yet depend on the argument.
ZDataToken ZDataRepository::GetMasterTimeToken(qint32) const
{
    return GetMasterToken(1);
}

ZDataToken ZDataRepository::GetMasterDateTimeToken(qint32) const
{
    return GetMasterToken(2);
}

ZDataToken ZDataRepository::GetMasterIndexToken(qint32) const
{
    return GetMasterToken(3);
}

ZDataToken ZDataRepository::GetMasterWavelengthToken(qint32) const
{
    return GetMasterToken(4);
}

ZDataToken ZDataRepository::GetAnySourceToken() const
{
    // The data set id is null, the source type 0 and the unit -1, so the source id is what marks
    // this token. CompareTokens looks for that id in its 0x10 branch.
    return ZDataToken(AnySourceId(), QUuid(), 0, -1);
}

// The flags choose what must agree. 0x10 compares sources and takes precedence over 0x01, which
// compares generic types; 0x20 compares data set ids and takes precedence over 0x02, which
// compares run numbers; 0x40 adds the unit. For example, 0x50 tests source and unit and ignores
// the data set, while 0 accepts two tokens that merely have non-null source ids.
bool ZDataRepository::CompareTokens(const ZDataToken& lhs, const ZDataToken& rhs,
                                    qint32 flags) const
{
    // Null source ids are settled before the flags are read: two null ones are equal, one null and
    // one set are not.
    if (lhs.EUID().isNull() || rhs.EUID().isNull())
        return lhs.EUID().isNull() && rhs.EUID().isNull();
    if (flags & 0x10) {
        // Independent sources match by kind instead of id, so tokens of two different sources can
        // be equal here. Both must be live, because the kind is read from the source itself.
        if (IsIndependentSourceType(lhs.SourceType())) {
            if (!IsIndependentSourceType(rhs.SourceType()))
                return false;
            const ZData::IIndependentMeasurement* left = IndependentFaceOf(FindLive(lhs.EUID()));
            const ZData::IIndependentMeasurement* right = IndependentFaceOf(FindLive(rhs.EUID()));
            if (!left || !right || left->GetIndependentKind() != right->GetIndependentKind())
                return false;
        } else if (lhs.EUID() != rhs.EUID() && lhs.EUID() != AnySourceId() &&
                   rhs.EUID() != AnySourceId()) {
            return false;
        }
    } else if (flags & 0x01) {
        const ZDataSource* left = FindLive(lhs.EUID());
        const ZDataSource* right = FindLive(rhs.EUID());
        if (!left || !right || left->GetGenericType() != right->GetGenericType())
            return false;
    }
    if (flags & 0x20) {
        if (lhs.DataSetID() != rhs.DataSetID())
            return false;
    } else if (flags & 0x02) {
        // Runs with different ids match when their numbers are equal. A failed lookup or an absent
        // number counts as a mismatch, so two runs without numbers do not match each other.
        const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        QVariant left;
        QVariant right;
        if (!parameters ||
            parameters->GetParameterValue(left, lhs.DataSetID(), RunParameterIds::Number) != 0 ||
            parameters->GetParameterValue(right, rhs.DataSetID(), RunParameterIds::Number) != 0 ||
            !HasRunNumber(left) || !HasRunNumber(right) || left != right)
            return false;
    }
    return !(flags & 0x40) || lhs.UnitType() == rhs.UnitType();
}

QUuid ZDataRepository::GetDataSetId(const QUuid& sourceId, qint32 groupKind,
                                    qint32 groupNumber) const
{
    const ZDataMeasurement* measurement = FindDataMeasurement(sourceId);
    const ZDataSet* set = measurement ? measurement->FindDataSet(groupKind, groupNumber) : nullptr;
    return set ? set->GetDataSetID() : QUuid();
}

void ZDataRepository::GetDataGroupOfToken(const ZDataToken& token, qint32& kind,
                                          qint32& number) const
{
    // Both results are set first, so the early returns below leave "no group" and -1 instead of
    // the caller's old values.
    kind = DataGroup::None;
    number = -1;
    ZDataSource* source = FindByToken(token);
    if (!source)
        return;
    ZData::IDataSource* face = source->GetDataSourceInterface();
    // A source without data sets reports its own group kind, and the number stays -1.
    if (!face->HasDataSets()) {
        kind = source->GetDataGroupKind();
        return;
    }
    if (!IsMeasurementSourceType(source->GetSourceType()))
        return;
    const ZData::IDataInfo* set =
        static_cast<ZData::IDataMeasurement*>(face)->GetDataSetInfo(token.DataSetID());
    if (set) {
        kind = set->GetDataGroupKind();
        number = set->GetDataGroupNumber();
    }
}

void ZDataRepository::GetRunNumbersOfSource(const QUuid& id, QVector<qint32>& numbers) const
{
    ZDataSource* source = FindLive(id);
    if (!source)
        return;
    if (const ZDataMeasurement* measurement = AsDataMeasurement(source)) {
        // Collected separately because numbers may already hold the caller's entries; the
        // emptiness test must concern this source alone.
        QVector<qint32> runs;
        measurement->GetDataGroupNumbers(runs, ZData::IDataMeasurement::kOrdinarySets);
        if (!runs.isEmpty()) {
            numbers += runs;
            return;
        }
    }
    // A source without run data sets answers with its own data group.
    if (source->GetDataGroupKind() != DataGroup::None)
        numbers.append(source->GetDataGroupKind());
}

ZDataSet* ZDataRepository::GetDataSetOfToken(const ZDataToken& token) const
{
    if (token.DataSetID().isNull())
        return nullptr;
    const ZDataMeasurement* measurement = FindDataMeasurement(token.EUID());
    return measurement ? measurement->GetDataSet(token.DataSetID()) : nullptr;
}

QUuid ZDataRepository::GetReservedRunId() const
{
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    return parameters ? parameters->GetRunId(kReservedRunNumber) : QUuid();
}

// The name in the run parameters goes before the data set's own name. On false, text has been
// cleared.
bool ZDataRepository::GetRunName(QString& text, const ZDataToken& token) const
{
    text.clear();
    if (token.DataSetID().isNull())
        return false;
    QVariant name;
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    // GetParameterValue reports success with 0. A stored name that is empty but not null is
    // accepted and stops the search.
    if (parameters &&
        parameters->GetParameterValue(name, token.DataSetID(), RunParameterIds::Name) == 0 &&
        name.isValid() && !name.isNull()) {
        text = name.toString();
        return true;
    }
    const ZDataMeasurement* measurement = FindDataMeasurement(token.EUID());
    const ZDataSet* set = measurement ? measurement->GetDataSet(token.DataSetID()) : nullptr;
    if (!set)
        return false;
    text = set->GetName();
    return true;
}
