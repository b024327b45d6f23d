// A saved, resolvable name of one column of data: which data source, optionally which of its
// data sets, what kind of source and in which unit it is shown.
#pragma once

#include "foundation/latin1_literal.h"
#include "foundation/savable.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QUuid>

#include <cstdint>

class QMimeData;

class ZDataToken : public ISavable {
public:
    // Drag-and-drop formats; both carry the same payload.
    static constexpr QLatin1String MimeFormat = Latin1Literal("ZDataToken");
    static constexpr QLatin1String MimeFormatIndirect = Latin1Literal("ZDataTokenInd");

    // The empty token: null ids, source type 0, unit -1.
    ZDataToken() = default;
    ZDataToken(const QUuid& euid, const QUuid& dataSetId, std::int32_t sourceType,
               std::int32_t unitType);
    // The token carried by drag data in the "ZDataToken" format; empty when there is none.
    explicit ZDataToken(const QMimeData* mime);
    // The byte form of ToByteArray; empty for an empty or unreadable array.
    explicit ZDataToken(const QByteArray& bytes);
    ZDataToken(const ZDataToken&) = default;
    ZDataToken& operator=(const ZDataToken&) = default;
    ~ZDataToken() override = default;

    // The process-wide empty token that code compares against or copies.
    static const ZDataToken& Empty();

    const QUuid& EUID() const { return m_euid; }
    const QUuid& DataSetID() const { return m_dataSetId; }
    std::int32_t SourceType() const { return m_sourceType; }
    std::int32_t UnitType() const { return m_unitType; }
    void SetEUID(const QUuid& euid) { m_euid = euid; }
    void SetDataSetID(const QUuid& id) { m_dataSetId = id; }
    void SetSourceType(std::int32_t type) { m_sourceType = type; }
    // Only to the current unit or to one the current unit converts into.
    bool SetUnitType(std::int32_t unit);

    // The token of the whole source of a data-set token.
    ZDataToken WithoutDataSetID() const;

    // The source type takes no part: a token names the same column whatever its source reports.
    bool operator==(const ZDataToken& other) const
    {
        return m_euid == other.m_euid && m_dataSetId == other.m_dataSetId &&
               m_unitType == other.m_unitType;
    }
    bool operator!=(const ZDataToken& other) const { return !(*this == other); }

    // Attributes "EUID", "TokenDataSetID", "TokenDataSourceType" and "TokenUnitType".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // 40 bytes, big-endian: source type, EUID, data-set id, unit type.
    QByteArray ToByteArray() const;

    void WriteMimeData(QMimeData* mime, const QString& format) const;
    void ToMimeData(QMimeData* mime) const { WriteMimeData(mime, MimeFormat); }
    void ToMimeDataInd(QMimeData* mime) const { WriteMimeData(mime, MimeFormatIndirect); }
    // False, token unchanged, when the drag data holds no payload under format or one that does
    // not read cleanly (drag data can come from any process).
    bool ReadMimeData(const QMimeData* mime, const QString& format);
    bool FromMimeData(const QMimeData* mime) { return ReadMimeData(mime, MimeFormat); }
    bool FromMimeDataInd(const QMimeData* mime) { return ReadMimeData(mime, MimeFormatIndirect); }

    // Whether the "ZDataToken" drag data names a single value or a measurement.
    static bool IsDroppableToken(const QMimeData* mime);
    // The source type of the "ZDataToken" drag data; 0 when there is none.
    static std::int32_t DropSourceType(const QMimeData* mime);

private:
    QUuid m_euid;
    QUuid m_dataSetId;
    std::int32_t m_sourceType = 0;
    std::int32_t m_unitType = -1;
};

// The token type the graph layer's renderers answer with; a token in every respect.
class ZDataTokenProperty : public ZDataToken {
public:
    using ZDataToken::ZDataToken;
    ZDataTokenProperty() = default;
    ZDataTokenProperty(const ZDataToken& token) : ZDataToken(token) {}
};
