// The STAPL player's entry: the file CRC, and CJAM reading a file and running one action of it
// through the parsed Program (stapl_program.h), whose parser, interpreter and JTAG side live in
// stapl_parser.cpp, stapl_interpreter.cpp and stapl_tap.cpp.
#include "platform/stapl/stapl_player.h"
#include "platform/regular_file.h"
#include "platform/stapl/stapl_program.h"

#include <QDebug>
#include <QStringList>

#include <cstring>

namespace Stapl {

// Works bit by bit without a table, taking the low bit of each byte first. A length of zero, or
// text of carriage returns alone, leaves the starting 0xFFFF untouched and so gives 0.
quint16 FileCrc(const char* data, qint64 length)
{
    quint16 crc = 0xFFFF;
    for (qint64 i = 0; i < length; ++i) {
        // Carriage returns are left out, so a file keeps its CRC when its line ends are
        // converted between DOS and Unix.
        if (data[i] == '\r')
            continue;
        // The cast matters where char is signed: a byte of 0x80 or above would otherwise be
        // sign-extended and flip the high half of crc too.
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    // The complement is computed as an int, so the cast is needed to cut it back to 16 bits.
    return quint16(~crc);
}

// Leaves by exception, so a failure deep in nested calls unwinds straight to the catch in Check or
// Run, which turns it into a return code and m_lastError.
[[noreturn]] void StaplFail(int code, const QString& text)
{
    throw StaplFailure{code, text};
}

QString ExitCodeMeaning(int code)
{
    // Position gives the code: entry 0 is code 1 and entry 16 is code 17, so the order must not
    // change.
    static const char* const meanings[] = {
        "checking the chain failed",        "reading the IDCODE failed",
        "reading the USERCODE failed",      "reading the UESCODE failed",
        "entering ISP failed",              "unrecognised device",
        "device version not supported",     "erase failed",
        "blank check failed",               "programming failed",
        "verify failed",                    "read failed",
        "calculating the checksum failed",  "setting the security bit failed",
        "querying the security bit failed", "exiting ISP failed",
        "system test failed"};
    // The upper bound follows the table's size. Code 0 and the player's own errors from 100100 up
    // fall outside it and get a null string.
    if (code < 1 || code > int(sizeof(meanings) / sizeof(meanings[0])))
        return QString();
    return QLatin1String(meanings[code - 1]);
}

} // namespace Stapl

CJAM::CJAM() = default;
CJAM::~CJAM() = default;

int CJAM::Main(int argc, const char* const* argv)
{
    // Reset here as well as in Run, because the two early returns below never get that far and
    // would leave the previous run's count standing.
    m_portOperations = 0;
    // The pointers are tested before strncmp reads argv[1]. Only the prefix is compared, so
    // "-aERASE" yields the action "ERASE", and a bare "-a" passes on an empty name.
    if (argc != 3 || !argv || !argv[1] || !argv[2] || std::strncmp(argv[1], "-a", 2) != 0) {
        m_lastError = QStringLiteral("usage: player -aACTION file");
        return Stapl::UsageError;
    }
    QByteArray text;
    if (!ReadFile(QString::fromLocal8Bit(argv[2]), text))
        return Stapl::FileUnreadable;
    return Run(text, QString::fromLocal8Bit(argv[1] + 2));
}

bool CJAM::ReadFile(const QString& path, QByteArray& text)
{
    // Each outcome but Opened sets its own text and breaks to the shared log line and the false
    // return.
    switch (Platform::ReadRegularFile(path, m_limits.fileBytes, text)) {
    case Platform::RegularFile::Opened:
        return true;
    case Platform::RegularFile::Missing:
        m_lastError = QStringLiteral("cannot read %1").arg(path);
        break;
    case Platform::RegularFile::NotRegular:
        m_lastError = QStringLiteral("%1 is not a file (a pipe, a device or a folder)").arg(path);
        break;
    case Platform::RegularFile::TooLarge:
        m_lastError = QStringLiteral("%1 is larger than a programming file may be (%2 bytes)")
                          .arg(path)
                          .arg(m_limits.fileBytes);
        break;
    }
    qDebug().noquote() << "STAPL player:" << m_lastError;
    return false;
}

int CJAM::CheckFile(const QString& path, const QStringList& actions)
{
    m_lastError.clear();
    m_portOperations = 0;
    QByteArray text;
    if (!ReadFile(path, text))
        return Stapl::FileUnreadable;
    return Check(text, actions);
}

int CJAM::Check(const QByteArray& text, const QStringList& actions)
{
    m_lastError.clear();
    m_portOperations = 0;
    // Text handed in directly has not been through ReadFile, so the size limit is applied here
    // too.
    if (text.size() > m_limits.fileBytes) {
        m_lastError = QStringLiteral("file too large");
        return Stapl::FileUnreadable;
    }
    try {
        // A new Program for each call keeps variables, stack and counters from carrying over. It
        // holds m_limits by reference, not as a copy.
        Stapl::Program program(*this, m_limits);
        program.Parse(text);
        // The first action that fails throws, so the later ones go unchecked. An empty list still
        // has the text parsed and its data blocks declared.
        for (const QString& action : actions)
            program.CheckAction(action.toUpper().toLatin1());
        // The data blocks are declared before any procedure runs, so their sizes and data are
        // known without the port.
        program.DeclareData();
        return Stapl::Success;
    } catch (const Stapl::StaplFailure& failure) {
        m_lastError = failure.text;
        qDebug().noquote() << "STAPL player:" << failure.text;
        return failure.code;
    }
}

int CJAM::Run(const QByteArray& text, const QString& action)
{
    m_lastError.clear();
    m_portOperations = 0;
    if (text.size() > m_limits.fileBytes) {
        m_lastError = QStringLiteral("file too large");
        return Stapl::FileUnreadable;
    }
    try {
        Stapl::Program program(*this, m_limits);
        program.Parse(text);
        // A result returned here bypasses the catch, so this function sets no error text for it
        // even when it is not zero; ExitCodeMeaning has wording for 1 to 17.
        return program.RunAction(action.toUpper().toLatin1());
    } catch (const Stapl::StaplFailure& failure) {
        m_lastError = failure.text;
        qDebug().noquote() << "STAPL player:" << failure.text;
        return failure.code;
    }
}
