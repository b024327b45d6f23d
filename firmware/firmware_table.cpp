// The built-in firmware table and the reading of "versions.txt".
#include "firmware/firmware_table.h"

#include "platform/regular_file.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

namespace {

struct TableRowSeed {
    int id;
    const char* stem;
    const char* file;
    const char* key;
};

// The wireless sensors' rows: image and key are formed from a stem.
TableRowSeed WirelessRow(int id, const char* stem)
{
    return {id, stem, nullptr, nullptr};
}

QVector<FirmwareTableEntry> BuiltInRows()
{
    const TableRowSeed seeds[] = {
        {1, nullptr, "Tavrel.hex", "TavrelFirmware"},
        {2, nullptr, "MfgProg.hex", "TavrelMfgFirmware"},
        {3, nullptr, "usb.jam", "TavrelCPLD"},
        {4, nullptr, "Trovix.hex", "TrovixFirmware"},
        {5, nullptr, "TrovixBoot.hex", "TrovixBootloader"},
        {6, nullptr, "Hobrin.jam", "TrovixCPLD"},
        {7, nullptr, "Gemmat.S19", "GemmatFirmware"},
        {8, nullptr, "Tavrel2.hex", "TavrelAFirmware"},
        {9, nullptr, "Usb2Serial2.hex", "USBToSerialAFirmware"},
        {10, nullptr, "TindraLinkAir.cyacd", "TindraLinkAirFirmware"},
        {11, nullptr, "TindraLink.hex", "TindraLinkFirmware"},
        {12, nullptr, "tindra_link_fpga.stp", "TindraLinkFPGA"},
        {26, nullptr, "Spectrometer.cyacd", "SpectrometerFirmware"},
        {27, nullptr, "Polarimeter.cyacd", "PolarimeterFirmware"},
        {13, nullptr, "kvtbootx.srec", "KVTExtBootLoader"},
        {14, nullptr, "kvt.srec", "KVTMainFirmware"},
        {15, nullptr, "kvtFPGA.rbf", "KVTFPGA"},
        {16, nullptr, "kvtMSP430.srec", "KVTPowerMgrFirmware"},
        {17, nullptr, "datasheets", "Datasheets"},
        {18, nullptr, "ZUR.hex", "FunctionGeneratorFirmware"},
        {19, nullptr, "ZUR_top.stp", "FunctionGeneratorFPGA"},
        {20, nullptr, "Wisplet2.hex", "Wisplet2Firmware"},
        {22, nullptr, "Dalen.hex", "DalenFirmware"},
        {28, nullptr, "Enmor.hex", "EnmorFirmware"},
        {23, nullptr, "Wisplet2Bluetooth.dfu", "iWRAP4 Firmware"},
        {24, nullptr, "TindraLinkAirBluetooth.dfu", "iWRAP5 Firmware"},
        {25, nullptr, "TindraLink2.cyacd", "TindraLinkFirmware"},
        {31, nullptr, "UsbBridge.hex", "UsbBridgeFirmware"},
        {1024, nullptr, "Wisplet3.hex", "Wisplet3Firmware"},
        WirelessRow(1025, "Vintal"),
        WirelessRow(1026, "WirelesspH"),
        WirelessRow(1027, "WirelessPressure"),
        WirelessRow(1028, "WirelessForceAccel"),
        WirelessRow(1029, "Rolvex"),
        WirelessRow(1030, "WirelessLight"),
        WirelessRow(1031, "WirelessVoltage"),
        WirelessRow(1032, "WirelessCurrent"),
        WirelessRow(1033, "WirelessConductivity"),
        WirelessRow(1034, "WirelessCO2"),
        WirelessRow(1035, "CurrentModule"),
        {32, nullptr, "Pirrow.hex", "PirrowFirmware"},
        WirelessRow(1036, "WirelessWeather"),
        WirelessRow(1037, "WirelessLightSource"),
        WirelessRow(1038, "WirelessColorimeter"),
        {33, nullptr, "AS7262.bin", "AS7262Firmware"},
        WirelessRow(1039, "WirelessLoadCell"),
        WirelessRow(1040, "WirelessBloodPressure"),
        {34, nullptr, "TindraPemba.cyacd", "TindraPembaFirmware"},
        {37, nullptr, "TindraPemba2.cyacd", "TindraPemba2Firmware"},
        WirelessRow(1041, "WirelessRotaryMotion"),
        WirelessRow(1042, "WirelessMotion"),
        WirelessRow(1043, "WirelessDropCounter"),
        WirelessRow(1044, "WirelessMagneticField"),
        WirelessRow(1045, "WirelessFastTemperature"),
        WirelessRow(1046, "WirelessSoundLevel"),
        WirelessRow(1047, "WirelessHumidity"),
        WirelessRow(1048, "WirelessRadiation"),
        {29, nullptr, "Spectrometer2.hex", "Spectrometer2Firmware"},
        {30, nullptr, "BleBridge.hex", "BleBridgeFirmware"},
    };
    QVector<FirmwareTableEntry> rows;
    for (const TableRowSeed& seed : seeds) {
        FirmwareTableEntry row;
        row.firmwareId = seed.id;
        if (seed.stem) {
            row.imageFile = QLatin1String(seed.stem) + QStringLiteral(".hex");
            row.displayKey = QLatin1String(seed.stem) + QStringLiteral("Firmware");
        } else {
            row.imageFile = QLatin1String(seed.file);
            row.displayKey = QLatin1String(seed.key);
        }
        // The handheld's datasheets are required at 1.0 whatever the file says.
        if (seed.id == 17)
            row.requiredVersion = 1 << 16;
        rows.append(row);
    }
    return rows;
}

int TablePlainNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Only digits count: no sign, no blanks.
    for (QChar c : text) {
        if (!c.isDigit())
            return 0;
    }
    return ok ? value : 0;
}

