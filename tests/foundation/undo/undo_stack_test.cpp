// The process-wide undo stack, switched off (how the program runs) and switched on.
#include "foundation/undo/undo_stack.h"
#include "tests/support/log_capture.h"

#include <QAction>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUndoView>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// What the commands did, in order, and how many are still alive.
struct Journal {
    QStringList events;
    int alive = 0;
    int value = 0;
};

class RecordingCommand : public QUndoCommand {
public:
    enum class Failure { None, Abandon, Error };

    RecordingCommand(Journal* journal, const QString& text, int delta,
                     Failure failure = Failure::None)
        : QUndoCommand(text), m_journal(journal), m_delta(delta), m_failure(failure)
    {
        ++m_journal->alive;
    }
    ~RecordingCommand() override
    {
        --m_journal->alive;
        m_journal->events << "deleted " + text();
    }

    void redo() override
    {
        m_journal->events << "redo " + text();
        if (m_failure == Failure::Abandon)
            throw ZUndoStack::Exception();
        if (m_failure == Failure::Error)
            throw std::runtime_error("redo failed");
        m_journal->value += m_delta;
    }
    void undo() override
    {
        m_journal->events << "undo " + text();
        m_journal->value -= m_delta;
    }

private:
    Journal* m_journal;
    int m_delta;
    Failure m_failure;
};

// The debug stream writes each log line as a quoted string.
QStringList Quoted(const QStringList& lines)
{
    QStringList quoted;
    for (const QString& line : lines)
        quoted << '"' + line + '"';
    return quoted;
}

class UndoStackTest : public testing::Test {
protected:
    void TearDown() override { ZUndoStack::Shutdown(); }

    ZUndoStack* StartEnabled()
    {
        ZUndoStack::Initialize(true);
        ZUndoStack* undo = ZUndoStack::Instance();
        QObject::connect(undo, &ZUndoStack::undoRedoActionTaken,
                         [this](const QString& line) { notified << line; });
        return undo;
    }
    RecordingCommand* Command(const QString& text, int delta = 1)
    {
        return new RecordingCommand(&journal, text, delta);
    }

    Journal journal;
    QStringList notified;
};

using UndoSwitchedOff = UndoStackTest;
using UndoSwitchedOn = UndoStackTest;

} // namespace

TEST_F(UndoSwitchedOff, PushAppliesTheCommandOnceAndDeletesIt)
{
    ZUndoStack::Initialize(false);
    ZUndoStack* undo = ZUndoStack::Instance();
    TestSupport::LogCapture log;

    undo->Push(Command("Move", 5));
    undo->PushEdit(Command("Type", 2));

    EXPECT_EQ(journal.events,
              (QStringList{"redo Move", "deleted Move", "redo Type", "deleted Type"}));
    EXPECT_EQ(journal.value, 7);
    EXPECT_EQ(journal.alive, 0);
    EXPECT_TRUE(log.Texts().isEmpty());
}

TEST_F(UndoSwitchedOff, UndoRedoMacrosAndClearingDoNothing)
{
    ZUndoStack::Initialize(false);
    ZUndoStack* undo = ZUndoStack::Instance();
    TestSupport::LogCapture log;
    QObject parent;

    undo->BeginMacro(QStringLiteral("Group"));
    EXPECT_FALSE(undo->IsInMacro());
    undo->Push(Command("Move"));
    undo->EndMacro();
    undo->Undo();
    undo->Redo();
    undo->Clear();
    undo->ActivateEditStack();

    EXPECT_EQ(journal.value, 1);
    EXPECT_FALSE(undo->IsInMacro());
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_FALSE(undo->CanRedo());
    EXPECT_EQ(undo->CreateUndoAction(&parent), nullptr);
    EXPECT_EQ(undo->CreateRedoAction(&parent), nullptr);
    EXPECT_EQ(undo->Index(), -1);
    EXPECT_EQ(undo->ActiveStackIndex(), ZUndoStack::NoStack);
    EXPECT_FALSE(undo->IsEditStackActive());
    EXPECT_FALSE(undo->IsClean());
    EXPECT_TRUE(log.Texts().isEmpty());
}

