// iWRAP commands to the interface's Bluetooth module and the interface's local pairing table.
#include "firmware/bluetooth_module_settings.h"

#include "backends/pelmor_device.h"
#include "firmware/update_steps.h"
#include "foundation/settings.h"
#include "transports/bluetooth/bt_socket.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int kModulePairReadSize = 1023;
static_assert(PairingTableStats::Size == PelmorDevice::PairingStatsBytes &&
                  PairingTableEntry::Size == PelmorDevice::PairingEntryBytes,
              "the pairing table records are the interface's");
constexpr int kModulePairReads = 10;

void ModuleLog(const QString& text)
{
    qDebug().noquote() << text;
}

void ModuleLog(const char* text)
{
    ModuleLog(QString::fromLatin1(text));
}

QString ModuleVersionText(const int version[4])
{
    return QString::asprintf("%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
}

} // namespace

const char* const BluetoothModuleSettings::WriteGuardSetting = "PairingTableWriteGuard";

QByteArray PairingTableEntry::Pack() const
{
    QByteArray bytes(Size, '\0');
    qToLittleEndian<quint16>(signature, bytes.data());
    qToLittleEndian<quint16>(sequence, bytes.data() + 2);
    bytes[4] = char(keyType);
    bytes[5] = char(slot);
    for (int i = 0; i < IwrapText::AddressLength; ++i)
        bytes[6 + i] = char(address[i]);
    for (int i = 0; i < IwrapText::LinkKeyLength; ++i)
        bytes[12 + i] = char(linkKey[i]);
    return bytes;
}

PairingTableEntry PairingTableEntry::Unpack(const QByteArray& bytes)
{
    PairingTableEntry entry;
    if (bytes.size() < Size)
        return entry;
    entry.signature = qFromLittleEndian<quint16>(bytes.constData());
    entry.sequence = qFromLittleEndian<quint16>(bytes.constData() + 2);
    entry.keyType = quint8(bytes[4]);
    entry.slot = quint8(bytes[5]);
    for (int i = 0; i < IwrapText::AddressLength; ++i)
        entry.address[i] = quint8(bytes[6 + i]);
    for (int i = 0; i < IwrapText::LinkKeyLength; ++i)
        entry.linkKey[i] = quint8(bytes[12 + i]);
    return entry;
}

BluetoothModuleSettings::BluetoothModuleSettings(PelmorDevice* device)
    : m_device(device), m_writeGuard(WriteGuardFromSettings())
{
    m_text.reserve(TextSize);
}

BluetoothModuleSettings::~BluetoothModuleSettings() = default;

std::optional<quint16> BluetoothModuleSettings::WriteGuardFromSettings()
{
    ZSettings settings;
    QString text = settings.value(QLatin1String(WriteGuardSetting)).toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || text.size() > 4 || value > 0xFFFF) {
        qDebug("PairingTableWriteGuard setting is not a 16-bit hexadecimal value");
        return std::nullopt;
    }
    return quint16(value);
}

void BluetoothModuleSettings::Sleep(int milliseconds)
{
    UpdateSteps::Sleep(m_sleep, milliseconds);
}

bool BluetoothModuleSettings::Write(const QByteArray& bytes)
{
    return m_device && m_device->WriteModuleUart(bytes.constData(), bytes.size());
}

bool BluetoothModuleSettings::ReadAppend(QByteArray& into, int length)
{
    if (!m_device || length <= 0)
        return false;
    QByteArray buffer(length, '\0');
    int actual = 0;
    if (!m_device->ReadModuleUart(buffer.data(), length, &actual))
        return false;
    // The count is the module's to report: never more than the buffer is taken.
    into.append(buffer.constData(), std::clamp(actual, 0, length));
    return true;
}

void BluetoothModuleSettings::Discard()
{
    QByteArray discarded;
    ReadAppend(discarded, TextSize);
}

QByteArray BluetoothModuleSettings::FindValue(const char* key, int size, bool* found) const
{
    QByteArray value;
    const bool present = IwrapText::FindValue(m_text, key, size, value);
    if (found)
        *found = present;
    return value;
}

