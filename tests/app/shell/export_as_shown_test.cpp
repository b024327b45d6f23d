// What Export Data writes is what the page shows: the Solution curve's values as the graph draws
// them (with the smoothing the slider now names), the read-out's value among them, and headings
// that read as the screen reads: the concentration column named as its table header names it, no
// heading broken over two lines, none given twice.
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "foundation/string_ids.h"
#include "graph/tools/data_selector_item.h"
#include "tests/app/shell/kept_standards_fixture.h"

#include <QLabel>
#include <QSlider>

using namespace ShellTest;

namespace {

// The cells of a CSV text, quoted fields taken whole (a line break inside quotes stays in its
// cell).
QList<QStringList> CsvRows(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                cell += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                cell += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
        } else if (c == QLatin1Char('\n')) {
            rows << (row << cell);
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell);
    return rows;
}

class ExportAsShown : public KeptStandardsFixture {
protected:
    // Export Data of the current page into the file, as the share menu does it.
    QList<QStringList> Export(const QString& name)
    {
        ScriptedFileChoosers choosers;
        const QString path = folder.FilePath(name);
        choosers.Queue(path, QStringLiteral("*.csv"));
        Window()->SlotExportExperimentData();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return CsvRows(QString::fromUtf8(file.readAll()));
    }
    // The headings of the data columns: the cells of the heading row left of the first empty one.
    static QStringList DataHeadings(const QStringList& row)
    {
        const int end = row.indexOf(QString());
        return end < 0 ? row : QStringList(row.mid(0, end));
    }
};

TEST_F(ExportAsShown, TheSolutionIsWrittenAsTheGraphDrawsItWithTheSmoothingTheSliderNames)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    SpectrometerView* view = SolutionView();
    SpectrometerTwoDimensionDataRender* renderer = ShownRenderer(view, DyeShown);
    ASSERT_NE(renderer, nullptr);
    SavitzkyGolaySmoothingTool* smoothing = Tab(1, 0)->PageTools()->SGTool();
    ASSERT_NE(smoothing, nullptr);
    SpecCoordinatesTool* readOut = PageTool(view);
    ASSERT_NE(readOut, nullptr);

    // At the slider's start, then moved on by a user.
    for (const int position : {0, 5}) {
        SCOPED_TRACE(position);
        if (position != 0) {
            smoothing->Slider()->setValue(position);
            // The curve drawn anew with the new smoothing.
            EXPECT_TRUE(TestSupport::WaitUntil([&] {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                return renderer->DataSmoothingSpan ==
                           SavitzkyGolaySmoothingTool::SpanOf(
                               SpectrometerTypes::AnalyzeSolutionPage, position) &&
                       points && points->GetCount() > 100;
            }));
        }
        // The slider names the smoothing the curve is drawn with.
        EXPECT_GT(renderer->DataSmoothingSpan, 1);
        EXPECT_EQ(smoothing->ValueLabel()->text(), QString::number(renderer->DataSmoothingSpan));

        const QList<QStringList> rows = Export(QStringLiteral("solution-%1.csv").arg(position));
        ASSERT_GT(rows.size(), 100);
        // Wavelength, then absorbance (the graph's measurement) and transmittance of the run.
        auto* drawn = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
        ASSERT_NE(drawn, nullptr);
        ASSERT_GE(drawn->GetCount(), 100);
        // Row by row, the written values are the drawn ones, to the three decimals written.
        int compared = 0;
        int differing = 0;
        QString first;
        for (int i = 0; i < drawn->GetCount() && i + 1 < rows.size(); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (drawn->GetPoint(i, x, y) != 0 || !y.IsValid())
                continue;
            const QStringList& row = rows.at(i + 1);
            ASSERT_GE(row.size(), 2);
            ++compared;
            if (std::abs(row[0].toDouble() - x.ToDouble()) < 0.05 &&
                std::abs(row[1].toDouble() - y.ToDouble()) < 0.0006)
                continue;
            if (differing++ == 0)
                first = QStringLiteral("%1 nm: written %2, drawn %3")
                            .arg(row[0], row[1])
                            .arg(y.ToDouble(), 0, 'f', 4);
        }
        EXPECT_GT(compared, 100);
        EXPECT_EQ(differing, 0) << "first at " << first.toStdString();
        // The read-out on 520 nm reads the curve again once it is drawn anew (a moment after,
        // on a busy machine): it names the drawn value, and the file holds it at its wavelength.
        const auto readsTheCurve = [&] {
            double x = 0;
            double y = 0;
            const QPointF at = readOut->Point();
            return PointNear(drawn, at.x(), x, y) && std::abs(x - at.x()) < 1e-3 &&
                   std::abs(y - at.y()) < 0.0006;
        };
        EXPECT_TRUE(TestSupport::WaitUntil(readsTheCurve))
            << "the read-out names " << readOut->Point().y() << " at " << readOut->Point().x();
        const QPointF read = readOut->Point();
        bool found = false;
        for (int i = 1; i < rows.size() && !found; ++i) {
            if (rows[i].size() >= 2 && std::abs(rows[i][0].toDouble() - read.x()) < 1e-3) {
                found = true;
                EXPECT_NEAR(rows[i][1].toDouble(), read.y(), 0.0006);
            }
        }
        EXPECT_TRUE(found) << read.x();
    }
}

