// Name tables of the data result codes and change kinds.
#include "data/repository/data_results.h"

#include <iterator>

namespace ZData {

namespace {

// Indexed by code; the misspelling of code 1 is the name documents and logs have always used.
const char* const kResultNames[] = {
    "NoError",           "UnitializedStorage",    "InvalidIndex",
    "DataIsReadOnly",    "StorageBufferError",    "ValueNotFound",
    "InputIndexInvalid", "InputValueOutOfRange",  "NoDataConnection",
    "FileSystemError",   "InvalidOperation",      "UndefinedResult",
    "InvalidValue",      "StorageBufferOverflow", "TransactionIDNotFound",
};

const char* const kChangeKindNames[] = {
    "Undefined",
    "Appended",
    "Inserted",
    "Modified",
    "Deleted",
    "Attribute_Selection",
    "Attribute_Exclusion",
    "Attribute_Preview",
    "FrameComplete",
};

} // namespace

QString DataResultName(quint32 code)
{
    if (code >= std::size(kResultNames))
        return QString();
    return QString::fromLatin1(kResultNames[code]);
}

QString DescribeDataResult(quint32 code)
{
    return QStringLiteral("%1(%2)").arg(DataResultName(code)).arg(code);
}

QString DataChangeKindName(qint32 kind)
{
    if (kind < 0 || static_cast<std::size_t>(kind) >= std::size(kChangeKindNames))
        return QString();
    return QString::fromLatin1(kChangeKindNames[kind]);
}

} // namespace ZData