bool BluetoothModuleSettings::ReadInfo()
{
    Write("\r\n");
    Write("\r\n");
    Discard();
    m_text.clear();
    m_name.clear();

    if (!Write("INFO\n")) {
        ModuleLog("FAILED: Could not write INFO command\r\n");
        return false;
    }
    Sleep(500);
    if (!ReadAppend(m_text, TextSize - 1)) {
        ModuleLog("FAILED: Could not read INFO data\r\n");
        return false;
    }
    if (!Write("SET\n")) {
        ModuleLog("FAILED: Could not write SETR command\r\n");
        return false;
    }
    Sleep(500);
    if (!ReadAppend(m_text, TextSize - 1 - m_text.size())) {
        ModuleLog("FAILED: Could not read SET data\r\n");
        return false;
    }

    bool ok = true;
    bool found = false;
    const QByteArray version = FindValue("WRAP THOR AI (", 64, &found);
    if (!found || !IwrapText::ParseVersion(version, m_version)) {
        ModuleLog("FAILED: Could not find BT Module version\r\n");
        ok = false;
    }
    const QByteArray address = FindValue("SET BT BDADDR", 64, &found);
    if (!found) {
        ModuleLog("FAILED: Could not find BT Module MAC Address\r\n");
        ok = false;
    } else if (!IwrapText::ParseAddress(address, m_address)) {
        ModuleLog("FAILED: Invalid BT Module MAC Address\r\n");
        ok = false;
    } else {
        m_addressText = IwrapText::AddressText(m_address);
    }
    const QByteArray name = FindValue("SET BT NAME", NameSize, &found);
    if (!found) {
        ModuleLog("FAILED: Could not find BT Module Name\r\n");
        ok = false;
    } else {
        m_name = name;
    }
    return ok;
}

bool BluetoothModuleSettings::IsValidPasskey(const QByteArray& passkey)
{
    if (passkey.isEmpty() || passkey.size() > 16)
        return false;
    return std::all_of(passkey.begin(), passkey.end(),
                       [](char c) { return quint8(c) > 0x20 && quint8(c) < 0x7F; });
}

QList<QByteArray> BluetoothModuleSettings::FixedCommands(const QByteArray& passkey)
{
    return {QByteArray("SET BT AUTH * ") + passkey,
            QByteArray("SET BT SSP 3 0"),
            QByteArray("SET BT CLASS 240408"),
            QByteArray("SET CONTROL INIT sdp add 00000000-deca-fade-deca-deafdecacaff Wireless iAP"),
            QByteArray("SET CONTROL CD 80 0"),
            QByteArray("SET BT PAGEMODE 3 2000 1"),
            QByteArray("SET CONTROL ECHO 3")};
}

bool BluetoothModuleSettings::WriteSettings()
{
    const QByteArray passkey = BTSocket::Passkey().toLatin1();
    if (!IsValidPasskey(passkey)) {
        ModuleLog("FAILED: BluetoothPasskey setting is not a PIN the module takes\r\n");
        return false;
    }
    QList<QByteArray> commands = FixedCommands(passkey);
    commands.prepend(QByteArray("SET BT NAME ") + m_name);
    for (const QByteArray& command : qAsConst(commands)) {
        Write(command);
        if (!Write("\r\n"))
            ModuleLog("FAILED: Could not write BT command\r\n");
        Sleep(200);
    }
    if (!Write("SET BT PAIR *\r\n")) {
        ModuleLog("FAILED: Could not clear pairing table\r\n");
        return false;
    }

    const QByteArray name = m_name;
    if (!ReadInfo())
        ModuleLog("FAILED: Could not reload BT info\r\n");
    m_name = name;
    if (!m_text.contains(name)) {
        ModuleLog(QString::asprintf("FAILED: Could not find BT name '%s'\r\n", name.constData()));
        return false;
    }
    for (const QByteArray& command : qAsConst(commands)) {
        if (!m_text.contains(command)) {
            ModuleLog(
                QString::asprintf("FAILED: Could not find BT cmd '%s'\r\n", command.constData()));
            return false;
        }
    }
    return true;
}

int BluetoothModuleSettings::ReadBaudRate()
{
    Write("\r\n");
    Sleep(200);
    Discard();
    if (!Write("SET CONTROL\r\n")) {
        ModuleLog("FAILED: Could not send SET CONTROL command\r\n");
        return 0;
    }
    Sleep(500);
    m_text.clear();
    if (!ReadAppend(m_text, TextSize - 1)) {
        ModuleLog("FAILED: Could not read SET CONTROL response\r\n");
        return 0;
    }
    const int found = m_text.indexOf("CONTROL BAUD");
    int rate = 0;
    if (found >= 0) {
        int position = found + 13;
        while (position < m_text.size() && rate < 100000000 && m_text[position] >= '0' &&
               m_text[position] <= '9')
            rate = rate * 10 + (m_text[position++] - '0');
    }
    if (rate == 0)
        ModuleLog("FAILED: Could not find current baud rate\r\n");
    return rate;
}

