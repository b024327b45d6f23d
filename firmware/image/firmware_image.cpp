// Reading firmware image files. Every record is checked before it is trusted: its characters
// are hexadecimal, it is as long as its own count says, and its checksum holds; a hex or
// S-record file must end with its end record, so a file cut short is never written to a device.
#include "firmware/image/firmware_image.h"

#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The longest record of the three formats is a .cyacd row: a colon, 10 header digits and 2 * 289
// digits, 589 characters in all. An Intel hex record ends at 521 and an S-record at 514.
constexpr int kImageMaxLineChars = 999;
constexpr char kImageVersionHeader[] = "Version-";
constexpr int kImageVersionHeaderChars = 12;
constexpr int kImageBinaryHeaderBytes = 14;
constexpr int kImageCyacdRowBytes = 288;
// A bank file covers 0x10000 bytes: the lower 0xC000 are common to all banks, and the upper 0x4000
// belong to the bank itself.
constexpr quint32 kImageBankWindow = 0x10000;
constexpr int kImageCommonBytes = 0xC000;
constexpr int kImageBankBytes = 0x4000;
// A window no procedure needs; refused rather than allocated.
constexpr quint32 kImageLargestWindow = 0x10000000;
// A text record of a single data byte takes 13 characters and a line end; a text file may
// carry about as much outside its window as inside.
constexpr qint64 kImageTextCharsPerByte = 32;
constexpr qint64 kImageTextSlack = 1024 * 1024;

