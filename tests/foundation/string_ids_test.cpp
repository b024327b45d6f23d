// The string id catalogue: the blocks of ids and the keys the language files use for them.
#include "foundation/string_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(StringIds, CatalogueFillsItsBlocksWithoutGapsOrRepeats)
{
    struct Block {
        int first;
        int last;
    };
    // Both ends are included, so the blocks hold 27 + 106 + 111 + 177 + 8 = 429 ids, the count
    // checked at the end. A new id needs both its block and that count changed.
    const Block blocks[] = {
        {5000, 5026}, {9000, 9105}, {10000, 10110}, {11000, 11176}, {25000, 25007}};

    std::set<int> expected;
    for (const Block& block : blocks)
        for (int id = block.first; id <= block.last; ++id)
            expected.insert(id);

    std::set<int> ids;
    std::set<std::string> keys;
    // Starts below the smallest id. Requiring each id to be greater than the one before catches a
    // repeat, which the set would silently swallow, and also an entry out of order.
    int previous = 0;
    for (const StringIdKey& entry : kStringIdCatalogue) {
        EXPECT_GT(entry.id, previous) << entry.key;
        previous = entry.id;
        ids.insert(entry.id);
        // Stored as std::string so that keys are compared by their characters and not by their
        // addresses.
        keys.insert(entry.key);
    }
    // Comparing whole sets finds a missing id as well as one outside the blocks.
    EXPECT_EQ(ids, expected);
    // A key used for two ids would leave the set smaller than the catalogue.
    EXPECT_EQ(keys.size(), kStringIdCount);
    EXPECT_EQ(kStringIdCount, 429u);
}

// Samples from the start, middle and end of the blocks. The test above would still pass if two
// keys traded places; a key shifted to a neighbouring id shows here when it is one of those
// listed.
TEST(StringIds, KeysSitAtTheirIds)
{
    // Keys keep the spellings of the shipped files, odd ones included.
    const StringIdKey cases[] = {
        {5000, "STR_PRIMARY_LANGUAGE_ID"},
        {5005, "STR_NUMERIC_SEPERATOR"},
        {5014, "STR_CANCEL"},
        {5021, "STR_UI_LAYOUT_RIGHT_TO_LEFT"},
        {5026, "STR_WIZARD_HELP"},
        {9000, "STR_CALCULATOR_FUNCTION_TOKEN_SINE"},
        {9060, "STR_CALCUALTOR_OPERATOR_TOKEN_EXPONENTIATION"},
        {9072, "STR_CALCUALTOR_VALUE_RESULT_NOT_A_NUMBER"},
        {9096, "STR_GREEK_LETTER_NAME_OMEGA"},
        {9105, "STR_NUMERIC_VALUE_USING_STAR_10_TO_THE_POWER_FORMAT_INDIC"},
        {10011, "STR_MULTI_LINE_NAME_AND_UNIT_FORMAT"},
        {10056, "STR_PICK_LANGUAGE_DIALOG_NOTE_FORMAT"},
        {10110, "STR_OPEN_WARNING_NEWER_VERSION_MESSAGE"},
        {11009, "STR__DATA_SOURCE_KNOWN_CONCENTRATION_SYMBOL_NAME"},
        {11031, "STR_STR_DISPLAY_TOOLBAR_ADD_SELECTION_BUTTON_TOOLTIP"},
        {11136, "STR_COORDINATE_TOOL_MEASUREMENT_VALUE_FORMAT"},
        {11155, "STR_PAGE_TOOLBAR_WAVELENGHT_CALIBRATION_LABEL"},
        {11156, "STR_ABOUT_HARDWARE_DISCONNECT_BLE_BUTTON_LABEL"},
        {11157, "STR_FIRMWARE_UPGRADE_CANNOT_BE_CANCELLED"},
        {11160, "STR_CONCENTRATION_TABLE_KEPT_READING_MESSAGE"},
        {11162, "STR_FIRMWARE_CANCEL_ALREADY_WRITTEN"},
        {11166, "STR_BLE_BRIDGE_NOT_RUNNING_MESSAGE"},
        {11167, "STR_SNAPSHOT_PICTURE_TOO_LARGE_MESSAGE"},
        {11168, "STR_SNAPSHOT_PICTURE_UNREADABLE_MESSAGE"},
        {11169, "STR_FIRMWARE_UPGRADE_STOPS_AFTER_THIS_WRITE"},
        {11171, "STR_FIELD_OUT_OF_RANGE_MESSAGE"},
        {11172, "STR_DOCUMENT_NOT_FOUND_MESSAGE"},
        {11173, "STR_EXPORT_NOTHING_TO_WRITE_MESSAGE"},
        {11174, "STR_OPEN_VALUES_NOT_NUMBERS_MESSAGE"},
        {11176, "STR_OPEN_VALUES_AND_CALIBRATION_NOT_NUMBERS_MESSAGE"},
        {25000, "STR_molpm3"},
        {25007, "STR_ugpuL"},
    };
    for (const StringIdKey& entry : cases) {
        const char* key = StringKeyOf(entry.id);
        // Ends the test at the first id without a key, so the comparison of characters below has a
        // real string to work on.
        ASSERT_NE(key, nullptr) << entry.id;
        EXPECT_STREQ(key, entry.key) << entry.id;
    }
}

// The constants are compared with literal numbers and not through the catalogue, so a constant
// that drifts from its number is noticed even when the keys are right.
TEST(StringIds, NamesInCodeAreTheIds)
{
    EXPECT_EQ(STR_CANCEL, 5014);
    EXPECT_EQ(STR_NUMERIC_VALUE_USING_10_TO_THE_POWER_FORMAT_INDIC, 9104);
    EXPECT_EQ(STR_SINGLE_LINE_NAME_AND_UNIT_FORMAT, 10010);
    EXPECT_EQ(STR_APPLICATION_NAME, 11000);
    EXPECT_EQ(STR_mgpmL, 25006);
}

TEST(StringIds, IdsOutsideTheCatalogueHaveNoKey)
{
    // These lie just outside the blocks: one past the end of each, and also one before the first
    // and the last block. The gaps between blocks must give null, not the key of the nearest id.
    for (int id : {0, 4999, 5027, 9106, 10111, 11177, 24999, 25008})
        EXPECT_EQ(StringKeyOf(id), nullptr) << id;
}
