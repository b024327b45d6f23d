// The English table built into the program against the catalogue of string ids in code: every
// id the program can ask for has a text under the same key, and the table holds nothing else.
#include "foundation/string_ids.h"
#include "tests/resources/resource_text.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

QMap<int, QStringList> EnglishEntriesById()
{
    const QByteArray bytes =
        ResourceTest::ReadResource(QStringLiteral(":/Resources/Strings/Lumetra_enu.txt"));
    QMap<int, QStringList> entries;
    for (const ResourceTest::TableEntry& entry :
         ResourceTest::EntryLines(ResourceTest::DecodeCrLfLines(bytes))) {
        int id = 0;
        if (entry.fields.size() == 3 && ResourceTest::ParseId(entry.fields[1], &id))
            entries.insert(id, entry.fields);
    }
    return entries;
}

} // namespace

TEST(StringCatalogue, EveryIdHasAnEnglishTextUnderItsKey)
{
    const QMap<int, QStringList> entries = EnglishEntriesById();
    ASSERT_FALSE(entries.isEmpty());
    for (const StringIdKey& item : kStringIdCatalogue) {
        SCOPED_TRACE(item.id);
        ASSERT_TRUE(entries.contains(item.id));
        const QStringList& fields = entries.value(item.id);
        EXPECT_EQ(fields[0], QLatin1String(item.key));
        EXPECT_FALSE(fields[2].isEmpty());
    }
}

TEST(StringCatalogue, TableHoldsOnlyCataloguedIds)
{
    const QMap<int, QStringList> entries = EnglishEntriesById();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        EXPECT_NE(StringKeyOf(it.key()), nullptr)
            << "id " << it.key() << " is not in the catalogue";
    EXPECT_EQ(std::size_t(entries.size()), kStringIdCount);
}