// Returns -1 for a character that is no hex digit, so callers have to test the sign before they
// shift the value into a byte.
int ImageHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of `count` hex pairs starting at `from`; false when the line is too short or a
// character is not a hex digit.
bool ImageHexBytes(const QByteArray& line, int from, int count, QByteArray& out)
{
    // The product is computed in 64 bits and compared with the line length first, because the loop
    // below indexes the line without further checks.
    if (count < 0 || from + 2 * qint64(count) > line.size())
        return false;
    out.resize(count);
    for (int i = 0; i < count; ++i) {
        const int high = ImageHexDigit(line[from + 2 * i]);
        const int low = ImageHexDigit(line[from + 2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = char(high << 4 | low);
    }
    return true;
}

// The sum wraps at 256, which the record checks rely on. With its checksum byte included, an Intel
// hex record sums to 0 (00 00 00 01 FF gives 0x100) and an S-record to 0xFF (03 00 00 FC).
quint8 ImageByteSum(const QByteArray& bytes)
{
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    return sum;
}

// A big-endian field of `count` bytes. Qt's qFromBigEndian reads whole 16-, 32- and 64-bit
// words only, and S2 records carry 3-byte addresses, so every field of the text formats is
// read here, whatever its width.
quint32 ImageBigEndian(const QByteArray& bytes, int from, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | quint8(bytes[from + i]);
    return value;
}

// Peeks instead of reading, so a file without the header is still at its first byte when the
// record loop starts.
bool ImageHasVersionHeader(QIODevice& file)
{
    return file.peek(8) == QByteArray(kImageVersionHeader);
}

// What one record asks of the reader.
enum class ImageRecord { Skip, Data, End, Bad };

// The address is signed and 64 bits wide: a .cyacd row ahead of the base may come out below zero
// and must compare as less than the window's start, not wrap round to a large address.
struct ImageLineResult {
    ImageRecord kind = ImageRecord::Skip;
    qint64 address = 0;
    QByteArray data;
};

// Parses one row: array number (1 byte), row number (2), length (2), the row's bytes, checksum.
// The result starts as Bad, so each early return rejects the line.
ImageLineResult ImageParseCyacdRow(const QByteArray& line, quint32 base)
{
    ImageLineResult result;
    result.kind = ImageRecord::Bad;
    QByteArray head;
    if (line.isEmpty() || line[0] != ':' || !ImageHexBytes(line, 1, 5, head))
        return result;
    const int array = quint8(head[0]);
    const int row = int(ImageBigEndian(head, 1, 2));
    const int length = int(ImageBigEndian(head, 3, 2));
    if (length != kImageCyacdRowBytes)
        return result;
    // The row's bytes and its checksum byte; the device checks the rows it was given.
    QByteArray rowBytes;
    if (!ImageHexBytes(line, 11, length + 1, rowBytes))
        return result;
    rowBytes.chop(1);
    result.kind = ImageRecord::Data;
    // Arrays hold 256 rows, and the base is counted in rows of 256 bytes while each row fills 288
    // bytes of the window. With base 0x1000 the first row is 16, so array 0, row 20 lands 4 * 288
    // = 1152 bytes past the base.
    result.address = qint64(base) +
                     (qint64(array) * 256 + row - qint64(base / 256)) * kImageCyacdRowBytes;
    result.data = rowBytes;
    return result;
}

// The caller has already matched the leading colon. addressOffset is carried from line to line:
// records of type 2 and 4 set it, data records add it, and the end record clears it.
ImageLineResult ImageParseIntelHex(const QByteArray& line, qint32& addressOffset)
{
    ImageLineResult result;
    result.kind = ImageRecord::Bad;
    QByteArray head;
    // The count byte has to be known before the full record can be measured, so the four header
    // bytes are decoded once alone and again with the rest.
    if (!ImageHexBytes(line, 1, 4, head))
        return result;
    const int length = quint8(head[0]);
    QByteArray record;
    if (!ImageHexBytes(line, 1, 4 + length + 1, record) || ImageByteSum(record) != 0)
        return result;
    const quint32 address = ImageBigEndian(record, 1, 2);
    const int type = quint8(record[3]);
    const QByteArray data = record.mid(4, length);
    result.kind = ImageRecord::Skip;
    switch (type) {
    case 0:
        result.kind = ImageRecord::Data;
        result.address = qint64(address) + addressOffset;
        result.data = data;
        break;
    case 1:
        addressOffset = 0;
        result.kind = ImageRecord::End;
        break;
    // Type 2 gives a segment in units of 16 bytes, type 4 the upper 16 bits of the address: 0x1000
    // in the first and 0x0001 in the second both mean an offset of 0x10000.
    case 2:
        if (length == 2)
            addressOffset = qint32(ImageBigEndian(data, 0, 2) * 16);
        break;
    case 4:
        if (length == 2)
            addressOffset = qint32(ImageBigEndian(data, 0, 2) << 16);
        break;
    // Start address records name an entry point, which a flat image has no place for.
    case 3:
    case 5:
        break;
    default:
        result.kind = ImageRecord::Bad;
        break;
    }
    return result;
}

// The caller guarantees a digit at line[1]. addressOffset stays 0 in a file of S-records alone,
// since Intel hex records are what change it.
ImageLineResult ImageParseSRecord(const QByteArray& line, qint32 addressOffset)
{
    ImageLineResult result;
    const int type = line[1] - '0';
    int addressBytes = 0;
    switch (type) {
    case 1:
    case 9:
        addressBytes = 2;
        break;
    case 2:
    case 8:
        addressBytes = 3;
        break;
    case 3:
    case 7:
        addressBytes = 4;
        break;
    default:
        // Headers and counts carry nothing the image needs.
        return result;
    }
    // Set after the switch, so that the types which return there keep the default Skip.
    result.kind = ImageRecord::Bad;
    QByteArray countByte;
    if (!ImageHexBytes(line, 2, 1, countByte))
        return result;
    const int count = quint8(countByte[0]);
    // The count covers address, data and checksum. For an S1 record with count 0x13 (19) that is 2
    // + 16 + 1, and a count below 3 would make the data length negative.
    if (count < addressBytes + 1)
        return result;
    QByteArray record;
    if (!ImageHexBytes(line, 2, 1 + count, record) || ImageByteSum(record) != 0xFF)
        return result;
    // Types 7, 8 and 9 close files of 4-, 3- and 2-byte addresses; their own address is checked
    // with the record but not used.
    if (type >= 7) {
        result.kind = ImageRecord::End;
        return result;
    }
    result.kind = ImageRecord::Data;
    result.address = qint64(ImageBigEndian(record, 1, addressBytes)) + addressOffset;
    result.data = record.mid(1 + addressBytes, count - addressBytes - 1);
    return result;
}

} // namespace

// Returns false so that a failing reader can record its error and leave in one statement.
bool FirmwareImage::Fail(quint32 error)
{
    m_error = error;
    return false;
}

// The error chosen here steers ReadImage: FileMissing sends it on to the bank files, while
// NotRegular and TooLarge end the read.
bool FirmwareImage::OpenFile(QFile& file, qint64 maxBytes)
{
    switch (Platform::OpenRegularFile(file, maxBytes)) {
    case Platform::RegularFile::Opened:
        return true;
    case Platform::RegularFile::Missing:
        return Fail(FileMissing);
    case Platform::RegularFile::NotRegular:
        return Fail(NotRegular);
    case Platform::RegularFile::TooLarge:
        return Fail(TooLarge);
    }
    return Fail(FileMissing);
}

// A window of 0x10000 bytes allows 65536 * 32 + 1048576 = 3145728 bytes of text. The fixed part
// keeps the limit reasonable for very small windows.
qint64 FirmwareImage::LargestTextFile(quint32 size)
{
    return qint64(size) * kImageTextCharsPerByte + kImageTextSlack;
}

QString FirmwareImage::ErrorText() const
{
    switch (m_error) {
    case NoError:
        return QString();
    case FileMissing:
        return QStringLiteral("the file is missing or cannot be read");
    case Malformed:
        // A bad or overlong line sets the line number; the check for a missing end record leaves
        // it at 0.
        if (m_errorLine > 0)
            return QStringLiteral("line %1 is not a valid record").arg(m_errorLine);
        return QStringLiteral("the file ends without its end record");
    case BanksDisagree:
        return QStringLiteral("its bank files differ in their common part");
    case ShortBinary:
        return QStringLiteral("the file is shorter than its size");
    case TooLarge:
        return QStringLiteral("the file is far larger than any image for this device");
    case NotRegular:
        return QStringLiteral("it is not a file but a pipe, a device or a folder");
    }
    return QStringLiteral("error %1").arg(m_error);
}

// An exact match wins over a differently cased one. Returning the path unchanged when nothing
// matches lets the open that follows report the file as missing.
QString FirmwareImage::FindIgnoringCase(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return path;
    const QDir folder = info.dir();
    const QString wanted = info.fileName();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    }
    return path;
}

