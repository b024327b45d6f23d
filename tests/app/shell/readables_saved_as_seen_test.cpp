// Where a note or a read-out is saved is where the user sees it: a box moved while its page is
// away is laid out before the document is written, and the passing sizes a view takes while a
// document is put back move nothing, so a document opens with every box where it was saved.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/pages/display_tools.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <cmath>
#include <string>
#include <utility>

using namespace ShellTest;

namespace {

class ReadablesSavedAsSeen : public AnalysisBenchFixture {
protected:
    // Analyze Solution's absorbance tab with a dye recorded and read at 520 nm, and a note.
    void SetUpReadables()
    {
        ASSERT_TRUE(StartAndCalibrate());
        RecordDye();
        SpectrometerView* view = SolutionView();
        ASSERT_TRUE(AcceptWavelength(view, PageTool(view), QStringLiteral("520")));
        Window()->DisplayTools()->AnnotationButton()->click();
        ASSERT_NE(NoteOf(view), nullptr);
        TypeIntoNote(view, NoteOf(view), QStringLiteral("Batch A"));
        view->viewport()->grab();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return ReadOut(view).isVisible(); }));
    }
    static ZSmartToolBox& ReadOut(SpectrometerView* view) { return *PageTool(view)->ReadOutBox(); }
    static ZSmartToolBox& NoteBox(SpectrometerView* view)
    {
        return *NoteOf(view)->Annotation()->MainBox();
    }
    // A box moved as an undo step or the data under a read-out moves it: no drop of the user's
    // follows that would lay the plot out again.
    static void MoveBox(ZSmartToolBox& box, const QPointF& to)
    {
        const QPointF delta = to - box.pos();
        box.setPos(to);
        box.BoxMovedBy.Raise(ZSmartToolBox::UndoRedoStep, delta);
    }
    // The note's and the read-out's boxes on the plot, once the view has been painted and laid
    // out after it.
    static std::pair<QRectF, QRectF> Settled(SpectrometerView* view)
    {
        std::pair<QRectF, QRectF> last;
        const auto now = [&] {
            return std::make_pair(NoteBox(view).geometry(), ReadOut(view).geometry());
        };
        TestSupport::WaitUntil([&] {
            view->viewport()->grab();
            const bool same = now() == last;
            last = now();
            return same;
        });
        return last;
    }
    // Where the two boxes stand, as the user would read it off the screen.
    static std::string Places(const std::pair<QRectF, QRectF>& boxes)
    {
        const auto at = [](const QRectF& rect) {
            return std::to_string(std::lround(rect.x() * 10)) + "," +
                   std::to_string(std::lround(rect.y() * 10));
        };
        return "note " + at(boxes.first) + " read-out " + at(boxes.second);
    }
};

TEST_F(ReadablesSavedAsSeen, ABoxMovedWhileItsPageIsAwayIsSavedClearOfTheOthers)
{
    SetUpReadables();
    SpectrometerView* view = SolutionView();
    Settled(view);
    ShowPageView(SpectrometerTypes::AnalyzeLightPage);
    MoveBox(NoteBox(view), ReadOut(view).pos() + QPointF(8, 8));
    ASSERT_TRUE(NoteBox(view).geometry().intersects(ReadOut(view).geometry()));

    const QString path = folder.FilePath(QStringLiteral("away.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
    const QRectF savedNote = NoteBox(view).geometry();
    const QRectF savedReadOut = ReadOut(view).geometry();
    EXPECT_FALSE(savedNote.intersects(savedReadOut))
        << "note " << savedNote.x() << "," << savedNote.y() << " read-out " << savedReadOut.x()
        << "," << savedReadOut.y();

    // Shown again, nothing moves: what was saved is what the user sees (the read-out's words
    // are read again when its page shows, so only where the boxes stand is compared).
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    const auto shown = Settled(view);
    EXPECT_EQ(Places(shown), Places({savedNote, savedReadOut}));
}

TEST_F(ReadablesSavedAsSeen, PassingSizesWhileADocumentOpensMoveNoBox)
{
    SetUpReadables();
    SpectrometerView* view = SolutionView();
    Settled(view);
    // The note just below the read-out: at a smaller plot the two would meet.
    MoveBox(NoteBox(view), ReadOut(view).geometry().bottomLeft() + QPointF(0, 4));
    const auto laid = Settled(view);
    ASSERT_FALSE(laid.first.intersects(laid.second));
    const QString path = folder.FilePath(QStringLiteral("passing.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    ASSERT_TRUE(OpenAfresh(path));
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    const auto opened = Settled(SolutionView());

    // Opened again, but the view takes a passing smaller size and is painted there before the
    // page is put back, as on a busy machine.
    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(core.GetDocumentManager()->OpenDocument(path));
    ASSERT_TRUE(Window()->IsPageRestorePending());
    view = SolutionView();
    const QSizeF size = view->SceneRect().size();
    view->RelayoutAt(size * 0.6, false);
    view->MainGraph()->KeepReadablesInSight();
    view->RelayoutAt(size, false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Window()->IsPageRestorePending(); }));
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_EQ(Places(Settled(view)), Places(opened));
}

} // namespace