// The option prefixes and whether each applies to the platform.
bool TableOptionApplies(const QString& part)
{
    const struct {
        const char* prefix;
        bool applies;
    } options[] = {
        {"-opt-nochrome", FirmwareTable::ThisPlatform != 5},
        {"-opt-chrome", FirmwareTable::ThisPlatform == 5},
        {"-opt-windows", FirmwareTable::ThisPlatform == 1},
        {"-opt-osx", FirmwareTable::ThisPlatform == 2},
        {"-opt-ios", FirmwareTable::ThisPlatform == 3},
        {"-opt-android", FirmwareTable::ThisPlatform == 4},
        {"-opt-all", true},
    };
    for (const auto& option : options) {
        if (part.startsWith(QLatin1String(option.prefix), Qt::CaseSensitive))
            return option.applies;
    }
    return false;
}

// The parts of one line of the file: tabs and line ends as spaces, comment cut.
QStringList TableLineParts(const QByteArray& raw)
{
    QString line = QString::fromLatin1(raw);
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int comment = line.indexOf(QLatin1Char('#'));
    if (comment >= 0)
        line.truncate(comment);
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

qint32 ParseFirmwareVersion(const QString& text)
{
    QString version = text;
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0)
        version = text.mid(colon + 1);
    const int dot = version.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        const int major = TablePlainNumber(version.left(dot));
        const int minor = TablePlainNumber(version.mid(dot + 1));
        return qint32(quint32(major) << 16 | quint32(minor & 0xFFFF));
    }
    return qint32(quint32(TablePlainNumber(version)) << 16);
}

FirmwareVersion4 SplitVersion(const QString& text)
{
    FirmwareVersion4 parts{};
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (int i = 0; i < pieces.size() && i < 4; ++i)
        parts[std::size_t(i)] = TablePlainNumber(pieces[i]);
    return parts;
}

int CompareVersions(const FirmwareVersion4& a, const FirmwareVersion4& b)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

int CompareVersionText(const FirmwareVersion4& a, const QString& text)
{
    return CompareVersions(a, SplitVersion(text));
}

FirmwareVersion4 TableVersion(qint32 version)
{
    return {int(quint32(version) >> 16), int(version & 0xFFFF), 0, 0};
}

FirmwareTable& FirmwareTable::Instance()
{
    static FirmwareTable table;
    return table;
}

FirmwareTable::FirmwareTable() : m_rows(BuiltInRows()) {}

const FirmwareTableEntry* FirmwareTable::Find(int firmwareId) const
{
    for (const FirmwareTableEntry& row : m_rows) {
        if (row.firmwareId == firmwareId)
            return &row;
    }
    return nullptr;
}

void FirmwareTable::Reset()
{
    m_rows = BuiltInRows();
}

void FirmwareTable::ReadRequiredVersions(const QString& firmwareFolder)
{
    QFile file(firmwareFolder + QStringLiteral("versions.txt"));
    // A pipe or a device in its place never ends; nor does the program's start while it is
    // read.
    const Platform::RegularFile opened = Platform::OpenRegularFile(file, -1);
    if (opened == Platform::RegularFile::NotRegular)
        qDebug().noquote() << "versions.txt is not a file; it is not read";
    if (opened != Platform::RegularFile::Opened)
        return;
    ReadRequiredVersions(file);
}

void FirmwareTable::ReadRequiredVersions(QIODevice& file)
{
    if (m_rows.isEmpty() || m_rows.first().requiredVersion != 0)
        return;
    // A line per image file makes a few kilobytes; anything far larger is no versions file.
    if (file.size() > LargestVersionsFile) {
        qDebug().noquote() << QStringLiteral("versions.txt of %1 bytes is far too large; it is not read")
                                  .arg(file.size());
        return;
    }
    // Lines of at most 255 bytes; the rest of a longer line reads as a further line.
    QList<QStringList> lines;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(256);
        if (raw.isEmpty())
            break;
        QStringList parts = TableLineParts(raw);
        if (parts.size() >= 2)
            lines.append(parts);
    }
    for (FirmwareTableEntry& row : m_rows) {
        for (const QStringList& parts : qAsConst(lines)) {
            if (parts[0].compare(row.imageFile, Qt::CaseInsensitive) != 0)
                continue;
            row.requiredVersion = ParseFirmwareVersion(parts[1]);
            for (int i = 2; i < parts.size(); ++i) {
                if (TableOptionApplies(parts[i]))
                    row.acceptFromVersion = ParseFirmwareVersion(parts[i]);
            }
            break;
        }
    }
}
