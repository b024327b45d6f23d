// Delimited text of recorded data: separators by language, quoting, the header styles with the
// document lines and notes beside the tables, the clipboard copy of a table range, and files
// that are written whole or not at all.
#include "tests/experiment/export/export_fixture.h"

#include "data/bundles/quick_calc_names.h"

#include <QFile>
#include <QTextStream>

#include <sys/resource.h>

#include <csignal>

using namespace ExportTest;

namespace {

QString TextOf(const QList<ZExportTable>& tables, int flags, const QStringList& documentLines,
               const ZExportNoteBlock& notes, int separatorKind = ZDataExport::Csv)
{
    QString text;
    QTextStream stream(&text);
    ZExportColumnSpec spec;
    spec.flags = flags;
    ZDataExport::WriteTextTables(stream, separatorKind, {tables}, {spec}, documentLines, notes);
    stream.flush();
    return text;
}

// A spectrum: wavelengths, and a run's intensities shorter than them.
ZExportTable SpectrumTable()
{
    ZExportTable table;
    table.columns.append(Column(QStringLiteral("Wavelengths"), QStringLiteral("Wavelength (nm)"),
                                {"400.0", "500.0", "600.0", "700.0"}, true));
    table.columns.append(
        Column(QStringLiteral("Run 1"), QStringLiteral("Intensity (counts)"), {"1.000", "2.000"}));
    return table;
}

TEST_F(ExportFixture, FieldsHoldingTheSeparatorAQuoteOrALineBreakAreQuoted)
{
    const struct {
        const char* text;
        const char* separator;
        const char* field;
    } cases[] = {
        {"Run 1", ",", "Run 1"},
        {"Run, 1", ",", "\"Run, 1\""},
        {"say \"hi\"", ",", "\"say \"\"hi\"\"\""},
        {"two\nlines", ",", "\"two\nlines\""},
        {"cr\rhere", ",", "\"cr\rhere\""},
        {"a;b", ";", "\"a;b\""},
        {"1,5", ";", "1,5"},
        {"tab\there\nand\rthere", "\t", "tab here and there"},
        {"\"quoted\"", "\t", "\"quoted\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZDataExport::Field(QString::fromUtf8(c.text), QString::fromLatin1(c.separator)),
                  QString::fromUtf8(c.field))
            << c.text;
    }
}

TEST_F(ExportFixture, SeparatorsFollowTheLanguagesDecimalPoint)
{
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::TabSeparated), QStringLiteral("\t"));
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::Csv), QStringLiteral(","));
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::GpxDescription), QStringLiteral(","));
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::Kml), QString());
    languages.Select(QStringLiteral("dex"));
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::Csv), QStringLiteral(";"));
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::GpxDescription), QStringLiteral(";"));
    EXPECT_EQ(ZDataExport::Separator(ZDataExport::TabSeparated), QStringLiteral("\t"));

    EXPECT_EQ(TextOf({SpectrumTable()}, 0x8, {}, ZExportNoteBlock()).section('\n', 0, 1),
              QStringLiteral("Wavelength (nm);Intensity (counts) Run 1\n400.0;1.000"));
}

TEST_F(ExportFixture, FileKindsComeFromTheSuffixInAnyCase)
{
    const struct {
        const char* path;
        int kind;
    } cases[] = {{"a/data.csv", 1}, {"DATA.CSV", 1}, {"track.GPX", 2}, {"route.kml", 3},
                 {"data.txt", 0},   {"data", 0},     {"csv", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ZDataExport::FileKindOf(QString::fromLatin1(c.path)), c.kind) << c.path;
}

// Style 2: one header row with the first document line beside it; the second and third lines
// beside the first two data rows; a shorter column leaves its cells empty, and without notes
// every row ends right after its last value.
TEST_F(ExportFixture, HeaderStyleTwoPutsTheDocumentLinesBesideTheFirstRows)
{
    const QString text =
        TextOf({SpectrumTable()}, 0x8 | 0x3,
               {"/data/run1.lmx", "2026-12-14 10:00:00", "Analyze Light"}, ZExportNoteBlock());
    EXPECT_EQ(text, QStringLiteral("Wavelength (nm),Intensity (counts) Run 1,,/data/run1.lmx\n"
                                   "400.0,1.000,,2026-12-14 10:00:00\n"
                                   "500.0,2.000,,Analyze Light\n"
                                   "600.0,\n"
                                   "700.0,\n"));
}

TEST_F(ExportFixture, HeaderStylesNameTheColumnsTheirOwnWay)
{
    const struct {
        int flags;
        const char* header;
    } cases[] = {
        {0x4, "Wavelength (nm),Intensity (counts)\n"},
        {0x8, "Wavelength (nm),Intensity (counts) Run 1\n"},
        {0x0, "Wavelengths,Run 1\nWavelength (nm),Intensity (counts)\n"},
    };
    for (const auto& c : cases) {
        const QString text = TextOf({SpectrumTable()}, c.flags, {}, ZExportNoteBlock());
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.header) + QStringLiteral("400.0,1.000")))
            << c.flags << ": " << text.toStdString();
    }
    languages.Select(QStringLiteral("arx"));
    EXPECT_TRUE(TextOf({SpectrumTable()}, 0x8, {}, ZExportNoteBlock())
                    .startsWith(QStringLiteral("Wavelength (nm),Run 1 Intensity (counts)\n")));
}

