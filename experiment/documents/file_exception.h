// The exception of document file operations: a code that names what failed, either a system
// error (errno), 222 for a file without the document extension, or one of the codes of our own.
#pragma once

#include <QString>

#include <exception>
#include <string>

class FileException : public std::exception {
public:
    // The code of a file that does not carry the document extension.
    static constexpr int kWrongExtension = 222;
    // Codes of our own, outside the range of system errors.
    static constexpr int kNotADocument = 0x20000001;     // not a ZIP file, or an inconsistent one
    static constexpr int kDamagedDocument = 0x20000002;  // an entry fails its CRC or inflating
    static constexpr int kUnsafeName = 0x20000003;       // a name that leaves the working folder
    static constexpr int kMissingMainXml = 0x20000004;   // no "main.xml" in the document
    static constexpr int kUnsupportedEntry = 0x20000005; // encrypted or of an unknown method
    static constexpr int kZipFailure = 0x20000006;       // any other failure of the ZIP code
    // main.xml does not parse, or is not the application's description of an experiment
    static constexpr int kInvalidDescription = 0x20000007;
    // main.xml nests its elements deeper than any experiment does
    static constexpr int kDescriptionTooDeep = 0x20000008;
    // main.xml, or an entry, is larger than an experiment can need or than it says it is
    static constexpr int kTooLarge = 0x20000009;
    // the name given is a folder's (one called "x.lmx"), not a document's
    static constexpr int kIsAFolder = 0x2000000A;

    explicit FileException(int code, const QString& detail = QString());

    int Code() const { return m_code; }
    // The detail given at construction, for the log; "Unknown exception" without one.
    const char* what() const noexcept override;
    // A sentence the application can show for the code.
    QString Text() const { return FileErrorText(m_code); }
    static QString FileErrorText(int code);

private:
    int m_code;
    std::string m_detail;
};
