// XML, byte and drag-and-drop forms of data tokens.
#include "foundation/data_token.h"

#include "foundation/data_source_types.h"
#include "foundation/unit_codes.h"

#include <QDataStream>
#include <QDomElement>
#include <QMimeData>

// Builds data tokens and converts them to and from three external forms: XML attributes, a compact
// byte array and a drag-and-drop payload. The byte array stores the ids as raw QUuid values, while
// the drag payload stores them as text, so neither reader can take the other's output. Both binary
// readers decode into locals and assign the whole token only once the stream status is good. The
// static drag queries go through the same reader with a temporary token.
ZDataToken::ZDataToken(const QUuid& euid, const QUuid& dataSetId, std::int32_t sourceType,
                       std::int32_t unitType)
    : m_euid(euid), m_dataSetId(dataSetId), m_sourceType(sourceType), m_unitType(unitType)
{
}

// The result of the read can be ignored: a failed read leaves the members at their defaults, which
// is the empty token.
ZDataToken::ZDataToken(const QMimeData* mime)
{
    FromMimeData(mime);
}

ZDataToken::ZDataToken(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    QDataStream stream(bytes);
    std::int32_t sourceType = 0;
    QUuid euid;
    QUuid dataSetId;
    std::int32_t unitType = -1;
    // The order and integer widths must match ToByteArray: 4 + 16 + 16 + 4 = 40 bytes.
    stream >> sourceType >> euid >> dataSetId >> unitType;
    // A truncated form (a damaged attribute in a document) leaves the empty token rather than a
    // token made of parts.
    if (stream.status() != QDataStream::Ok)
        return;
    *this = ZDataToken(euid, dataSetId, sourceType, unitType);
}

const ZDataToken& ZDataToken::Empty()
{
    static const ZDataToken empty;
    return empty;
}

bool ZDataToken::SetUnitType(std::int32_t unit)
{
    // The current unit is accepted before the conversion check, so setting it again succeeds even
    // for unit -1.
    if (unit == m_unitType)
        return true;
    if (!UnitsAreConvertible(m_unitType, unit))
        return false;
    m_unitType = unit;
    return true;
}

ZDataToken ZDataToken::WithoutDataSetID() const
{
    // Source type and unit are kept; since equality compares the unit, the result equals a
    // whole-source token only when both have the same unit.
    ZDataToken copy(*this);
    copy.m_dataSetId = QUuid();
    return copy;
}

void ZDataToken::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("EUID"), m_euid.toString());
    element.setAttribute(QStringLiteral("TokenDataSetID"), m_dataSetId.toString());
    element.setAttribute(QStringLiteral("TokenDataSourceType"), QString::number(m_sourceType));
    element.setAttribute(QStringLiteral("TokenUnitType"), QString::number(m_unitType));
}

void ZDataToken::Load(const QDomElement& element)
{
    m_euid = QUuid(element.attribute(QStringLiteral("EUID")));
    m_dataSetId = QUuid(element.attribute(QStringLiteral("TokenDataSetID")));
    // Negative or malformed types read as 0 (not set); a missing unit reads as 0, not -1, as
    // documents have always been read.
    m_sourceType = static_cast<std::int32_t>(
        element.attribute(QStringLiteral("TokenDataSourceType")).toUInt());
    m_unitType = element.attribute(QStringLiteral("TokenUnitType")).toInt();
}

QByteArray ZDataToken::ToByteArray() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << m_sourceType << m_euid << m_dataSetId << m_unitType;
    return bytes;
}

void ZDataToken::WriteMimeData(QMimeData* mime, const QString& format) const
{
    if (!mime)
        return;
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // ReadMimeData extracts these fields in the same order and with the same types, ids as
    // QString; change both together.
    stream << m_sourceType << m_euid.toString() << m_dataSetId.toString() << m_unitType;
    mime->setData(format, payload);
}

bool ZDataToken::ReadMimeData(const QMimeData* mime, const QString& format)
{
    if (!mime)
        return false;
    const QByteArray payload = mime->data(format);
    if (payload.isEmpty())
        return false;
    QDataStream stream(payload);
    std::int32_t sourceType = 0;
    QString euid;
    QString dataSetId;
    std::int32_t unitType = -1;
    stream >> sourceType >> euid >> dataSetId >> unitType;
    // The status covers only the stream layout: id text that is no UUID becomes a null id and the
    // read still succeeds.
    if (stream.status() != QDataStream::Ok)
        return false;
    *this = ZDataToken(QUuid(euid), QUuid(dataSetId), sourceType, unitType);
    return true;
}

bool ZDataToken::IsDroppableToken(const QMimeData* mime)
{
    ZDataToken token;
    // Only the MimeFormat payload is looked at, so a drag that carries just the indirect format is
    // not droppable here.
    if (!token.FromMimeData(mime))
        return false;
    return IsSingleValueSourceType(token.m_sourceType) ||
           IsMeasurementSourceType(token.m_sourceType);
}

std::int32_t ZDataToken::DropSourceType(const QMimeData* mime)
{
    ZDataToken token;
    // A result of 0 can also come from a readable token whose source type is 0.
    if (!token.FromMimeData(mime))
        return 0;
    return token.m_sourceType;
}