bool BluetoothModuleSettings::SetBaudRate(int rate)
{
    if (rate != 115200 && rate != 460800) {
        ModuleLog("FAILED: Bluetooth module only supports 115200 and 460800 baud\r\n");
        return false;
    }
    const int product = m_device && m_device->Driver() ? m_device->Driver()->ProductId() : 0;
    if (product != 0x20 && product != 0x0E) {
        ModuleLog("FAILED: This interface does not support faster Bluetooth baud rates\r\n");
        return false;
    }
    const int current = ReadBaudRate();
    if (current == 0) {
        ModuleLog("FAILED: Could not read current baud rate from the module\r\n");
        return false;
    }
    if (current == rate)
        return true;
    const QByteArray command = QByteArray("SET CONTROL BAUD ") + QByteArray::number(rate) + ",8N1\r\n";
    if (!Write(command)) {
        ModuleLog("FAILED: Could not set module baud rate\r\n");
        return false;
    }
    Sleep(100);
    if (!m_device->SetModuleUartBaud(quint32(rate))) {
        ModuleLog(QString::asprintf("FAILED: Could not set UART baud rate %s\r\n",
                                    command.trimmed().constData()));
        return false;
    }
    const int now = ReadBaudRate();
    if (now == 0) {
        ModuleLog("FAILED: Could not read new baud rate from the module\r\n");
        return false;
    }
    if (now != rate) {
        ModuleLog("FAILED: Module reported incorrect new baud rate\r\n");
        return false;
    }
    return true;
}

bool BluetoothModuleSettings::ReadModulePairs(QList<PairingTableEntry>& list)
{
    const qint64 packed = PackedVersion();
    if (packed < 5000000)
        Write("SET\r\n");
    else if (packed < LocalTableVersion)
        Write("SET BT PAIR\r\n");
    else
        Write("SET BT PAIR KEYTYPE\r\n");
    Sleep(1000);
    QByteArray reply;
    for (int i = 0; i < kModulePairReads; ++i) {
        const int before = reply.size();
        if (!ReadAppend(reply, kModulePairReadSize) || reply.size() == before)
            break;
    }
    for (const QByteArray& line : IwrapText::SplitLines(reply)) {
        IwrapText::Pairing pairing;
        switch (IwrapText::ParsePairLine(line, pairing)) {
        case IwrapText::PairLine::Skipped:
            break;
        case IwrapText::PairLine::Invalid:
            ModuleLog(QStringLiteral("Warning: Invalid pairing table entry:") +
                      QString::fromLatin1(line));
            break;
        case IwrapText::PairLine::Parsed: {
            PairingTableEntry entry;
            std::copy(pairing.address, pairing.address + IwrapText::AddressLength, entry.address);
            std::copy(pairing.linkKey, pairing.linkKey + IwrapText::LinkKeyLength, entry.linkKey);
            entry.keyType = pairing.keyType;
            list.append(entry);
            break;
        }
        }
    }
    return true;
}

bool BluetoothModuleSettings::ReadTableStats(PairingTableStats& stats)
{
    QByteArray bytes(PairingTableStats::Size, '\0');
    if (!m_device || !m_device->ReadTableStats(bytes.data()))
        return false;
    stats.signature = qFromLittleEndian<quint16>(bytes.constData());
    stats.slotCount = qFromLittleEndian<quint16>(bytes.constData() + 2);
    stats.inUse = qFromLittleEndian<quint16>(bytes.constData() + 4);
    stats.sequence = qFromLittleEndian<quint16>(bytes.constData() + 6);
    stats.nextSlot = quint8(bytes[8]);
    return true;
}

bool BluetoothModuleSettings::ReadTableEntry(int slot, PairingTableEntry& entry)
{
    QByteArray bytes(PairingTableEntry::Size, '\0');
    if (!m_device || !m_device->ReadTableEntry(slot, bytes.data()))
        return false;
    entry = PairingTableEntry::Unpack(bytes);
    entry.slot = quint8(slot);
    return true;
}

bool BluetoothModuleSettings::WriteTableEntry(int slot, const PairingTableEntry& entry)
{
    if (!m_writeGuard) {
        ModuleLog("Local pairing table writes need the PairingTableWriteGuard setting");
        return false;
    }
    const QByteArray bytes = entry.Pack();
    return m_device && m_device->WriteTableEntry(slot, *m_writeGuard, bytes.constData());
}

bool BluetoothModuleSettings::ClearTableEntry(int slot)
{
    if (!m_writeGuard) {
        ModuleLog("Local pairing table writes need the PairingTableWriteGuard setting");
        return false;
    }
    return m_device && m_device->ClearTableEntry(slot, *m_writeGuard);
}

bool BluetoothModuleSettings::ReadLocalPairs(QList<PairingTableEntry>& list)
{
    PairingTableStats stats;
    if (!ReadTableStats(stats)) {
        ModuleLog("Local pairing table not supported on this device");
        return false;
    }
    ModuleLog(QString::asprintf("Local pairing table: %d/%d entries, seq=%d, sig=0x%04x",
                                stats.inUse, stats.slotCount, stats.sequence, stats.signature));
    const int slotCount = std::min<int>(stats.slotCount, MaxTableSlots);
    for (int slot = 0; slot < slotCount; ++slot) {
        PairingTableEntry entry;
        if (!ReadTableEntry(slot, entry)) {
            ModuleLog("Failed to read local pairing table entry");
            return false;
        }
        if (entry.signature == stats.signature)
            list.append(entry);
    }
    return true;
}

