// The firmware components the program can write, and the versions connected devices must have:
// a built-in table whose required versions come from "versions.txt" in the firmware folder.
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

class QIODevice;

// One component. Versions are (major << 16) | minor; 0 means none.
struct FirmwareTableEntry {
    int firmwareId = 0;
    QString imageFile;
    // Translated through the datasheets' interface strings for display.
    QString displayKey;
    qint32 requiredVersion = 0;
    qint32 acceptFromVersion = 0;
};

using FirmwareVersion4 = std::array<int, 4>;

// "2.10" → 2 << 16 | 10; a part before ':' is an option's name and skipped; a part that is
// not a plain decimal number counts as 0.
qint32 ParseFirmwareVersion(const QString& text);
// "1.9" → 1, 9, 0, 0; at most four parts, invalid parts 0.
FirmwareVersion4 SplitVersion(const QString& text);
// 1, 0 or -1 by the first element that differs.
int CompareVersions(const FirmwareVersion4& a, const FirmwareVersion4& b);
int CompareVersionText(const FirmwareVersion4& a, const QString& text);
// A table version as four integers: major, minor, 0, 0.
FirmwareVersion4 TableVersion(qint32 version);

class FirmwareTable {
public:
    // The platform whose options in "versions.txt" apply: this program counts as Windows.
    static constexpr int ThisPlatform = 1;

    // The process-wide table.
    static FirmwareTable& Instance();

    FirmwareTable();

    // The row of the id; null when there is none.
    const FirmwareTableEntry* Find(int firmwareId) const;
    const QVector<FirmwareTableEntry>& Rows() const { return m_rows; }

    // Reads "versions.txt" of the folder (ending with "/") once: only while the first row has
    // no required version yet. A missing file changes nothing.
    void ReadRequiredVersions(const QString& firmwareFolder);
    // The same from an open file.
    void ReadRequiredVersions(QIODevice& file);
    // A versions file larger than this is refused unread.
    static constexpr qint64 LargestVersionsFile = 1024 * 1024;
    // Every version back to the built-in state.
    void Reset();

private:
    QVector<FirmwareTableEntry> m_rows;
};