bool FirmwareImage::ReadImage(const QString& path, quint32 base, quint32 size, quint8 fill)
{
    m_bankFlags = 0;
    m_error = NoError;
    m_errorLine = 0;
    m_base = base;
    if (size > kImageLargestWindow)
        return Fail(Malformed);
    // The 256 bytes beyond the window receive no record, because the parser also stops at base +
    // size, and a successful read cuts them off.
    m_data = QByteArray(int(size) + 256, char(fill));
    if (ReadTextImage(path, m_data, base, size)) {
        m_bankFlags = 0x0F;
        return true;
    }
    // A file that exists but is bad must not be replaced by bank files. When the file is missing,
    // the parser has not touched m_data, so ReadBanked starts from the filled array.
    if (m_error != FileMissing)
        return false;
    return ReadBanked(path, fill);
}

// Replaces the last four characters of the path, as in "app.hex" to "app.h03", and joins banks 3
// to 6 into one array: the common part once, then each bank's own 0x4000 bytes.
bool FirmwareImage::ReadBanked(const QString& path, quint8 fill)
{
    const QString stem = path.left(std::max(0, int(path.size()) - 4));
    bool haveCommon = false;
    for (int bank = 3; bank <= 6; ++bank) {
        QByteArray window(int(kImageBankWindow), '\0');
        const QString bankPath = stem + QStringLiteral(".h0") + QString::number(bank);
        if (!ReadTextImage(bankPath, window, 0, kImageBankWindow)) {
            if (m_error == FileMissing)
                continue;
            return false;
        }
        // The reader ends the window at its last byte; the rest keeps its zero fill.
        if (window.size() < int(kImageBankWindow))
            window.append(QByteArray(int(kImageBankWindow) - window.size(), '\0'));
        // Bank 3 ends at 0x10000 and bank 6 at 0x1C000. The array shrinks at most for the first
        // bank found; later banks extend it, and a skipped bank's range holds the fill byte.
        const int end = bank * kImageBankBytes + kImageBankBytes;
        if (m_data.size() < end)
            m_data.append(QByteArray(end - m_data.size(), char(fill)));
        else
            m_data.truncate(end);
        // The first bank file found supplies the common part; the later ones must repeat it byte
        // for byte, or the files do not belong to one image.
        if (!haveCommon) {
            std::copy_n(window.constData(), kImageCommonBytes, m_data.data());
            haveCommon = true;
        } else if (std::memcmp(window.constData(), m_data.constData(), kImageCommonBytes) != 0) {
            return Fail(BanksDisagree);
        }
        std::copy_n(window.constData() + kImageCommonBytes, kImageBankBytes,
                    m_data.data() + bank * kImageBankBytes);
        m_bankFlags = quint8(m_bankFlags | (1u << bank));
    }
    // Bit 3 stands for bank 3, which is required even when other banks were read.
    if (!(m_bankFlags & 0x08))
        return Fail(FileMissing);
    // The common 0xC000 bytes are the space of banks 0 to 2, so those bits are set too; all four
    // files together give 0x7F.
    m_bankFlags = quint8(m_bankFlags | 0x07);
    // An absent optional bank has left FileMissing behind, which must not outlive a successful
    // read.
    m_error = NoError;
    return true;
}

// The format follows from the last five characters of the path; the content is not consulted. If
// the file cannot be opened, data keeps its size and contents.
bool FirmwareImage::ReadTextImage(const QString& path, QByteArray& data, quint32 base,
                                  quint32 size)
{
    const bool cyacd = path.right(5).compare(QStringLiteral("cyacd"), Qt::CaseInsensitive) == 0;
    QFile file(FindIgnoringCase(path));
    if (!OpenFile(file, LargestTextFile(size)))
        return false;
    return ReadTextImage(file, cyacd, data, base, size);
}