QString BluetoothModuleSettings::PairingEntryText(const PairingTableEntry& entry)
{
    QString text = QString::asprintf("%2d: %04x ", entry.slot, entry.sequence);
    text += QString::fromLatin1(IwrapText::AddressText(entry.address)) + QLatin1Char(' ');
    // The link key opens the pairing: the log shows only enough of it to tell keys apart.
    const QString key = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(entry.linkKey), IwrapText::LinkKeyLength)
            .toHex());
    text += QString(key.size() - 4, QLatin1Char('*')) + key.right(4);
    text += QString::asprintf(" %d", entry.keyType);
    return text;
}

void BluetoothModuleSettings::LogPairingEntry(const PairingTableEntry& entry)
{
    ModuleLog(PairingEntryText(entry));
}

bool BluetoothModuleSettings::ReadModuleForTable()
{
    if (!m_device || !ReadInfo())
        return false;
    ModuleLog(QStringLiteral("Found Bluetooth module ver ") + ModuleVersionText(m_version));
    return true;
}

bool BluetoothModuleSettings::LocalTableSupported() const
{
    if (PackedVersion() == LocalTableVersion)
        return true;
    ModuleLog(QStringLiteral("Local pairing table not supported on Bluetooth module ver ") +
              ModuleVersionText(m_version));
    return false;
}

bool BluetoothModuleSettings::TransferPairingTable()
{
    ModuleLog("Transferring Bluetooth module's pairing table to the local pairing table");
    if (!ReadModuleForTable() || !LocalTableSupported())
        return false;
    QList<PairingTableEntry> modulePairs;
    QList<PairingTableEntry> localPairs;
    if (!ReadModulePairs(modulePairs) || !ReadLocalPairs(localPairs))
        return false;
    for (PairingTableEntry entry : qAsConst(modulePairs)) {
        PairingTableStats stats;
        if (!ReadTableStats(stats)) {
            ModuleLog("Failed to read pairing table stats");
            return false;
        }
        entry.signature = stats.signature;
        entry.sequence = stats.sequence;
        entry.slot = stats.nextSlot;
        LogPairingEntry(entry);
        const bool known = std::any_of(localPairs.begin(), localPairs.end(),
                                       [&entry](const PairingTableEntry& local) {
                                           return std::equal(entry.address,
                                                             entry.address + IwrapText::AddressLength,
                                                             local.address);
                                       });
        if (known) {
            ModuleLog(QString::asprintf("Entry is already in the local table at index %d",
                                        stats.nextSlot));
            continue;
        }
        if (!WriteTableEntry(stats.nextSlot, entry)) {
            ModuleLog(QString::asprintf("Failed to write pairing table entry to index %d",
                                        stats.nextSlot));
            return false;
        }
    }
    return true;
}

bool BluetoothModuleSettings::DumpPairingTables()
{
    ModuleLog("Dumping Bluetooth module's pairing table");
    if (!ReadModuleForTable())
        return false;
    QList<PairingTableEntry> modulePairs;
    ReadModulePairs(modulePairs);
    ModuleLog(QString::asprintf("Found %d entries in the module's pairing table:",
                                int(modulePairs.size())));
    for (const PairingTableEntry& entry : qAsConst(modulePairs))
        LogPairingEntry(entry);
    if (!LocalTableSupported())
        return false;
    QList<PairingTableEntry> localPairs;
    if (!ReadLocalPairs(localPairs))
        return false;
    ModuleLog(QString::asprintf("Found %d entries in the local pairing table:",
                                int(localPairs.size())));
    for (const PairingTableEntry& entry : qAsConst(localPairs))
        LogPairingEntry(entry);
    return true;
}

bool BluetoothModuleSettings::ClearLocalPairingTable()
{
    ModuleLog("Clearing local pairing table");
    if (!ReadModuleForTable() || !LocalTableSupported())
        return false;
    PairingTableStats stats;
    if (!ReadTableStats(stats)) {
        ModuleLog("Failed to read pairing table stats");
        return false;
    }
    const int slotCount = std::min<int>(stats.slotCount, MaxTableSlots);
    for (int slot = 0; slot < slotCount; ++slot) {
        if (!ClearTableEntry(slot)) {
            ModuleLog(QString::asprintf("Failed to clear pairing table entry %d", slot));
            return false;
        }
    }
    return true;
}
