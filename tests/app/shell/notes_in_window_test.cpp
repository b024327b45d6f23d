// Notes on Analyze Light as a user keeps them: one press of the annotation button makes one
// note the user sees; a note dropped onto a line of the spectrum comes back with the document,
// stays through a second recorded run, and is saved again with its words.
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "app/pages/display_tools.h"
#include "app/shell/spectrometer_document_manager.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_item_widget.h"
#include "tests/app/shell/recorded_run_fixture.h"
#include "tests/support/zip/test_zip.h"

#include <QDomDocument>
#include <QWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>

#include <ostream>

using namespace ShellTest;

namespace {

class NotesInWindow : public RecordedRunFixture {
protected:
    QList<SpecTextAnnotationTool*> Notes() const
    {
        QList<SpecTextAnnotationTool*> notes;
        for (ZGraphTool* tool : LightView()->MainGraph()->ToolList())
            if (auto* note = qobject_cast<SpecTextAnnotationTool*>(tool))
                notes.append(note);
        return notes;
    }
    static QString Words(SpecTextAnnotationTool* note)
    {
        return note->TextEdit()->TextItem()->toPlainText();
    }
    // Whether the user sees the note and can point it: its box and its anchor shown inside
    // the graph's data area.
    bool Seen(SpecTextAnnotationTool* note) const
    {
        ZSmartToolBox* box = note->Annotation()->MainBox();
        ZSmartToolBox* anchor = note->Annotation()->AnchorBox();
        const QRectF area =
            LightView()->MainGraph()->GetPlotArea()->GetDataArea()->sceneBoundingRect();
        return box->isVisible() && anchor->isVisible() && box->size().width() > 10 &&
               box->size().height() > 10 && area.contains(box->sceneBoundingRect()) &&
               area.contains(anchor->sceneBoundingRect());
    }
    static void MouseAt(SpectrometerView* view, QEvent::Type type, const QPointF& scenePoint)
    {
        const QPoint at = view->mapFromScene(scenePoint);
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
    // The note's anchor dragged through the window onto the spectrum's brightest line, let go
    // once the nearest-point search has answered.
    ::testing::AssertionResult DropOnPeak(SpecTextAnnotationTool* note)
    {
        ZSmartToolBox* anchor = note->Annotation()->AnchorBox();
        const QPointF from = anchor->mapToScene(anchor->rect().center());
        const QPointF to = anchor->parentItem()->mapToScene(
            QPointF(renderer->GetXAxis()->ValueToPixel(peakX),
                    renderer->GetYAxis()->ValueToPixel(peakY)));
        MouseAt(view, QEvent::MouseButtonPress, from);
        MouseAt(view, QEvent::MouseMove, (from + to) / 2);
        MouseAt(view, QEvent::MouseMove, to);
        const ZRenderSetAggregator* searches = graph->GetPlotArea()->GetAggregator();
        const bool found = TestSupport::WaitUntil([&] {
            return searches->PendingNearestPoints() == 0 &&
                   std::abs(note->AttachedPoint().x() - peakX) < 1.0;
        });
        MouseAt(view, QEvent::MouseButtonRelease, to);
        if (!found || !note->IsAttached())
            return ::testing::AssertionFailure()
                   << "not attached near " << peakX << " (attached " << note->IsAttached()
                   << " at " << note->AttachedPoint().x() << ", " << note->AttachedPoint().y()
                   << ")";
        return ::testing::AssertionSuccess();
    }
    // The note's run picked in the legend, as the user clicks it: the note is in sight, and
    // with the other run picked it is not.
    ::testing::AssertionResult ShownWithItsRun(SpecTextAnnotationTool* note, const QUuid& run)
    {
        if (note->GetDataToken().DataSetID() != run)
            return ::testing::AssertionFailure() << "the note stands on another run";
        const QList<SpectrometerRunLegend::RunItem>& items = view->RunLegend()->Items();
        int own = -1;
        int other = -1;
        for (int index = 0; index < items.size(); ++index)
            (items[index].dataSetId == run ? own : other) = index;
        if (own < 0)
            return ::testing::AssertionFailure() << "the note's run is not in the legend";
        const auto click = [this](int index) {
            SpectrometerRunLegend* legend = view->RunLegend();
            const QPointF at = legend->mapToScene(legend->ItemRects(index).name.center());
            MouseAt(view, QEvent::MouseButtonPress, at);
            MouseAt(view, QEvent::MouseButtonRelease, at);
        };
        if (other >= 0) {
            click(other);
            if (!TestSupport::WaitUntil([&] { return !note->Annotation()->MainBox()->isVisible(); }))
                return ::testing::AssertionFailure() << "shown with the other run";
        }
        click(own);
        if (!TestSupport::WaitUntil([&] { return Seen(note); }))
            return ::testing::AssertionFailure() << "not shown with its run";
        return ::testing::AssertionSuccess();
    }
    // Saved, then opened again, in a program started afresh or in the same one.
    ::testing::AssertionResult SaveAndReopen(const QString& path, bool afresh = true)
    {
        if (!core.GetDocumentManager()->SaveDocument(path))
            return ::testing::AssertionFailure() << "not saved";
        if (afresh) {
            core.Shutdown();
            if (core.Start() != 0)
                return ::testing::AssertionFailure() << "the program did not start again";
        }
        if (!core.GetDocumentManager()->OpenDocument(path))
            return ::testing::AssertionFailure() << "not opened";
        if (!TestSupport::WaitUntil([&] { return !core.GetMainWindow()->IsPageRestorePending(); }))
            return ::testing::AssertionFailure() << "the pages were never restored";
        core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
        view = LightView();
        graph = view->MainGraph();
        return ::testing::AssertionSuccess();
    }
    // The words of every note a saved document holds.
    static QStringList SavedNotes(const QString& path)
    {
        const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(path);
        const int index = contents.names.indexOf(QStringLiteral("main.xml"));
        QDomDocument document;
        if (index >= 0)
            document.setContent(contents.data[index]);
        QStringList notes;
        const QDomNodeList saved = document.elementsByTagName(QStringLiteral("TextAnnotation"));
        for (int i = 0; i < saved.size(); ++i) {
            QTextDocument words;
            words.setHtml(saved.at(i)
                              .firstChildElement(QStringLiteral("SpectrometerTextEdit"))
                              .attribute(QStringLiteral("HTML")));
            notes.append(words.toPlainText());
        }
        return notes;
    }
};

// A note just made takes the keys: what the user types next is its words, not an edit of the
// field or axis that had the keys before.
TEST_F(NotesInWindow, TheKeysGoToANoteJustMade)
{
    ASSERT_TRUE(RecordHydrogen());
    SpectrometerDisplayTools* tools = core.GetMainWindow()->DisplayTools();
    QWidget* window = LightView()->window();
    window->activateWindow();
    tools->AnnotationButton()->setFocus(Qt::OtherFocusReason);

    tools->AnnotationButton()->click();
    ASSERT_EQ(Notes().size(), 1);
    SpecTextAnnotationTool* note = Notes().first();
    EXPECT_EQ(window->focusWidget(), LightView());
    ASSERT_NE(note->Editor(), nullptr);
    const QGraphicsItem* focused = LightView()->scene()->focusItem();
    EXPECT_TRUE(focused && (focused == note->Editor() || note->Editor()->isAncestorOf(focused)));
    QTest::keyClicks(window->focusWidget(), QStringLiteral("Lamp warm"));
    EXPECT_EQ(Words(note), QStringLiteral("Lamp warm"));

    // Written, then put on the brightest line and its box moved aside: what the user types next
    // goes on in the words, as before the drags.
    ASSERT_TRUE(DropOnPeak(note));
    QTest::keyClicks(window->focusWidget(), QStringLiteral(", peak"));
    EXPECT_EQ(Words(note), QStringLiteral("Lamp warm, peak"));
    ZSmartToolBox* box = note->Annotation()->MainBox();
    const QPointF from = box->mapToScene(box->rect().center() + QPointF(0.0, box->rect().height() / 3));
    const QPointF to = from + QPointF(-30.0, 40.0);
    MouseAt(view, QEvent::MouseButtonPress, from);
    MouseAt(view, QEvent::MouseMove, (from + to) / 2);
    MouseAt(view, QEvent::MouseMove, to);
    MouseAt(view, QEvent::MouseButtonRelease, to);
    ASSERT_GT((box->mapToScene(box->rect().center()) - from).manhattanLength(), 10.0)
        << "the box was not moved";
    QTest::keyClicks(window->focusWidget(), QStringLiteral(" seen"));
    EXPECT_EQ(Words(note), QStringLiteral("Lamp warm, peak seen"));

    // Keys taken elsewhere first (a click on the plot away from the note) stay there through a
    // drag of the anchor: the words are not given keys the user took from them.
    const QPointF away = graph->GetPlotArea()->GetDataArea()->mapToScene(
        graph->GetPlotArea()->GetDataArea()->rect().bottomRight() - QPointF(20.0, 20.0));
    MouseAt(view, QEvent::MouseButtonPress, away);
    MouseAt(view, QEvent::MouseButtonRelease, away);
    QCoreApplication::processEvents();
    ASSERT_FALSE(note->TextEdit()->TextItem()->hasFocus());
    ASSERT_TRUE(DropOnPeak(note));
    EXPECT_FALSE(note->TextEdit()->TextItem()->hasFocus());
}

TEST_F(NotesInWindow, ANoteOnALineStaysThroughReopeningAndASecondRun)
{
    ASSERT_TRUE(RecordHydrogen());
    SpectrometerDisplayTools* tools = core.GetMainWindow()->DisplayTools();

    // One press, one note in sight.
    tools->AnnotationButton()->click();
    ASSERT_EQ(Notes().size(), 1);
    SpecTextAnnotationTool* note = Notes().first();
    EXPECT_TRUE(Seen(note));
    note->TextEdit()->SetPlainText(QStringLiteral("H alpha"));
    ASSERT_TRUE(DropOnPeak(note));
    const QUuid hydrogen = note->GetDataToken().DataSetID();
    ASSERT_FALSE(hydrogen.isNull());

    // Back with the document, on its line, its words kept.
    const QString first = folder.FilePath(QStringLiteral("light.lmx"));
    ASSERT_TRUE(SaveAndReopen(first));
    EXPECT_EQ(SavedNotes(first), QStringList{QStringLiteral("H alpha")});
    ASSERT_EQ(Notes().size(), 1);
    note = Notes().first();
    EXPECT_EQ(Words(note), QStringLiteral("H alpha"));
    EXPECT_TRUE(note->IsAttached());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Seen(note); }));

    // A second run recorded: the note stays, in sight while its run is shown, and in the file.
    SpectrometerController* controller = core.GetController();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->RecordAction()->isEnabled(); }));
    const int runs = view->RunLegend()->Items().size();
    controller->RecordAction()->toggle();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return view->RunLegend()->Items().size() > runs; }));
    controller->RecordAction()->toggle();
    ASSERT_FALSE(controller->IsRecording());
    ASSERT_EQ(Notes().size(), 1);
    EXPECT_EQ(Words(Notes().first()), QStringLiteral("H alpha"));
    // Saved while the new run is shown and the note hidden with its own.
    ASSERT_NE(view->RunLegend()->Items().last().dataSetId,
              Notes().first()->GetDataToken().DataSetID());
    const QString second = folder.FilePath(QStringLiteral("light-two-runs.lmx"));
    ASSERT_TRUE(SaveAndReopen(second, false));
    EXPECT_EQ(SavedNotes(second), QStringList{QStringLiteral("H alpha")});
    ASSERT_EQ(Notes().size(), 1);
    EXPECT_EQ(Words(Notes().first()), QStringLiteral("H alpha"));
    EXPECT_TRUE(Notes().first()->IsAttached());
    EXPECT_TRUE(ShownWithItsRun(Notes().first(), hydrogen));

    // The other run deleted, the note stays; its own run deleted, the note goes with it.
    const QUuid noteRun = hydrogen;
    const auto deleteRun = [&](bool itsOwn) {
        const QList<SpectrometerRunLegend::RunItem>& items = view->RunLegend()->Items();
        for (int index = 0; index < items.size(); ++index)
            if ((items[index].dataSetId == noteRun) == itsOwn) {
                prompts.Queue(1);
                view->RunLegend()->ConfirmDelete(index);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(deleteRun(false));
    EXPECT_EQ(Notes().size(), 1);
    ASSERT_TRUE(deleteRun(true));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Notes().isEmpty(); }));
}