TEST_F(ExportAsShown, HeadingsReadAsTheScreenOnOneLineEach)
{
    ZData::ZRunNumber solution = 0;
    ASSERT_TRUE(RecordSolution(solution));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = ConcentrationView();
    const ZData::ZRunNumber standards = StartRecording();
    EXPECT_NE(standards, 0u);
    PutInCuvette("dye 0.3");
    ASSERT_TRUE(KeepInto(view, view->KnownTable(), 0, 0.3));
    PutInCuvette("dye 0.55");
    ASSERT_TRUE(KeepInto(view, view->KnownTable(), 1, 0.55));
    PutInCuvette("dye 0.675");
    ASSERT_TRUE(KeepInto(view, view->UnknownTable(), 0, 0.675));
    StopRecording();
    ASSERT_TRUE(Activate());

    // The concentration column is headed as the table's header names it.
    const QString concentration =
        view->KnownTable()->Header()->GetDataSelector(0)->Text().simplified();
    ASSERT_TRUE(concentration.startsWith(StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)))
        << concentration.toStdString();
    const QList<QStringList> table = Export(QStringLiteral("concentration.csv"));
    ASSERT_GT(table.size(), 2);
    const QStringList headings = DataHeadings(table[0]);
    ASSERT_GE(headings.size(), 4);
    EXPECT_EQ(headings[0], concentration);
    for (const QString& heading : headings) {
        EXPECT_FALSE(heading.contains(QLatin1Char('\n'))) << heading.toStdString();
        EXPECT_EQ(heading, heading.trimmed()) << heading.toStdString();
        // Each column is told apart from the others by its heading alone.
        EXPECT_EQ(headings.count(heading), 1) << heading.toStdString();
    }
    // The standards' absorbance, and the unknown's absorbance and transmittance, headed as the
    // tables' headers name them; the unknown's concentration as the unknown's.
    const auto caption = [](SpectrometerTable* shown, int column) {
        return shown->Header()->GetDataSelector(column)->Text().simplified();
    };
    const QString unknown = StringText(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT);
    ASSERT_EQ(headings.size(), 6);
    EXPECT_EQ(headings[1], caption(view->KnownTable(), 1));
    EXPECT_EQ(headings[3], unknown.arg(concentration));
    EXPECT_EQ(headings[4], caption(view->UnknownTable(), 1));
    const QString transmittance = StringText(STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME);
    EXPECT_EQ(headings[2], transmittance + QStringLiteral(" (%)"));
    EXPECT_EQ(headings[5], unknown.arg(transmittance) + QStringLiteral(" (%)"));

    // On Time the run's concentration is headed the same, one line, beside its run's name.
    PickSolution(SpectrometerTypes::TimePage, solution);
    PutInCuvette("dye 0.675");
    RecordSeries(3);
    const QList<QStringList> series = Export(QStringLiteral("time.csv"));
    ASSERT_GT(series.size(), 2);
    bool named = false;
    for (const QString& heading : DataHeadings(series[0])) {
        EXPECT_FALSE(heading.contains(QLatin1Char('\n'))) << heading.toStdString();
        EXPECT_EQ(heading, heading.trimmed()) << heading.toStdString();
        named = named || heading.startsWith(concentration + QLatin1Char(' '));
    }
    EXPECT_TRUE(named) << series[0].join(QLatin1Char('|')).toStdString();
}

} // namespace
