// The compact datasheet image (.sds, and a smart sensor's datasheet memory): reading with the
// checks that reject a damaged image, and writing. Images come from sensor memory on device
// threads, so every read is bounded by the bytes given and every failure is a status code.
#include "datasheets/sensor_datasheet.h"

#include "foundation/binary_io.h"

#include <algorithm>

namespace {

constexpr int kModelBytes = 10;
constexpr int kIconBytes = 32;
constexpr int kVersionBytes = 4;
constexpr int kMaxInputIds = 16;
// The calc record's length byte is signed.
constexpr int kMaxCalcRecordLength = 127;
constexpr int kCommandEntryBytes = 18;

enum ExtensionTag : int {
    SupportedCommandsBlock = 1,
    LocalizedTextsBlock = 2,
    ShortNamesBlock = 3,
};

double ReadNumber(ZBinaryReader& reader, bool fixedPoint)
{
    return fixedPoint ? reader.ReadFixed16() : reader.ReadFloat();
}

void WriteNumber(ZBinaryWriter& writer, double value, bool fixedPoint)
{
    if (fixedPoint)
        writer.WriteFixed16(value);
    else
        writer.WriteFloat(value);
}

std::uint8_t ReadByte(ZBinaryReader& reader)
{
    return static_cast<std::uint8_t>(reader.ReadInt8());
}

// Moves past n bytes; when fewer remain the reader's overrun flag is set and nothing moves.
void Skip(ZBinaryReader& reader, std::size_t n)
{
    char scratch[64];
    if (n > reader.Remaining()) {
        reader.ReadBytes(scratch, n);
        return;
    }
    while (n > 0) {
        const std::size_t chunk = std::min(n, sizeof scratch);
        reader.ReadBytes(scratch, chunk);
        n -= chunk;
    }
}

// Bytes a text8 takes: its Latin-1 bytes up to the first NUL, and the terminator.
int Text8Length(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const int nul = bytes.indexOf('\0');
    return (nul < 0 ? bytes.size() : nul) + 1;
}

int FunctionParamCount(int subtype)
{
    switch (subtype) {
    case 1:
    case 3:
    case 5:
    case 13:
    case 14:
        return 1;
    case 2:
    case 4:
    case 7:
        return 2;
    case 15:
        return 4;
    default:
        return 0;
    }
}

int FirstInput(const QVector<int>& inputs)
{
    return inputs.isEmpty() ? 0 : inputs.first();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DatasheetCalc

bool DatasheetCalc::ReadBinary(ZBinaryReader& reader)
{
    inputs.clear();
    params.clear();
    type = reader.ReadInt8();
    const int length = reader.ReadInt8();
    int paramCount = 0;
    switch (type) {
    case CalcDirect:
        dataSize = 4;
        break;
    case CalcRawAnalog:
    case CalcRawDigital:
        dataSize = reader.ReadInt8();
        break;
    case CalcFactoryCal:
        inputs.append(reader.ReadUInt16());
        paramCount = 4;
        break;
    case CalcUserCal: {
        inputs.append(reader.ReadUInt16());
        const std::uint8_t flags = ReadByte(reader);
        for (int i = 0; i < 4; ++i)
            calFlags[i] = (flags >> i) & 1;
        paramCount = 4;
        break;
    }
    case CalcFunction:
        inputs.append(reader.ReadUInt16());
        subtype = reader.ReadInt8();
        paramCount = FunctionParamCount(subtype);
        break;
    case CalcPolynomial:
        inputs.append(reader.ReadUInt16());
        paramCount = std::max(0, (length - 2) / 4);
        break;
    case CalcText:
        text = reader.ReadString();
        break;
    case CalcMultiInput: {
        const int count = std::min<int>(reader.ReadInt8(), kMaxInputIds);
        for (int i = 0; i < count; ++i)
            inputs.append(reader.ReadUInt16());
        subtype = reader.ReadInt8();
        paramCount = subtype == 8 ? 4 : 0;
        break;
    }
    default:
        break;
    }
    const bool fixedPoint = FixedPoint();
    for (int i = 0; i < paramCount && !reader.Overrun(); ++i)
        params.append(ReadNumber(reader, fixedPoint));
    return !reader.Overrun();
}

int DatasheetCalc::RecordLength() const
{
    int body = 0;
    switch (type) {
    case CalcRawAnalog:
    case CalcRawDigital:
        body = 1;
        break;
    case CalcFactoryCal:
    case CalcPolynomial:
        body = 2;
        break;
    case CalcUserCal:
    case CalcFunction:
        body = 3;
        break;
    case CalcText:
        body = Text8Length(text);
        break;
    case CalcMultiInput:
        body = 1 + 2 * std::min(inputs.size(), kMaxInputIds) + 1;
        break;
    default:
        break;
    }
    return body + 4 * params.size();
}

bool DatasheetCalc::WriteBinary(ZBinaryWriter& writer) const
{
    // A longer record would wrap its length byte, and readers would misread every record after
    // it: such a calculation has no compact form.
    const int length = RecordLength();
    if (length > kMaxCalcRecordLength)
        return false;
    writer.WriteInt8(type);
    writer.WriteInt8(length);
    switch (type) {
    case CalcRawAnalog:
    case CalcRawDigital:
        writer.WriteInt8(dataSize);
        break;
    case CalcFactoryCal:
    case CalcPolynomial:
        writer.WriteInt16(FirstInput(inputs));
        break;
    case CalcUserCal: {
        writer.WriteInt16(FirstInput(inputs));
        int flags = 0;
        for (int i = 0; i < 4; ++i)
            flags |= calFlags[i] ? (1 << i) : 0;
        writer.WriteInt8(flags);
        break;
    }
    case CalcFunction:
        writer.WriteInt16(FirstInput(inputs));
        writer.WriteInt8(subtype);
        break;
    case CalcText:
        writer.WriteLatin1String(text);
        break;
    case CalcMultiInput:
        writer.WriteInt8(inputs.size());
        for (int i = 0; i < inputs.size() && i < kMaxInputIds; ++i)
            writer.WriteInt16(inputs[i]);
        writer.WriteInt8(subtype);
        break;
    default:
        break;
    }
    const bool fixedPoint = FixedPoint();
    for (const double param : params)
        WriteNumber(writer, param, fixedPoint);
    return !writer.Overrun();
}

// ---------------------------------------------------------------------------------------------
// DatasheetMeasurement

bool DatasheetMeasurement::ReadBinary(ZBinaryReader& reader)
{
    id = reader.ReadUInt16();
    name = reader.ReadString();
    units = reader.ReadString();
    if (!calc.ReadBinary(reader))
        return false;

    const std::uint8_t flags = ReadByte(reader);
    if (UsesLegacyFlags()) {
        visibleSds = flags != 0;
        trovixDefault = visibleSds;
        internal = false;
        trovixDisplay = true;
    } else {
        visibleSds = flags & 0x01;
        internal = flags & 0x02;
        trovixDefault = flags & 0x04;
        trovixDisplay = flags & 0x08;
        zeroOnRead = flags & 0x40;
        offsetZero = flags & 0x80;
    }

    const bool fixedPoint = FixedPoint();
    accuracy = ReadNumber(reader, fixedPoint);
    precision = ReadByte(reader);
    display = ReadByte(reader);
    minimum = ReadNumber(reader, fixedPoint);
    maximum = ReadNumber(reader, fixedPoint);
    typicalMin = ReadNumber(reader, fixedPoint);
    typicalMax = ReadNumber(reader, fixedPoint);
    return !reader.Overrun();
}

bool DatasheetMeasurement::WriteBinary(ZBinaryWriter& writer) const
{
    writer.WriteInt16(id);
    writer.WriteLatin1String(name);
    writer.WriteLatin1String(units);
    if (!calc.WriteBinary(writer))
        return false;

    int flags = 0;
    if (UsesLegacyFlags()) {
        flags = visibleSds ? 1 : 0;
    } else {
        flags = (visibleSds ? 0x01 : 0) | (internal ? 0x02 : 0) | (trovixDefault ? 0x04 : 0) |
                (trovixDisplay ? 0x08 : 0) | (zeroOnRead ? 0x40 : 0) | (offsetZero ? 0x80 : 0);
    }
    writer.WriteInt8(flags);

    const bool fixedPoint = FixedPoint();
    WriteNumber(writer, accuracy, fixedPoint);
    writer.WriteInt8(precision);
    writer.WriteInt8(display);
    WriteNumber(writer, minimum, fixedPoint);
    WriteNumber(writer, maximum, fixedPoint);
    WriteNumber(writer, typicalMin, fixedPoint);
    WriteNumber(writer, typicalMax, fixedPoint);
    return !writer.Overrun();
}

// ---------------------------------------------------------------------------------------------
// SensorDatasheet

void SensorDatasheet::SortMeasurements()
{
    std::stable_sort(measurements.begin(), measurements.end(),
                     [](const std::unique_ptr<DatasheetMeasurement>& a,
                        const std::unique_ptr<DatasheetMeasurement>& b) {
                         if (!a || !b)
                             return a && !b;
                         return a->id < b->id;
                     });
}

bool SensorDatasheet::ReadBinary(const QByteArray& bytes)
{
    status = DatasheetStatus::None;
    Clear();
    ZBinaryReader reader(bytes.constData(), static_cast<std::size_t>(bytes.size()));

    id = reader.ReadUInt16();
    fixedPointParams = UsesFixedPoint(id);
    maxDatasheetSize = reader.ReadUInt16();
    size = reader.ReadUInt16();
    // A failed read leaves the cursor in place, so fields after it are read from the wrong
    // bytes: only fields read before any overrun are judged, a cut image is malformed.
    const bool sizeRead = !reader.Overrun();
    extensionSize = reader.ReadUInt16();
    sensorClass = reader.ReadUInt16();
    version.fill('\0');
    reader.ReadBytes(version.data(), kVersionBytes);
    char modelBytes[kModelBytes] = {};
    reader.ReadBytes(modelBytes, kModelBytes);
    model = QString::fromUtf8(modelBytes, static_cast<int>(qstrnlen(modelBytes, kModelBytes)))
                .trimmed();
    const std::uint16_t count = reader.ReadUInt16();
    const bool countRead = !reader.Overrun();
    icon = QByteArray(kIconBytes, '\0');
    reader.ReadBytes(icon.data(), kIconBytes);
    name = reader.ReadString();
    minRate = reader.ReadUInt32();
    maxRate = reader.ReadUInt32();
    defaultRate = reader.ReadUInt32();
    latency = reader.ReadUInt32();
    warmup = reader.ReadUInt32();

    if (sizeRead && (size > kMaxCompactDatasheetSize || size > maxDatasheetSize)) {
        status = DatasheetStatus::TooLarge;
        return false;
    }
    if (countRead && count > kMaxCompactMeasurements) {
        status = DatasheetStatus::TooManyMeasurements;
        return false;
    }
    if (!reader.Overrun()) {
        for (int i = 0; i < count; ++i) {
            if (!AddMeasurement().ReadBinary(reader)) {
                status = DatasheetStatus::Malformed;
                return false;
            }
        }
    }
    SortMeasurements();

    if (!reader.Overrun()) {
        const std::size_t checksumAt = reader.Position();
        checksum = reader.ReadUInt32();
        if (reader.Overrun()) {
            status = DatasheetStatus::ChecksumMissing;
            return false;
        }
        if (checksum != DatasheetChecksum(bytes.constData(), checksumAt)) {
            status = DatasheetStatus::ChecksumMismatch;
            return false;
        }
        if (static_cast<std::uint16_t>(reader.Position()) != size) {
            status = DatasheetStatus::SizeMismatch;
            return false;
        }
        if (VersionNumber() >= 0x20000 && extensionSize > 4)
            ReadExtension(bytes, reader);
    }
    if (status == DatasheetStatus::None && reader.Overrun())
        status = DatasheetStatus::Malformed;
    return status == DatasheetStatus::None;
}

bool SensorDatasheet::ReadExtension(const QByteArray& bytes, ZBinaryReader& reader)
{
    const std::size_t start = reader.Position();
    const std::size_t end = start + extensionSize - 4;
    while (reader.Position() != end) {
        // Once past its end the extension can only be malformed.
        if (reader.Position() > end) {
            status = DatasheetStatus::Malformed;
            break;
        }
        const int tag = reader.ReadInt8();
        const std::size_t blockLength = reader.ReadUInt16();
        const std::size_t blockEnd = reader.Position() + blockLength;
        // Each entry loop below stops at an overrun and at an entry that consumed nothing: a
        // block length pointing past the image must not keep a device thread spinning.
        switch (tag) {
        case SupportedCommandsBlock: {
            const std::size_t capacity = blockLength / kCommandEntryBytes;
            for (std::size_t stored = 0;
                 !reader.Overrun() && reader.Position() < blockEnd && stored < capacity; ++stored) {
                SupportedCommand command;
                command.commandId = ReadByte(reader);
                command.size = ReadByte(reader);
                Skip(reader, kCommandEntryBytes - 2);
                if (reader.Overrun())
                    break;
                supportedCommands.append(command);
            }
            break;
        }
        case LocalizedTextsBlock:
            languageId = reader.ReadUInt16();
            localizedName = reader.ReadWideString();
            while (!reader.Overrun() && reader.Position() < blockEnd) {
                const std::size_t entryStart = reader.Position();
                DatasheetMeasurement* measurement = FindMeasurement(reader.ReadUInt16());
                if (measurement) {
                    measurement->localizedName = reader.ReadWideString();
                    measurement->localizedUnits = reader.ReadWideString();
                    measurement->localizedShortName = reader.ReadWideString();
                }
                if (reader.Position() == entryStart)
                    break;
            }
            break;
        case ShortNamesBlock:
            while (!reader.Overrun() && reader.Position() < blockEnd) {
                const std::size_t entryStart = reader.Position();
                DatasheetMeasurement* measurement = FindMeasurement(reader.ReadUInt16());
                if (measurement)
                    measurement->shortName = reader.ReadString();
                if (reader.Position() == entryStart)
                    break;
            }
            break;
        default:
            Skip(reader, blockLength);
            break;
        }
        if (reader.Position() != blockEnd || reader.Overrun())
            status = DatasheetStatus::Malformed;
        if (reader.Overrun())
            break;
    }

    if (!reader.Overrun() && status == DatasheetStatus::None) {
        const std::size_t checksumAt = reader.Position();
        checksum = reader.ReadUInt32();
        if (reader.Overrun())
            status = DatasheetStatus::ChecksumMissing;
        else if (checksum != DatasheetChecksum(bytes.constData() + start, checksumAt - start))
            status = DatasheetStatus::ChecksumMismatch;
    }
    return !reader.Overrun() && status == DatasheetStatus::None;
}

bool SensorDatasheet::WriteBinary(QByteArray& out)
{
    status = DatasheetStatus::None;
    fixedPointParams = UsesFixedPoint(id);
    out = QByteArray(kMaxCompactDatasheetSize, '\0');
    char* buffer = out.data();
    ZBinaryWriter writer(buffer, static_cast<std::size_t>(out.size()));

    writer.WriteInt16(id);
    writer.WriteInt16(maxDatasheetSize);
    writer.WriteInt16(size);
    writer.WriteInt16(extensionSize);
    writer.WriteInt16(sensorClass);
    writer.WriteBytes(version.data(), kVersionBytes);
    QByteArray modelBytes = model.toLatin1().left(kModelBytes);
    modelBytes.append(QByteArray(kModelBytes - modelBytes.size(), '\0'));
    writer.WriteBytes(modelBytes.constData(), kModelBytes);
    writer.WriteInt16(static_cast<int>(measurements.size()));
    QByteArray iconBytes = icon.left(kIconBytes);
    iconBytes.append(QByteArray(kIconBytes - iconBytes.size(), '\0'));
    writer.WriteBytes(iconBytes.constData(), kIconBytes);
    writer.WriteLatin1String(name);
    for (const std::uint32_t value : {minRate, maxRate, defaultRate, latency, warmup})
        writer.WriteInt32(static_cast<std::int32_t>(value));

    const auto finish = [&](std::uint32_t failure) {
        status = failure;
        out.truncate(static_cast<int>(writer.Position()));
        return false;
    };
    if (measurements.size() > static_cast<std::size_t>(kMaxCompactMeasurements))
        return finish(DatasheetStatus::TooManyMeasurements);

    SortMeasurements();
    for (const auto& measurement : measurements) {
        if (!measurement || !measurement->WriteBinary(writer))
            return finish(DatasheetStatus::Malformed);
    }

    if (writer.Overrun())
        return finish(DatasheetStatus::Malformed);
    writer.WriteInt16(static_cast<int>(writer.Position() + 4), 4);
    const std::size_t checksumAt = writer.Position();
    writer.WriteInt32(0);
    if (!writer.Overrun() && VersionNumber() >= 0x20000)
        WriteExtension(writer, buffer);
    // The main checksum covers ExtSize, which the extension has just patched.
    writer.WriteInt32(static_cast<std::int32_t>(DatasheetChecksum(buffer, checksumAt)),
                      static_cast<std::uint32_t>(checksumAt));
    if (writer.Overrun())
        return finish(DatasheetStatus::Malformed);
    out.truncate(static_cast<int>(writer.Position()));
    return true;
}

void SensorDatasheet::WriteExtension(ZBinaryWriter& writer, const char* buffer)
{
    const std::size_t start = writer.Position();
    std::size_t lengthAt = 0;
    const auto beginBlock = [&](int tag) {
        writer.WriteInt8(tag);
        lengthAt = writer.Position();
        writer.WriteInt16(0);
    };
    const auto endBlock = [&] {
        writer.WriteInt16(static_cast<int>(writer.Position() - lengthAt - 2),
                          static_cast<std::uint32_t>(lengthAt));
    };

    beginBlock(ShortNamesBlock);
    for (const auto& measurement : measurements) {
        writer.WriteInt16(measurement->id);
        writer.WriteLatin1String(measurement->shortName);
    }
    endBlock();

    if (languageId != 0) {
        beginBlock(LocalizedTextsBlock);
        writer.WriteInt16(languageId);
        writer.WriteWideString(localizedName);
        for (const auto& measurement : measurements) {
            writer.WriteInt16(measurement->id);
            writer.WriteWideString(measurement->localizedName);
            writer.WriteWideString(measurement->localizedUnits);
            writer.WriteWideString(measurement->localizedShortName);
        }
        endBlock();
    }

    if (!supportedCommands.isEmpty()) {
        beginBlock(SupportedCommandsBlock);
        const char reserved[kCommandEntryBytes - 2] = {};
        for (const SupportedCommand& command : supportedCommands) {
            writer.WriteInt8(command.commandId);
            writer.WriteInt8(command.size);
            writer.WriteBytes(reserved, sizeof reserved);
        }
        endBlock();
    }

    if (!writer.Overrun())
        writer.WriteInt16(static_cast<int>(writer.Position() - start + 4), 6);
    writer.WriteInt32(
        static_cast<std::int32_t>(DatasheetChecksum(buffer + start, writer.Position() - start)));
}
