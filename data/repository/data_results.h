// The result codes that every read and edit of data answers, and the kinds of change that
// data-changed events carry, each with the name the log lines print.
#pragma once

#include <QString>
#include <QtGlobal>

namespace ZData {

// Answered as an unsigned 32-bit number; 0 is success.
enum DataResult : quint32 {
    NoError = 0,
    UnitializedStorage = 1,
    InvalidIndex = 2,
    DataIsReadOnly = 3,
    StorageBufferError = 4,
    ValueNotFound = 5,
    InputIndexInvalid = 6,
    InputValueOutOfRange = 7,
    NoDataConnection = 8,
    FileSystemError = 9,
    InvalidOperation = 10,
    UndefinedResult = 11,
    InvalidValue = 12,
    StorageBufferOverflow = 13,
    TransactionIDNotFound = 14,
};

// Index answers use all 32 bits set for "none".
constexpr quint32 NoIndex = 0xFFFFFFFFu;

// The code's name, as in "InvalidIndex"; an empty text for a number outside the table.
QString DataResultName(quint32 code);

// "<name>(<number>)", the form failure log lines use.
QString DescribeDataResult(quint32 code);

enum DataChangeKind : qint32 {
    Undefined = 0,
    Appended = 1,
    Inserted = 2,
    Modified = 3,
    Deleted = 4,
    Attribute_Selection = 5,
    Attribute_Exclusion = 6,
    Attribute_Preview = 7,
    FrameComplete = 8,
};

// The kind's name, as in "Attribute_Exclusion"; an empty text outside the table.
QString DataChangeKindName(qint32 kind);

} // namespace ZData
