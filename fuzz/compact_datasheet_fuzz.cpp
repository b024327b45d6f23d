// Compact sensor datasheets (.sds images) as a sensor's memory or a file hands them over: read,
// turned into the catalogue's XML, written back and read again. An image the program wrote
// itself must read back.
//
// Input: one byte of options, then the image. Option bit 0 recomputes both checksums before the
// read, so that mutations reach the records and extension blocks behind them.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "datasheets/sensor_datasheet.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QDomDocument>
#include <QDomElement>
#include <QVector>

#include <cstring>

namespace {

quint16 Field16(const QByteArray& image, int offset)
{
    return quint16(quint8(image[offset]) | (quint8(image[offset + 1]) << 8));
}

void PutChecksum(QByteArray& image, int from, int to)
{
    const std::uint32_t sum = DatasheetChecksum(image.constData() + from, std::size_t(to - from));
    for (int k = 0; k < 4; ++k)
        image[to + k] = char(quint8(sum >> (8 * k)));
}

// The main part ends with its checksum at the size the header gives, the extension with its
// own at the extension size after that.
void RecomputeChecksums(QByteArray& image)
{
    if (image.size() < 8)
        return;
    const int size = Field16(image, 4);
    const int extension = Field16(image, 6);
    if (size < 4 || size > image.size())
        return;
    PutChecksum(image, 0, size - 4);
    if (extension > 4 && size + extension <= image.size())
        PutChecksum(image, size, size + extension - 4);
}

// Texts come from an empty strings table, so that no file of the program is read.
ZDatasheetStrings& NoStrings()
{
    static ZDatasheetStrings strings(QStringLiteral("/nonexistent/DatasheetStrings.txt"));
    return strings;
}

void Query(const SensorDatasheet& sheet)
{
    for (const auto& measurement : sheet.measurements) {
        if (!measurement)
            continue;
        sheet.IsCalibrationStage(measurement->id);
        sheet.CalibrationSource(measurement->id);
        sheet.FindMeasurement(measurement->id);
    }
    QVector<DatasheetCalc*> calcs;
    sheet.FactoryCals(calcs);
    sheet.FirstFactoryCal();
    for (const SupportedCommand& command : sheet.supportedCommands) {
        std::uint8_t size = 0;
        sheet.SupportedCommandSize(command.commandId, &size);
    }
    sheet.VersionNumber();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t options = input.Byte();
    QByteArray image = input.Rest();
    if (options & 1)
        RecomputeChecksums(image);

    SensorDatasheet sheet;
    const bool read = sheet.ReadBinary(image);
    FUZZ_CHECK(read == (sheet.status == DatasheetStatus::None));
    Query(sheet);

    QDomDocument document;
    QDomElement converted = document.createElement(QStringLiteral("Sensor"));
    ZDatasheetCatalog::RawDatasheetToDom(QString(), image, converted);
    if (!read)
        return 0;

    QDomElement saved = document.createElement(QStringLiteral("Sensor"));
    sheet.SaveXml(saved);
    SensorDatasheet fromXml;
    fromXml.LoadXml(saved, NoStrings());
    Query(fromXml);

    QByteArray written;
    if (sheet.WriteBinary(written)) {
        SensorDatasheet again;
        FUZZ_CHECK(again.ReadBinary(written));
        FUZZ_CHECK(again.measurements.size() == sheet.measurements.size());
    }
    return 0;
}
