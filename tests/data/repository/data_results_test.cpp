// The name tables of the data result codes and change kinds, which log lines print.
#include "data/repository/data_results.h"

#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    quint32 code;
    const char* name;
};

} // namespace

TEST(DataResults, EveryCodeHasItsName)
{
    // The order of the rows matters, because the loop expects row n to hold code n.
    const NameCase cases[] = {
        {ZData::NoError, "NoError"},
        {ZData::UnitializedStorage, "UnitializedStorage"},
        {ZData::InvalidIndex, "InvalidIndex"},
        {ZData::DataIsReadOnly, "DataIsReadOnly"},
        {ZData::StorageBufferError, "StorageBufferError"},
        {ZData::ValueNotFound, "ValueNotFound"},
        {ZData::InputIndexInvalid, "InputIndexInvalid"},
        {ZData::InputValueOutOfRange, "InputValueOutOfRange"},
        {ZData::NoDataConnection, "NoDataConnection"},
        {ZData::FileSystemError, "FileSystemError"},
        {ZData::InvalidOperation, "InvalidOperation"},
        {ZData::UndefinedResult, "UndefinedResult"},
        {ZData::InvalidValue, "InvalidValue"},
        {ZData::StorageBufferOverflow, "StorageBufferOverflow"},
        {ZData::TransactionIDNotFound, "TransactionIDNotFound"},
    };
    quint32 expectedCode = 0;
    for (const NameCase& c : cases) {
        // Ties each constant to its number as well as its name: a constant inserted in the middle
        // would shift the later codes and fail here. The macro evaluates its arguments once, so
        // the counter advances by one per row.
        EXPECT_EQ(c.code, expectedCode++) << c.name;
        EXPECT_EQ(ZData::DataResultName(c.code), QString::fromLatin1(c.name));
    }
    EXPECT_EQ(ZData::DataResultName(1), QStringLiteral("UnitializedStorage"));
    EXPECT_EQ(ZData::DataResultName(14), QStringLiteral("TransactionIDNotFound"));
    // 15 is the first number after the table. Unknown codes give an empty text, and so does the
    // NoIndex marker, which is no result code.
    EXPECT_TRUE(ZData::DataResultName(15).isEmpty());
    EXPECT_TRUE(ZData::DataResultName(ZData::NoIndex).isEmpty());
}

TEST(DataResults, FailureLinesPrintNameAndNumber)
{
    // The description joins name and number, so code 2 is printed as InvalidIndex(2).
    EXPECT_EQ(QStringLiteral("ZDataSet: Error deleting data block, error = %1.")
                  .arg(ZData::DescribeDataResult(ZData::InvalidIndex)),
              QStringLiteral("ZDataSet: Error deleting data block, error = InvalidIndex(2)."));
}

TEST(DataResults, ChangeKindNames)
{
    // The position in this array is the numeric value of the change kind.
    const char* const names[] = {"Undefined",
                                 "Appended",
                                 "Inserted",
                                 "Modified",
                                 "Deleted",
                                 "Attribute_Selection",
                                 "Attribute_Exclusion",
                                 "Attribute_Preview",
                                 "FrameComplete"};
    // The limit has to match the nine names above; a larger one would read past the end of the
    // array.
    for (qint32 kind = 0; kind < 9; ++kind)
        EXPECT_EQ(ZData::DataChangeKindName(kind), QString::fromLatin1(names[kind]));
    EXPECT_EQ(ZData::Attribute_Exclusion, 6);
    EXPECT_TRUE(ZData::DataChangeKindName(9).isEmpty());
    // Kinds are signed, so the lookup needs a lower bound as well as an upper one.
    EXPECT_TRUE(ZData::DataChangeKindName(-1).isEmpty());
}
