// The required-versions file of the firmware folder as a damaged download leaves it: read into
// a fresh firmware table. Promises: the table keeps its rows, ids and image files; every
// version splits into a major and minor of 16 bits each; a second read once the first row has
// its version changes nothing.
//
// Input: the bytes of "versions.txt".
#include "firmware/firmware_table.h"
#include "fuzz/fuzz_support.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const FirmwareTable pristine;
    FirmwareTable table;
    QBuffer file;
    file.setData(bytes);
    file.open(QIODevice::ReadOnly);
    table.ReadRequiredVersions(file);

    FUZZ_CHECK(table.Rows().size() == pristine.Rows().size());
    for (int i = 0; i < table.Rows().size(); ++i) {
        const FirmwareTableEntry& row = table.Rows()[i];
        FUZZ_CHECK(row.firmwareId == pristine.Rows()[i].firmwareId);
        FUZZ_CHECK(row.imageFile == pristine.Rows()[i].imageFile);
        for (qint32 version : {row.requiredVersion, row.acceptFromVersion}) {
            const FirmwareVersion4 parts = TableVersion(version);
            FUZZ_CHECK(parts[0] >= 0 && parts[0] <= 0xFFFF);
            FUZZ_CHECK(parts[1] >= 0 && parts[1] <= 0xFFFF);
        }
    }
    if (table.Rows().first().requiredVersion != 0) {
        const QVector<FirmwareTableEntry> before = table.Rows();
        QBuffer again;
        again.setData(QByteArrayLiteral("Tavrel.hex 99.99\nTrovix.hex 1.1\n"));
        again.open(QIODevice::ReadOnly);
        table.ReadRequiredVersions(again);
        for (int i = 0; i < before.size(); ++i)
            FUZZ_CHECK(table.Rows()[i].requiredVersion == before[i].requiredVersion);
    }
    return 0;
}