bool FirmwareImage::ReadTextImage(QIODevice& file, bool cyacd, QByteArray& data, quint32 base,
                                  quint32 size)
{
    m_error = NoError;
    m_errorLine = 0;
    // A read that failed midway may have left an offset from its last address record, which would
    // shift this file's data.
    m_addressOffset = 0;
    int lineNumber = 0;
    if (ImageHasVersionHeader(file)) {
        ++lineNumber;
        // The line end after the header may be one character or two: a carriage return takes the
        // line feed after it along.
        file.read(kImageVersionHeaderChars);
        char first = 0;
        if (file.getChar(&first) && first == '\r')
            file.getChar(&first);
    }
    // The first line of a .cyacd file is its header, not a row.
    if (cyacd) {
        ++lineNumber;
        file.readLine(kImageMaxLineChars + 1);
    }

    // Bounded by the buffer as well as the window, since the caller sizes data itself; 64-bit sums
    // keep a base near the top of the address range from wrapping.
    const qint64 windowEnd = std::min(qint64(base) + size, qint64(base) + data.size());
    qint64 extent = 0;
    bool ended = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kImageMaxLineChars + 1);
        if (line.isEmpty())
            break;
        ++lineNumber;
        // No record of these formats is this long; the rest of the line must never be read as
        // a record of its own.
        if (line.size() >= kImageMaxLineChars && !line.endsWith('\n') && !file.atEnd()) {
            m_errorLine = lineNumber;
            return Fail(Malformed);
        }
        const char first = line[0];
        if (first == ' ' || first == '\n' || first == '\r') {
            // A blank line ends a .cyacd file; in hex and S-record files only the end record
            // does.
            if (cyacd) {
                ended = true;
                break;
            }
            continue;
        }
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);

        ImageLineResult record;
        if (cyacd)
            record = ImageParseCyacdRow(line, base);
        else if (first == ':')
            record = ImageParseIntelHex(line, m_addressOffset);
        else if (first == 'S' && line.size() >= 2 && line[1] >= '0' && line[1] <= '9')
            record = ImageParseSRecord(line, m_addressOffset);
        else
            record.kind = ImageRecord::Bad;

        if (record.kind == ImageRecord::Bad) {
            m_errorLine = lineNumber;
            return Fail(Malformed);
        }
        if (record.kind == ImageRecord::End) {
            ended = true;
            break;
        }
        if (record.kind != ImageRecord::Data)
            continue;
        // A record that crosses an edge of the window is dropped whole, not clipped: with base
        // 0x1000 and size 0x100, 16 bytes at 0x10F8 would end at 0x1108 and are left out.
        const qint64 end = record.address + record.data.size();
        if (record.address < qint64(base) || end > windowEnd)
            continue;
        const int offset = int(record.address - base);
        std::copy_n(record.data.constData(), record.data.size(), data.data() + offset);
        // Records may come in any order, so the extent is the highest end seen, not that of the
        // last record.
        extent = std::max(extent, end - qint64(base));
    }
    // The .cyacd format has no end record, so running out of lines is a normal end there.
    if (!cyacd && !ended)
        return Fail(Malformed);
    // If no record fell inside the window, the read still succeeds and data becomes empty.
    data.truncate(int(extent));
    return true;
}

// Fills m_data only after a complete read, so a failure leaves it empty rather than partial.
bool FirmwareImage::ReadBinary(const QString& path, qint64 maxBytes)
{
    m_bankFlags = 0;
    m_error = NoError;
    m_errorLine = 0;
    m_base = 0;
    m_data.clear();
    QFile file(FindIgnoringCase(path));
    if (!OpenFile(file, maxBytes))
        return false;
    if (ImageHasVersionHeader(file) && file.size() > kImageBinaryHeaderBytes)
        file.read(kImageBinaryHeaderBytes);
    // Measured from the current position, so that a skipped header does not count as missing
    // bytes.
    const qint64 remaining = file.size() - file.pos();
    const QByteArray bytes = file.read(remaining);
    if (bytes.size() < remaining)
        return Fail(ShortBinary);
    m_data = bytes;
    return true;
}

// The sum wraps at 32 bits. For the bytes 01 00 00 00 02 00 00 00 05 the words add up to 3, the
// last byte is ignored, and the result is 0xFFFFFFFC; empty data gives 0xFFFFFFFF.
quint32 ComplementedWordSum(const QByteArray& data)
{
    quint32 sum = 0;
    for (int offset = 0; offset + 4 <= data.size(); offset += 4)
        sum += qFromLittleEndian<quint32>(data.constData() + offset);
    return ~sum;
}