// Notes left by the plot's right and bottom edges stay in sight when the window is made smaller
// and again when it is made larger: a plot that shrank under a note's anchor does not hide the
// note, for good or for the while.
TEST_F(NotesInWindow, NotesByTheEdgesStayInSightAsTheWindowShrinksAndGrows)
{
    QWidget* window = nullptr;
    const auto resize = [&](const QSize& size) {
        window->resize(size);
        window->windowHandle()->resize(size);
        return TestSupport::WaitUntil([&] { return window->size() == size; });
    };
    ASSERT_TRUE(RecordHydrogen());
    window = core.GetMainWindow();
    ASSERT_TRUE(resize(QSize(1024, 768)));
    SpectrometerDisplayTools* tools = core.GetMainWindow()->DisplayTools();
    ZDataArea* area = graph->GetPlotArea()->GetDataArea();
    // By the right edge high up, low on the left (where it is dropped on the run's line), and in
    // the bottom-right corner (as parts of the plot): each dragged there by its anchor as a
    // user does.
    const QPointF places[] = {{0.97, 0.15}, {0.1, 0.75}, {0.97, 0.75}};
    for (const QPointF& place : places) {
        tools->AnnotationButton()->click();
        SpecTextAnnotationTool* note = Notes().last();
        note->TextEdit()->SetPlainText(QStringLiteral("edge"));
        ZSmartToolBox* anchor = note->Annotation()->AnchorBox();
        const QRectF plot = area->rect();
        const QPointF target(plot.left() + place.x() * plot.width(),
                             plot.top() + place.y() * plot.height());
        const QPointF from = anchor->mapToScene(anchor->rect().center());
        const QPointF to = area->mapToScene(target);
        MouseAt(view, QEvent::MouseButtonPress, from);
        MouseAt(view, QEvent::MouseMove, (from + to) / 2);
        MouseAt(view, QEvent::MouseMove, to);
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return graph->GetPlotArea()->GetAggregator()->PendingNearestPoints() == 0; }));
        MouseAt(view, QEvent::MouseButtonRelease, to);
    }
    ASSERT_EQ(Notes().size(), 3);
    for (const QSize& size : {QSize(1024, 768), QSize(800, 600), QSize(1024, 768),
                              QSize(800, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        ASSERT_TRUE(resize(size));
        for (SpecTextAnnotationTool* note : Notes()) {
            EXPECT_TRUE(TestSupport::WaitUntil([&] {
                view->viewport()->grab();
                return Seen(note);
            })) << "note at " << note->Annotation()->AnchorBox()->sceneBoundingRect().x()
                << "," << note->Annotation()->AnchorBox()->sceneBoundingRect().y()
                << " shown " << note->Annotation()->MainBox()->isVisible();
        }
    }
}

// What the user sees of a note and what it saves: its words and their formatting, where its
// box and anchor stand, their size and colours.
struct NoteLook {
    QString html;
    QRectF box;
    QRectF anchor;
    QColor border;
    QColor inactiveBorder;
    bool operator==(const NoteLook& other) const
    {
        return html == other.html && box == other.box && anchor == other.anchor &&
               border == other.border && inactiveBorder == other.inactiveBorder;
    }
};

std::ostream& operator<<(std::ostream& out, const NoteLook& look)
{
    return out << look.html.toStdString() << " box " << look.box.x() << ',' << look.box.y()
               << ' ' << look.box.width() << 'x' << look.box.height() << " anchor "
               << look.anchor.x() << ',' << look.anchor.y() << " border "
               << look.border.name().toStdString() << '/'
               << look.inactiveBorder.name().toStdString();
}

NoteLook LookOf(SpecTextAnnotationTool* note)
{
    ZSmartToolBox* box = note->Annotation()->MainBox();
    ZSmartToolBox* anchor = note->Annotation()->AnchorBox();
    return {note->TextEdit()->Html(), box->geometry(), anchor->geometry(),
            box->GetActiveBorderColor(), box->GetInactiveBorderColor()};
}

// The graph tools of a saved document as the file holds them.
QByteArray SavedTools(const QString& path)
{
    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(path);
    const QByteArray description =
        contents.data.value(contents.names.indexOf(QStringLiteral("main.xml")));
    const int begin = description.indexOf("<SmartToolOwner");
    const int end = description.indexOf("</SmartToolOwner>");
    return begin < 0 || end < begin ? QByteArray() : description.mid(begin, end - begin);
}

// Notes of every kind come back from the document as they were saved (words plain, formatted and
// beyond ASCII; one on a line of the run, the others free), save again byte for byte as they
// came, and are the user's to type into, undo and delete.
TEST_F(NotesInWindow, NotesComeBackAsTheyWereSavedAndSaveAgainAsTheyCame)
{
    ASSERT_TRUE(RecordHydrogen());
    SpectrometerDisplayTools* tools = core.GetMainWindow()->DisplayTools();
    const QStringList words = {
        QStringLiteral("<p>H alpha</p>"),
        QStringLiteral("<p><b>bold</b> and <span style=\"color:#c00000;\">red</span></p>"
                       "<p style=\"font-size:20pt;\">large, on a second line</p>"),
        QStringLiteral("<p>\u03bb 656 nm \u2014 \u00e9t\u00e9 \U0001F600</p>"),
        QString(),
    };
    for (const QString& html : words) {
        tools->AnnotationButton()->click();
        if (!html.isEmpty())
            Notes().last()->TextEdit()->SetHtml(html);
    }
    ASSERT_EQ(Notes().size(), words.size());
    ASSERT_TRUE(DropOnPeak(Notes().first()));
    QList<NoteLook> before;
    for (SpecTextAnnotationTool* note : Notes())
        before << LookOf(note);

    // The words, their formatting, the boxes' sizes and colours come back as saved. Where the
    // boxes stand is compared from the first open on: the plot of the recording session may be a
    // few pixels narrower than the opened one (an axis keeps the room its widest labels took), so
    // the first open lays them out on its own plot.
    const QString first = folder.FilePath(QStringLiteral("notes.lmx"));
    ASSERT_TRUE(SaveAndReopen(first));
    ASSERT_EQ(Notes().size(), words.size());
    QList<NoteLook> opened;
    for (int index = 0; index < words.size(); ++index) {
        const NoteLook look = LookOf(Notes().at(index));
        opened << look;
        EXPECT_EQ(look.html, before.at(index).html) << index;
        EXPECT_EQ(look.box.size(), before.at(index).box.size()) << index;
        EXPECT_EQ(look.anchor.size(), before.at(index).anchor.size()) << index;
        EXPECT_EQ(look.border, before.at(index).border) << index;
        EXPECT_EQ(look.inactiveBorder, before.at(index).inactiveBorder) << index;
    }
    EXPECT_TRUE(Notes().first()->IsAttached());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Seen(Notes().first()); }));
    ASSERT_EQ(SavedTools(first).count("<TextAnnotation "), words.size());

    // Saved and opened again: every note as the open showed it, and saved again byte for byte.
    const QString again = folder.FilePath(QStringLiteral("notes-again.lmx"));
    ASSERT_TRUE(SaveAndReopen(again));
    ASSERT_EQ(Notes().size(), words.size());
    for (int index = 0; index < words.size(); ++index)
        EXPECT_EQ(LookOf(Notes().at(index)), opened.at(index)) << index;
    EXPECT_TRUE(Notes().first()->IsAttached());
    const QString third = folder.FilePath(QStringLiteral("notes-third.lmx"));
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(third));
    const QByteArray saved = SavedTools(again);
    ASSERT_EQ(saved.count("<TextAnnotation "), words.size());
    EXPECT_EQ(SavedTools(third), saved);

    // Typed into, undone, deleted.
    SpecTextAnnotationTool* note = Notes().at(2);
    const QString html = note->TextEdit()->Html();
    QWidget* window = LightView()->window();
    window->activateWindow();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return window->isActiveWindow(); }));
    LightView()->setFocus(Qt::OtherFocusReason);
    note->StartTyping();
    ASSERT_TRUE(note->TextEdit()->TextItem()->hasFocus());
    QTextCursor cursor = note->TextEdit()->TextItem()->textCursor();
    cursor.movePosition(QTextCursor::End);
    note->TextEdit()->TextItem()->setTextCursor(cursor);
    QTest::keyClicks(LightView(), QStringLiteral(" typed"));
    EXPECT_TRUE(Words(note).endsWith(QStringLiteral(" typed"))) << Words(note).toStdString();
    // Undone in the note's own history (the program keeps no undo steps of its own).
    QTextDocument* document = note->TextEdit()->TextItem()->document();
    for (int step = 0; step < 6 && document->isUndoAvailable() &&
                       note->TextEdit()->Html() != html;
         ++step)
        note->TextEdit()->Undo();
    EXPECT_EQ(note->TextEdit()->Html(), html);
    note->SlotDeleteToolPressed();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Notes().size() == words.size() - 1; }));
}

} // namespace
