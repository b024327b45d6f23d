// One firmware image read from a file of the firmware folder into a flat byte array: Intel hex
// (also spread over banked ".h03".."h06" files), Motorola S-records, PSoC bootloadable .cyacd
// files and plain binaries with an optional "Version-" header.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;
class QIODevice;

class FirmwareImage {
public:
    // What the last read left in Error().
    enum ErrorCode : quint32 {
        NoError = 0,
        // The file is missing or unreadable; for a banked image: its bank file 3 is missing.
        FileMissing = 1,
        // A record does not parse, fails its checksum, or the file has no end record.
        Malformed = 2,
        // Two bank files differ in their common area.
        BanksDisagree = 3,
        // A binary file gave fewer bytes than it is long.
        ShortBinary = 4,
        // The file is far larger than any image of its window could be; it was not read.
        TooLarge = 5,
        // The name is a folder, a pipe or a device (or a link to one): it was not opened.
        NotRegular = 6,
    };

    // A binary image larger than this is refused unread.
    static constexpr qint64 LargestBinary = 16 * 1024 * 1024;

    FirmwareImage() = default;

    // Reads a text image into the window [base, base + size), bytes no record gives keeping
    // `fill`; falls back to the banked files when the file itself cannot be opened.
    bool ReadImage(const QString& path, quint32 base, quint32 size, quint8 fill);
    // Reads a binary image whole; one of more than maxBytes is refused unread.
    bool ReadBinary(const QString& path, qint64 maxBytes = LargestBinary);
    // The text parser behind ReadImage, into the caller's sized and pre-filled `data` whose
    // offset 0 is `base`. Records outside the window (or beyond `data`) are dropped; on success
    // `data` ends at the last byte a record gave.
    bool ReadTextImage(const QString& path, QByteArray& data, quint32 base, quint32 size);
    // The same over an open device; `cyacd` selects the PSoC row format.
    bool ReadTextImage(QIODevice& file, bool cyacd, QByteArray& data, quint32 base, quint32 size);

    const QByteArray& Data() const { return m_data; }
    quint8 BankFlags() const { return m_bankFlags; }
    quint32 Error() const { return m_error; }
    quint32 Base() const { return m_base; }
    // The line of a text file where reading failed (1 = the first), 0 when no line is to blame.
    int ErrorLine() const { return m_errorLine; }
    // What the last failed read found, in words for the log and the user.
    QString ErrorText() const;
    // The largest text file that can hold an image of a window of `size` bytes: records far
    // longer than their data, and room for parts of the file outside the window.
    static qint64 LargestTextFile(quint32 size);

    // The path of an existing file whose name equals the path's file name without regard to
    // case (the folder itself as given); the path unchanged when no such file exists.
    static QString FindIgnoringCase(const QString& path);

private:
    bool ReadBanked(const QString& path, quint8 fill);
    bool Fail(quint32 error);
    // Opens a regular file of at most maxBytes; false with the error set otherwise.
    bool OpenFile(QFile& file, qint64 maxBytes);

    quint32 m_error = NoError;
    int m_errorLine = 0;
    quint32 m_base = 0;
    qint32 m_addressOffset = 0;
    quint8 m_bankFlags = 0;
    QByteArray m_data;
};

// The bitwise complement of the 32-bit sum of the data's little-endian words; a tail shorter
// than a word is left out. The checksum of the images the interface programmer and the sensor
// writers send: the USB bridge and marked-flash headers, the universal interface's copy
// request and the wireless module's image header.
quint32 ComplementedWordSum(const QByteArray& data);