TEST_F(UndoSwitchedOff, CommandWhoseRedoThrowsIsStillDeleted)
{
    ZUndoStack::Initialize(false);
    ZUndoStack* undo = ZUndoStack::Instance();

    undo->Push(new RecordingCommand(&journal, "Abandoned", 1, RecordingCommand::Failure::Abandon));
    EXPECT_EQ(journal.alive, 0);

    EXPECT_THROW(
        undo->Push(new RecordingCommand(&journal, "Broken", 1, RecordingCommand::Failure::Error)),
        std::runtime_error);
    EXPECT_EQ(journal.alive, 0);
    EXPECT_EQ(journal.events, (QStringList{"redo Abandoned", "deleted Abandoned", "redo Broken",
                                           "deleted Broken"}));
}

TEST_F(UndoSwitchedOn, PushUndoRedoAndClearAreLoggedAndAnnounced)
{
    ZUndoStack* undo = StartEnabled();
    TestSupport::LogCapture log;

    undo->Push(Command("Move", 5));
    EXPECT_EQ(journal.value, 5);
    EXPECT_TRUE(undo->CanUndo());
    undo->Undo();
    EXPECT_EQ(journal.value, 0);
    undo->Redo();
    EXPECT_EQ(journal.value, 5);
    undo->Clear();
    EXPECT_EQ(journal.alive, 0);
    EXPECT_FALSE(undo->CanUndo());
    undo->Undo(); // nothing left: no log line

    const QStringList expected = {
        "Undo/Redo: Create Main action: Move",
        "Undo/Redo: Undo Main action: Move",
        "Undo/Redo: Redo Main action: Move",
        "Undo/Redo: Clear Main action: cleared",
    };
    EXPECT_EQ(log.Texts(QtDebugMsg), Quoted(expected));
    EXPECT_EQ(notified, expected);
}

TEST_F(UndoSwitchedOn, EditStackHoldsTextEditsUntilEditingEnds)
{
    ZUndoStack* undo = StartEnabled();
    QUndoView mainView;
    QUndoView editView;
    undo->SetViewStack(&mainView, true);
    undo->SetViewStack(&editView, false);
    ASSERT_EQ(mainView.stack()->objectName(), QStringLiteral("Main Undo Stack"));
    ASSERT_EQ(editView.stack()->objectName(), QStringLiteral("Edit Undo Stack"));
    TestSupport::LogCapture log;

    undo->ActivateEditStack();
    EXPECT_TRUE(undo->IsEditStackActive());
    EXPECT_EQ(undo->ActiveStackIndex(), ZUndoStack::EditStack);
    undo->Push(Command("Move"));
    undo->PushEdit(Command("Type"));
    EXPECT_EQ(mainView.stack()->count(), 1) << "Push always lands on the main stack";
    EXPECT_EQ(editView.stack()->count(), 1);

    undo->ActivateMainStack(false);
    EXPECT_EQ(undo->ActiveStackIndex(), ZUndoStack::MainStack);
    EXPECT_EQ(editView.stack()->count(), 1) << "kept without clearEdit";

    undo->ActivateEditStack();
    undo->ActivateMainStack(true);
    EXPECT_EQ(editView.stack()->count(), 0);
    EXPECT_EQ(mainView.stack()->count(), 1);
    EXPECT_EQ(journal.alive, 1);

    EXPECT_EQ(log.Texts(QtDebugMsg), Quoted({
                                         "Undo/Redo: Create Edit action: Move",
                                         "Undo/Redo: Clear Edit action: cleared",
                                     }));
}

