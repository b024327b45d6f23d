// Checks the built-in calculator token file: its column layout, and that its English column and
// the English string table name the calculator's built-in functions alike.
#include "resources/resources.h"
#include "tests/resources/resource_text.h"

#include <QHash>
#include <QSet>

#include <iterator>

#include <gtest/gtest.h>

using namespace ResourceTest;

namespace {

const QString kTokenFile = QStringLiteral(":/Resources/Strings/Lumetra_calc_tokens.txt");
const QString kEnglishTable = QStringLiteral(":/Resources/Strings/Lumetra_enu.txt");
const QString kTokenRowPrefix = QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN");
const QString kAliasRowPrefix = QStringLiteral("STR_GR19_CALCULATOR_FUNCTION_TOKEN");

// The string ids of the calculator's function names with the names its function table uses.
const struct {
    int id;
    const char* name;
} kFunctionNames[] = {
    {9000, "sin"},         {9001, "cos"},        {9002, "tan"},       {9003, "arcsin"},
    {9004, "arccos"},      {9005, "arctan"},     {9006, "exp"},       {9007, "pow"},
    {9008, "ln"},          {9009, "log"},        {9010, "sqrt"},      {9011, "abs"},
    {9012, "factorial"},   {9013, "neg"},        {9014, "min"},       {9015, "max"},
    {9016, "avg"},         {9017, "stddev"},     {9018, "count"},     {9019, "sum"},
    {9020, "integral"},    {9021, "derivative"}, {9022, "first"},     {9024, "previous"},
    {9025, "period"},      {9026, "amplitude"},  {9027, "peakamp"},   {9028, "mod"},
    {9029, "random"},      {9030, "timeof"},     {9031, "timeAt"},    {9032, "valueAt"},
    {9033, "timeAtValue"}, {9034, "diff"},       {9035, "filter"},    {9036, "limit"},
    {9037, "smooth"},      {9038, "avgfilter"},  {9039, "chgfilter"}, {9040, "timefilter"},
    {9041, "inrange"},     {9042, "and"},        {9043, "or"},        {9044, "xor"},
    {9045, "nand"},        {9046, "nor"},        {9047, "not"},       {9048, ">"},
    {9049, "<"},           {9050, ">="},         {9051, "<="},        {9052, "=="},
    {9053, "<>"},
};

struct TokenRow {
    int line = 0;
    QString key;
    int id = 0;
    QStringList tokens; // one per language column
};

// The token file as its loader reads it: everything before the "LanguagePairs" line is
// skipped, that line names the column languages, and every later line of at least three fields
// is a row.
struct TokenFile {
    bool foundLanguagePairs = false;
    QVector<int> languageIds;
    int malformedPairs = 0;
    QVector<TokenRow> rows;
    QVector<int> shortLines;
};

TokenFile ParseTokenFile(const QStringList& lines)
{
    TokenFile file;
    for (const TableEntry& entry : EntryLines(lines)) {
        const QStringList& fields = entry.fields;
        if (!file.foundLanguagePairs) {
            if (fields[0] != QLatin1String("LanguagePairs"))
                continue;
            file.foundLanguagePairs = true;
            for (int i = 1; i < fields.size(); ++i) {
                const QStringList pair = fields[i].split(QLatin1Char(','));
                bool primaryOk = false;
                bool subOk = false;
                const int primary = pair.size() == 2 ? pair[0].toInt(&primaryOk, 16) : 0;
                const int sub = pair.size() == 2 ? pair[1].toInt(&subOk, 16) : 0;
                if (!primaryOk || !subOk) {
                    ++file.malformedPairs;
                    continue;
                }
                file.languageIds.push_back(primary | sub << 10);
            }
            continue;
        }
        if (fields.size() < 3) {
            file.shortLines.push_back(entry.lineNumber);
            continue;
        }
        TokenRow row;
        row.line = entry.lineNumber;
        row.key = fields[0];
        if (!ParseId(fields[1], &row.id))
            row.id = -1;
        row.tokens = fields.mid(2);
        file.rows.push_back(row);
    }
    return file;
}

class CalculatorTokens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitLumetraResources(); }

    void SetUp() override
    {
        m_bytes = ReadResource(kTokenFile);
        ASSERT_FALSE(m_bytes.isEmpty()) << "cannot open " << kTokenFile.toStdString();
        m_lines = DecodeCrLfLines(m_bytes);
        m_file = ParseTokenFile(m_lines);
    }

    QByteArray m_bytes;
    QStringList m_lines;
    TokenFile m_file;
};

} // namespace

TEST_F(CalculatorTokens, IsUtf16LittleEndianWithMarkAndCrLfLineEnds)
{
    ASSERT_TRUE(HasUtf16LeMark(m_bytes));
    ASSERT_FALSE(m_lines.isEmpty());
    EXPECT_TRUE(m_lines.last().isEmpty()) << "the last line must end with CR LF";
    for (const QString& line : m_lines)
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')));
}

TEST_F(CalculatorTokens, HasOneEnglishColumnAndWellFormedRows)
{
    ASSERT_TRUE(m_file.foundLanguagePairs);
    EXPECT_EQ(m_file.malformedPairs, 0);
    ASSERT_EQ(m_file.languageIds, QVector<int>{0x0409});
    EXPECT_TRUE(m_file.shortLines.isEmpty()) << "lines with fewer than three fields";

    QSet<int> ids;
    QSet<QString> englishTokens;
    for (const TokenRow& row : m_file.rows) {
        const std::string where = "line " + std::to_string(row.line);
        EXPECT_TRUE(row.key.startsWith(kTokenRowPrefix) || row.key.startsWith(kAliasRowPrefix))
            << where;
        EXPECT_GE(row.id, 0) << where;
        EXPECT_EQ(row.tokens.size(), m_file.languageIds.size()) << where;
        for (const QString& token : row.tokens)
            EXPECT_FALSE(token.isEmpty()) << where;
        EXPECT_FALSE(ids.contains(row.id)) << where << ": id used twice";
        EXPECT_FALSE(englishTokens.contains(row.tokens.value(0))) << where << ": name used twice";
        ids.insert(row.id);
        englishTokens.insert(row.tokens.value(0));
    }
}

TEST_F(CalculatorTokens, EnglishColumnAndStringTableNameTheBuiltInFunctions)
{
    QHash<int, QString> tableText;
    QHash<int, QString> tableKey;
    for (const TableEntry& entry : EntryLines(DecodeCrLfLines(ReadResource(kEnglishTable)))) {
        int id = 0;
        if (entry.fields.size() == 3 && ParseId(entry.fields[1], &id)) {
            tableKey.insert(id, entry.fields[0]);
            tableText.insert(id, entry.fields[2]);
        }
    }

    QHash<int, TokenRow> rowById;
    for (const TokenRow& row : m_file.rows)
        rowById.insert(row.id, row);
    EXPECT_EQ(rowById.size(), int(std::size(kFunctionNames)));

    for (const auto& function : kFunctionNames) {
        const QString name = QString::fromUtf8(function.name);
        EXPECT_EQ(tableText.value(function.id), name) << function.id;
        ASSERT_TRUE(rowById.contains(function.id)) << function.id;
        const TokenRow& row = rowById[function.id];
        EXPECT_EQ(row.key, tableKey.value(function.id)) << function.id;
        EXPECT_EQ(row.tokens.value(0), name) << function.id;
    }
}