// Styles 1 and 0 take two header rows, so the data rows start beside the third document line;
// the notes stand after one more empty column, their headings above their values.
TEST_F(ExportFixture, NotesStandBesideTheDocumentLinesOneRowPerParameter)
{
    ZExportTable table;
    table.columns.append(Column(QStringLiteral("Run 1"), QStringLiteral("Intensity"), {"1.000"}));
    ZExportNoteBlock notes;
    notes.none = false;
    notes.rowLabels = QStringList{"Integration Time", "Smoothing"};
    notes.headings = QStringList{"Run 1"};
    notes.columns = {QStringList{"20 ms", "3"}};
    const QString text =
        TextOf({table}, 0x0, {"run1.lmx", "2026-12-14 10:00:00", "Analyze"}, notes);
    EXPECT_EQ(text, QStringLiteral("Run 1,,run1.lmx,,,Run 1,\n"
                                   "Intensity,,2026-12-14 10:00:00,,Integration Time,20 ms,\n"
                                   "1.000,,Analyze,,Smoothing,3,\n"
                                   "\n"
                                   "\n"));
}

TEST_F(ExportFixture, TablesStandSideBySideWithOneSeparatorBetween)
{
    ZExportTable second;
    second.columns.append(
        Column(QStringLiteral("Run 2"), QStringLiteral("Absorbance"), {"0.100", "0.200", "0.300"}));
    const QString text =
        TextOf({SpectrumTable(), second}, 0x4, {}, ZExportNoteBlock(), ZDataExport::TabSeparated);
    EXPECT_EQ(text, QStringLiteral("Wavelength (nm)\tIntensity (counts)\tAbsorbance\n"
                                   "400.0\t1.000\t0.100\n"
                                   "500.0\t2.000\t0.200\n"
                                   "600.0\t\t0.300\n"
                                   "700.0\t\t\n"));
}

TEST_F(ExportFixture, HeadingsOfQuickCalculationsDecorateNameAndUnit)
{
    // Headings of sources come from the repository; the name forms themselves are checked here.
    const struct {
        int type;
        const char* text;
        bool isUnit;
        const char* formatted;
    } cases[] = {
        {4, "Absorbance", false, "1/Absorbance"},
        {4, "m/s", true, "1/(m/s)"},
        {4, "m\u00B7s", true, "1/(m\u00B7s)"},
        {4, "m\u00B2", true, "1/(m\u00B2)"},
        {4, "m", true, "1/m"},
        {7, "Absorbance", false, "ln(Absorbance)"},
        {7, "", false, "ln()"},
        {7, "counts", true, ""},
        {6, "m", true, "m"},
        {1, "Absorbance", false, "Absorbance"},
        {4, "", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZQuickCalcNames::FormatQuickCalcName(c.type, QString::fromUtf8(c.text), c.isUnit),
                  QString::fromUtf8(c.formatted))
            << c.type << " " << c.text;
    }
}

// pandas reads the file back: hostile names stay in their cells and the numbers come back.
TEST_F(ExportFixture, PandasReadsBackTheNumbersAndTheNamesAsWritten)
{
    const char* script = R"(
import sys, pandas
frame = pandas.read_csv(sys.argv[1], sep=sys.argv[2], decimal=sys.argv[3], header=0)
for name in frame.columns[:2]:
    print(name)
for row in frame.itertuples(index=False):
    print("%.3f %.3f" % (row[0], row[1]))
print(frame.iloc[0, 3])
)";
    for (const char* language : {"enu", "dex"}) {
        languages.Select(QString::fromLatin1(language));
        const bool comma = QLatin1String(language) == QLatin1String("dex");
        const auto number = [comma](const char* text) {
            return comma ? QString::fromLatin1(text).replace('.', ',') : QString::fromLatin1(text);
        };
        ZExportTable table;
        table.columns.append(Column(QStringLiteral("Wavelengths"),
                                    QStringLiteral("Wavelength (nm)"),
                                    {number("400.125"), number("401.250")}, true));
        table.columns.append(Column(QStringLiteral("Run, \"A\"; 1"), QStringLiteral("Intensity"),
                                    {number("1.500"), number("-2.250")}));
        const QString path = folder.FilePath(QStringLiteral("data-%1.csv").arg(language));
        ZDataExport exporter;
        ZExportColumnSpec spec;
        spec.flags = 0x8 | 0x3;
        ASSERT_TRUE(exporter.WriteTextFile(path, ZDataExport::Csv, {table}, {spec},
                                           {"/data/a, \"b\".lmx", "2026-12-14 10:00:00"},
                                           ZExportNoteBlock()));
        const ProcessResult read =
            RunPython(QString::fromLatin1(script),
                      {path, ZDataExport::Separator(ZDataExport::Csv), comma ? "," : "."});
        ASSERT_EQ(read.exitCode, 0) << read.output.toStdString();
        EXPECT_EQ(read.output, QStringLiteral("Wavelength (nm)\n"
                                              "Intensity Run, \"A\"; 1\n"
                                              "400.125 1.500\n"
                                              "401.250 -2.250\n"
                                              "2026-12-14 10:00:00\n"))
            << language;
    }
}