TEST_F(UndoSwitchedOn, UndoStopsAtTheBarrierWhileRedoIgnoresIt)
{
    ZUndoStack* undo = StartEnabled();
    for (int i = 0; i < 3; ++i)
        undo->Push(Command(QString::number(i)));
    undo->SetUndoBarrier(); // at index 3

    struct Step {
        const char* name;
        std::function<void()> action;
        int index;
        bool canUndo;
    };
    const Step steps[] = {
        {"undo at the barrier", [undo] { undo->Undo(); }, 3, false},
        {"one more command", [&] { undo->Push(Command("3")); }, 4, true},
        {"undo back to the barrier", [undo] { undo->Undo(); }, 3, false},
        {"undo at the barrier again", [undo] { undo->Undo(); }, 3, false},
        {"redo past the barrier", [undo] { undo->Redo(); }, 4, true},
        {"barrier cleared", [undo] { undo->ClearUndoBarrier(); }, 4, true},
        {"undo below the old barrier", [undo] { undo->Undo(), undo->Undo(); }, 2, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(undo->Index(), step.index);
        EXPECT_EQ(undo->CanUndo(), step.canUndo);
    }
}

TEST_F(UndoSwitchedOn, NestedMacrosLogTheirDepthAndUndoAsOneAction)
{
    ZUndoStack* undo = StartEnabled();
    TestSupport::LogCapture log;

    undo->BeginMacro(QStringLiteral("Outer"));
    undo->BeginMacro(QStringLiteral("Inner"));
    EXPECT_TRUE(undo->IsInMacro());
    undo->Push(Command("Move", 2));
    undo->Push(Command("Size", 3));
    undo->EndMacro();
    undo->EndMacro();
    EXPECT_FALSE(undo->IsInMacro());
    EXPECT_EQ(undo->Index(), 1);

    undo->Undo();
    EXPECT_EQ(journal.value, 0);

    EXPECT_EQ(log.Texts(QtDebugMsg), Quoted({
                                         "Begin Macro on Main: Outer (1)",
                                         "Begin Macro on Main: Inner (2)",
                                         "Undo/Redo: Create Main action: Move",
                                         "Undo/Redo: Create Main action: Size",
                                         "End Macro on Main:  (2)",
                                         "End Macro on Main:  (1)",
                                         "Undo/Redo: Undo Main action: Outer",
                                     }));
}

TEST_F(UndoSwitchedOn, ActionsGoThroughTheBarrierAndTheLog)
{
    ZUndoStack* undo = StartEnabled();
    QObject parent;
    QAction* undoAction = undo->CreateUndoAction(&parent, QStringLiteral("Undo"));
    QAction* redoAction = undo->CreateRedoAction(&parent, QStringLiteral("Redo"));
    ASSERT_NE(undoAction, nullptr);
    ASSERT_NE(redoAction, nullptr);
    undo->Push(Command("Move", 5));
    undo->SetUndoBarrier();

    undoAction->trigger();
    EXPECT_EQ(journal.value, 5) << "the barrier holds for the action too";

    undo->ClearUndoBarrier();
    TestSupport::LogCapture log;
    undoAction->trigger();
    EXPECT_EQ(journal.value, 0);
    redoAction->trigger();
    EXPECT_EQ(journal.value, 5);
    EXPECT_EQ(log.Texts(QtDebugMsg), Quoted({
                                         "Undo/Redo: Undo Main action: Move",
                                         "Undo/Redo: Redo Main action: Move",
                                     }));
}

TEST_F(UndoSwitchedOn, OnlyTheMainStackReportsItsCleanState)
{
    ZUndoStack* undo = StartEnabled();
    std::vector<bool> changes;
    QObject::connect(undo, &ZUndoStack::IsCleanChanged,
                     [&changes](bool clean) { changes.push_back(clean); });

    undo->PushEdit(Command("Type"));
    EXPECT_TRUE(changes.empty());
    undo->Push(Command("Move"));
    EXPECT_FALSE(undo->IsClean());
    undo->SetClean();
    EXPECT_TRUE(undo->IsClean());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(UndoSwitchedOn, AbandonedPushLeavesNothingBehind)
{
    ZUndoStack* undo = StartEnabled();
    QUndoView view;
    undo->SetViewStack(&view, true);

    undo->Push(new RecordingCommand(&journal, "Abandoned", 1, RecordingCommand::Failure::Abandon));
    EXPECT_EQ(journal.alive, 0);
    EXPECT_EQ(view.stack()->count(), 0);
}

TEST_F(UndoSwitchedOn, ShutdownClearsDeletesAndASecondCallDoesNothing)
{
    ZUndoStack* undo = StartEnabled();
    undo->Push(Command("Move"));
    TestSupport::LogCapture log;

    ZUndoStack::Shutdown();
    EXPECT_EQ(journal.alive, 0);
    EXPECT_EQ(log.Texts(QtDebugMsg), Quoted({"Undo/Redo: Clear Main action: cleared"}));
    ZUndoStack::Shutdown();
    EXPECT_EQ(log.Texts().size(), 1);

    ZUndoStack* fresh = ZUndoStack::Instance();
    fresh->Push(Command("Size"));
    EXPECT_EQ(journal.alive, 0) << "a fresh instance is switched off";
}
