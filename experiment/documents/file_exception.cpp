// Texts of the document file errors; system errors speak the system's language.
#include "experiment/documents/file_exception.h"

#include <cerrno>
#include <cstring>

FileException::FileException(int code, const QString& detail)
    : m_code(code), m_detail(detail.toStdString())
{
}

const char* FileException::what() const noexcept
{
    return m_detail.empty() ? "Unknown exception" : m_detail.c_str();
}

QString FileException::FileErrorText(int code)
{
    switch (code) {
    case kWrongExtension:
        return QStringLiteral("The file is not an experiment document: its name has the wrong "
                              "extension.");
    case kNotADocument:
        return QStringLiteral("The file is not an experiment document, or it is damaged.");
    case kDamagedDocument:
        return QStringLiteral("The experiment document is damaged: some of its data failed "
                              "the check.");
    case kUnsafeName:
        return QStringLiteral("The experiment names a file outside its working folder.");
    case kMissingMainXml:
        return QStringLiteral("The experiment document holds no experiment description.");
    case kUnsupportedEntry:
        return QStringLiteral("The experiment document holds encrypted data or data packed "
                              "in an unknown way.");
    case kZipFailure:
        return QStringLiteral("The experiment document could not be read or written.");
    case kInvalidDescription:
        return QStringLiteral("The experiment document's description is unreadable or describes "
                              "no experiment of this program.");
    case kDescriptionTooDeep:
        return QStringLiteral("The experiment document's description is nested too deeply to "
                              "be read.");
    case kTooLarge:
        return QStringLiteral("The experiment document holds more data than an experiment can "
                              "need.");
    case kIsAFolder:
        return QStringLiteral("The name given is a folder, not an experiment document.");
    case ENOMEM:
        return QStringLiteral("There is not enough memory to open or save the experiment "
                              "document.");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}