class FakeTable : public TableContentProvider {
public:
    int RowCount() const override { return rows.size(); }
    QString ColumnName(int column) const override { return names.value(column); }
    ZData::IDataSource* ColumnSource(int) const override { return nullptr; }
    QString ColumnUnits(int column) const override { return units.value(column); }
    bool CellText(int column, int row, QString& text) const override
    {
        text = rows.value(row).value(column);
        return !text.isEmpty();
    }

    QStringList names{"Time", "Note"};
    QStringList units{"s", ""};
    QList<QStringList> rows{{"0.0", "a"}, {"1.0", ""}, {"2.0", "c\td"}};
};

// A last row at or beyond the table's end means its last row, so the last row can be copied.
TEST_F(ExportFixture, CopyingATableRangeClampsTheLastRowToTheTable)
{
    const FakeTable table;
    const struct {
        int first;
        int last;
        bool copied;
        const char* body;
    } cases[] = {
        {0, 1, true, "0.0\ta\n1.0\t"},
        {2, 2, true, "2.0\tc d"},
        {2, 3, true, "2.0\tc d"},
        {2, 99, true, "2.0\tc d"},
        {1, 3, true, "1.0\t\n2.0\tc d"},
        {0, 3, true, "0.0\ta\n1.0\t\n2.0\tc d"},
        {3, 5, false, ""},
        {2, 1, false, ""},
        {-1, 1, false, ""},
    };
    for (const auto& c : cases) {
        QString header;
        QString body;
        EXPECT_EQ(ZDataExport::CopyTableText(ZDataExport::TabSeparated, table, {0, 1}, c.first,
                                             c.last, header, body),
                  c.copied)
            << c.first << ".." << c.last;
        EXPECT_EQ(body, QString::fromLatin1(c.body)) << c.first << ".." << c.last;
        EXPECT_EQ(header, c.copied ? QStringLiteral("Time\tNote\n (s)\t\n") : QString());
    }
}

// The second header line joins name and unit as every other heading of the language does.
TEST_F(ExportFixture, CopiedHeadingsJoinNameAndUnitByTheLanguagesPattern)
{
    const BracketedUnits brackets;
    QString header;
    QString body;
    ASSERT_TRUE(ZDataExport::CopyTableText(ZDataExport::TabSeparated, FakeTable(), {0, 1}, 0, 0,
                                           header, body));
    EXPECT_EQ(header, QStringLiteral("Time\tNote\n [s]\t\n"));
}

TEST_F(ExportFixture, AFileThatCannotBeWrittenAnswersFalseWithTheSystemsText)
{
    ZDataExport exporter;
    ZExportColumnSpec spec;
    spec.flags = 0x3;
    ASSERT_TRUE(QDir(folder.Path()).mkdir(QStringLiteral("taken")));
    EXPECT_FALSE(exporter.WriteTextFile(folder.FilePath(QStringLiteral("taken")), ZDataExport::Csv,
                                        {SpectrumTable()}, {spec}, {}, ZExportNoteBlock()));
    EXPECT_FALSE(exporter.LastError().isEmpty());
    EXPECT_FALSE(exporter.WriteTextFile(folder.FilePath(QStringLiteral("missing/data.csv")),
                                        ZDataExport::Csv, {SpectrumTable()}, {spec}, {},
                                        ZExportNoteBlock()));
    EXPECT_FALSE(exporter.LastError().isEmpty());
}

// The process may write only a few bytes per file: the export fails half way, and the file
// written earlier under that name is left as it was.
TEST_F(ExportFixture, AWriteFailingHalfWayLeavesThePreviousFile)
{
    const QString path = folder.FilePath(QStringLiteral("data.csv"));
    ASSERT_TRUE(folder.Write(QStringLiteral("data.csv"), "previous export\n"));
    ZExportTable table;
    QStringList texts;
    for (int i = 0; i < 2000; ++i)
        texts.append(QString::number(i) + QStringLiteral(".000"));
    table.columns.append(Column(QStringLiteral("Run 1"), QStringLiteral("Intensity"), texts));
    ZExportColumnSpec spec;
    spec.flags = 0x4 | 0x1;

    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ZDataExport exporter;
    const bool written =
        exporter.WriteTextFile(path, ZDataExport::Csv, {table}, {spec}, {}, ZExportNoteBlock());
    const QString error = exporter.LastError();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(folder.Read(QStringLiteral("data.csv")), QByteArray("previous export\n"));
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{"data.csv"});

    ASSERT_TRUE(
        exporter.WriteTextFile(path, ZDataExport::Csv, {table}, {spec}, {}, ZExportNoteBlock()));
    EXPECT_TRUE(folder.Read(QStringLiteral("data.csv")).startsWith("Intensity\n0.000\n1.000\n"));
}

} // namespace
