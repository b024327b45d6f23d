// The selection record's ranges, comparison and saved form, and the lookups over the vectors of
// records that selection sets keep.
#include "data/bundles/selection.h"

#include "data/repository/data_repository.h"
#include "foundation/xml_helpers.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>

#include <limits>

namespace {

const QString kSelectionId = QStringLiteral("SelectionID");
const QString kSelectionToken = QStringLiteral("SelectionDataToken");
const QString kSelectionActive = QStringLiteral("SelectionActive");
const QString kSelectionInternal = QStringLiteral("SelectionInternal");
const QString kSelectionType = QStringLiteral("SelectionType");
const QString kSelectionBeginValue = QStringLiteral("SelectionBeginValue");
const QString kSelectionEndValue = QStringLiteral("SelectionEndValue");
const QString kSelectionBeginIndex = QStringLiteral("SelectionBeginIndex");
const QString kSelectionEndIndex = QStringLiteral("SelectionEndIndex");

// The token comparison that names one data column: same source, same data set.
constexpr qint32 kSameSourceAndDataSet = 0x30;

} // namespace

ZSelection::ZSelection(const QUuid& id, const ZDataToken& token)
    : Id(id), DataToken(token), Active(true)
{
}

bool ZSelection::IsEmpty() const
{
    switch (Type) {
    case ValueRange:
        return BeginValue.IsEmpty() || EndValue.IsEmpty();
    case IndexRange:
        return BeginIndex == -1 || EndIndex == -1;
    case All:
        return false;
    default:
        return true;
    }
}

void ZSelection::SelectAll()
{
    if (Type == All)
        return;
    Type = All;
    BeginIndex = EndIndex = LowIndex = HighIndex = -1;
    LowValue = ZDataValue(-std::numeric_limits<double>::infinity());
    BeginValue = LowValue;
    HighValue = ZDataValue(std::numeric_limits<double>::infinity());
    EndValue = HighValue;
}

void ZSelection::SetValueRange(const ZDataValue& a, const ZDataValue& b)
{
    if (!a.IsValid() || !b.IsValid())
        return;
    if (!(a != BeginValue) && !(b != EndValue))
        return;
    Type = ValueRange;
    BeginValue = a;
    EndValue = b;
    OrderValues();
    BeginIndex = EndIndex = LowIndex = HighIndex = -1;
}

void ZSelection::GetValueRange(ZDataValue& begin, ZDataValue& end) const
{
    begin = BeginValue;
    end = EndValue;
}

void ZSelection::GetOrderedValueRange(ZDataValue& low, ZDataValue& high) const
{
    low = LowValue;
    high = HighValue;
}

void ZSelection::SetIndexRange(std::int32_t begin, std::int32_t end)
{
    if (begin == BeginIndex && end == EndIndex)
        return;
    Type = IndexRange;
    BeginIndex = begin;
    EndIndex = end;
    OrderIndices();
    BeginValue.Clear();
    EndValue.Clear();
    LowValue.Clear();
    HighValue.Clear();
    IndicesResolved = false;
}

void ZSelection::GetBeginEndIndices(std::int32_t& begin, std::int32_t& end) const
{
    begin = BeginIndex;
    end = EndIndex;
}

void ZSelection::GetIndexRange(std::int32_t& low, std::int32_t& high) const
{
    low = LowIndex;
    high = HighIndex;
}

bool ZSelection::ContainsValue(const ZDataValue& value) const
{
    return Type == ValueRange && LowValue <= value && value <= HighValue;
}

bool ZSelection::operator==(const ZSelection& other) const
{
    if (Id != other.Id || Type != other.Type)
        return false;
    switch (Type) {
    case ValueRange:
        return LowValue == other.LowValue && HighValue == other.HighValue;
    case IndexRange:
        if (IndicesResolved != other.IndicesResolved)
            return true;
        return LowIndex == other.LowIndex && HighIndex == other.HighIndex;
    default:
        return true;
    }
}

void ZSelection::OrderValues()
{
    const bool ascending = BeginValue < EndValue;
    LowValue = ascending ? BeginValue : EndValue;
    HighValue = ascending ? EndValue : BeginValue;
}

void ZSelection::OrderIndices()
{
    const bool ascending = quint32(BeginIndex) < quint32(EndIndex);
    LowIndex = ascending ? BeginIndex : EndIndex;
    HighIndex = ascending ? EndIndex : BeginIndex;
}

void ZSelection::Save(QDomElement& element) const
{
    element.setAttribute(kSelectionId, Id.toString());
    element.setAttribute(kSelectionToken, QString::fromLatin1(DataToken.ToByteArray().toBase64()));
    XmlWriteBool(element, kSelectionActive, Active);
    XmlWriteBool(element, kSelectionInternal, Internal);
    element.setAttribute(kSelectionType, QString::number(Type));
    QDomDocument document = element.ownerDocument();
    QDomElement begin = document.createElement(kSelectionBeginValue);
    BeginValue.Save(begin);
    element.appendChild(begin);
    QDomElement end = document.createElement(kSelectionEndValue);
    EndValue.Save(end);
    element.appendChild(end);
    element.setAttribute(kSelectionBeginIndex, QString::number(quint32(BeginIndex)));
    element.setAttribute(kSelectionEndIndex, QString::number(quint32(EndIndex)));
}

void ZSelection::Load(const QDomElement& element)
{
    Id = QUuid(element.attribute(kSelectionId));
    const QByteArray bytes = QByteArray::fromBase64(element.attribute(kSelectionToken).toLatin1());
    DataToken = bytes.isEmpty() ? ZDataToken() : ZDataToken(bytes);
    Active = false;
    XmlReadBool(element, kSelectionActive, Active);
    Internal = false;
    XmlReadBool(element, kSelectionInternal, Internal);
    Type = element.attribute(kSelectionType).toInt();
    BeginValue.Clear();
    BeginValue.Load(element.firstChildElement(kSelectionBeginValue));
    EndValue.Clear();
    EndValue.Load(element.firstChildElement(kSelectionEndValue));
    OrderValues();
    BeginIndex = std::int32_t(element.attribute(kSelectionBeginIndex).toUInt());
    EndIndex = std::int32_t(element.attribute(kSelectionEndIndex).toUInt());
    OrderIndices();
    IndicesResolved = true;
}

int IndexOfSelection(const std::vector<ZSelection>& selections, const QUuid& id)
{
    for (std::size_t i = 0; i < selections.size(); ++i) {
        if (selections[i].Id == id)
            return int(i);
    }
    return -1;
}

int IndexOfSelectionWithToken(const std::vector<ZSelection>& selections, const ZDataToken& token)
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return -1;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        if (repository->CompareTokens(selections[i].DataToken, token, kSameSourceAndDataSet))
            return int(i);
    }
    return -1;
}

uint qHash(const ZSelectionSetKey& key, uint seed)
{
    const ZDataToken& token = key.GetToken();
    return qHash(token.DataSetID().toString() + token.EUID().toString(), 0) ^ seed;
}
