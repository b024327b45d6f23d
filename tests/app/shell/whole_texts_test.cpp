// The Concentration page at the window's own size (1024 x 768) shows its tables' column headers
// and its two section labels whole in every state a user meets: before any solution exists,
// while a recording keeps standards, and after the experiment was saved and opened again. Widths
// and heights are the texts' own in the fonts the page uses, whatever fonts the machine has.
#include "app/shell/spectrometer_document_manager.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/text_item_widget.h"
#include "tests/app/shell/kept_standards_fixture.h"

#include <QFontMetricsF>
#include <QGraphicsTextItem>
#include <QTextDocument>

using namespace ShellTest;

namespace {

class WholeTexts : public KeptStandardsFixture {
protected:
    // Each column's caption fits its column, and each section label stands whole above its table.
    static ::testing::AssertionResult TextsWhole(SpectrometerView* view)
    {
        view->viewport()->grab();
        const struct {
            SpectrometerTable* table;
            QGraphicsTextItem* label;
        } sections[] = {{view->KnownTable(), view->KnownTableLabel()},
                        {view->UnknownTable(), view->UnknownTableLabel()}};
        for (const auto& section : sections) {
            if (!section.table || !section.label)
                return ::testing::AssertionFailure() << "a table or its label is missing";
            SpectrometerHeaderTable* header = section.table->Header();
            if (!header || !header->isVisible())
                return ::testing::AssertionFailure() << "a table shows no header";
            const QFontMetricsF metrics(header->TableFont());
            for (int column = 0; column < 2; ++column) {
                ZDataSelectorGraphicsItem* selector = header->GetDataSelector(column);
                if (!selector)
                    return ::testing::AssertionFailure() << "no caption in column " << column;
                const QString text = selector->Text();
                const double margin = selector->TextItem()->document()->documentMargin();
                const double needed = metrics.horizontalAdvance(text) + 2 * margin;
                const QRectF cell =
                    header->mapRectToScene(header->CellRect(header->SelectorRow(), column));
                const QRectF shown = selector->sceneBoundingRect();
                if (text.isEmpty() || header->ColumnWidth(column) < needed ||
                    shown.width() < needed || shown.left() < cell.left() - 0.5 ||
                    shown.right() > cell.right() + 0.5)
                    return ::testing::AssertionFailure()
                           << "\"" << text.toStdString() << "\" needs " << needed
                           << " in a column of " << header->ColumnWidth(column) << ", shown "
                           << shown.width();
            }
            // The label's line, down to its descenders, ends above the table that follows it.
            const QGraphicsTextItem* label = section.label;
            const double textBottom = label->scenePos().y() + label->document()->documentMargin() +
                                      QFontMetricsF(label->font()).height();
            const double tableTop = section.table->sceneBoundingRect().top();
            if (textBottom > tableTop + 0.5)
                return ::testing::AssertionFailure()
                       << "\"" << label->toPlainText().toStdString() << "\" reaches " << textBottom
                       << " under the table's top at " << tableTop;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(WholeTexts, TheConcentrationPagesHeadersAndLabelsAreWholeInEveryState)
{
    ASSERT_TRUE(StartAndCalibrate());
    ASSERT_EQ(Window()->size(), QSize(1024, 768));

    // Before any solution exists: the page says first what it needs.
    prompts.Queue(0);
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    {
        SCOPED_TRACE("before a solution");
        EXPECT_TRUE(TextsWhole(ConcentrationView()));
    }

    // While a recording keeps standards.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view = ConcentrationView();
    StartRecording();
    PutInCuvette("dye 0.3");
    ASSERT_TRUE(KeepInto(view, view->KnownTable(), 0, 0.3));
    {
        SCOPED_TRACE("while recording");
        EXPECT_TRUE(TextsWhole(view));
    }
    StopRecording();

    // Saved, and opened again in a program started anew.
    const QString path = folder.FilePath(QStringLiteral("standards.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(core.OpenDocument(path));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    {
        SCOPED_TRACE("opened again");
        EXPECT_TRUE(TextsWhole(ConcentrationView()));
    }
}

} // namespace
