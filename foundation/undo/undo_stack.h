// The one process-wide undo stack through which graphs, tools, annotations and tables record
// their changes: a main stack for document edits and an edit stack used only while the text
// of a graphics item is being edited. With undo switched off (how the program runs) every
// command is applied once and discarded.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QUndoCommand;
class QUndoGroup;
class QUndoStack;
class QUndoView;

class ZUndoStack : public QObject {
    Q_OBJECT

public:
    // A command may throw this from redo to abandon its push; pushing catches it.
    class Exception {};

    // Which stack is active, as the log lines name it.
    enum StackIndex { MainStack = 0, EditStack = 1, NoStack = 2 };

    static ZUndoStack* Instance();
    // Creates the object if needed and switches undo on or off; on creates the group and
    // both stacks. Called once at start-up.
    static void Initialize(bool enable);
    // Clears the active stack and deletes the object with its stacks; a later Instance
    // starts afresh, switched off.
    static void Shutdown();

    ~ZUndoStack() override;

    // Takes ownership. Switched on: recorded on the main stack (whichever stack is active),
    // which applies it. Switched off: applied once and deleted.
    void Push(QUndoCommand* command);
    // The same for the edit stack, without a log line.
    void PushEdit(QUndoCommand* command);
    // Every BeginMacro is paired with an EndMacro around the pushes of one user action.
    void BeginMacro(const QString& text);
    void EndMacro();
    bool IsInMacro() const { return m_macroDepth > 0; }

    bool CanUndo() const;
    bool CanRedo() const;
    // Actions whose trigger runs Undo/Redo here, so the barrier and the log apply; null when
    // undo is switched off.
    QAction* CreateUndoAction(QObject* parent, const QString& prefix = QString());
    QAction* CreateRedoAction(QObject* parent, const QString& prefix = QString());

    void ActivateEditStack();
    // With clearEdit the edit stack's commands are thrown away.
    void ActivateMainStack(bool clearEdit);
    bool IsEditStackActive() const;
    int ActiveStackIndex() const;
    void Clear();
    // The active stack's index; -1 when there is none.
    int Index() const;
    void SetIndex(int index);
    // The main stack's clean state; no effect and false without a main stack.
    void SetClean();
    bool IsClean() const;
    // Undo never goes back past the main stack's current index while the barrier is set.
    void SetUndoBarrier();
    void ClearUndoBarrier();
    void SetViewStack(QUndoView* view, bool main);

signals:
    void IsCleanChanged(bool isClean);
    void undoRedoActionTaken(QString notifyText);

public slots:
    void Undo();
    void Redo();

private:
    enum Action {
        Create = 0,
        UndoAction,
        RedoAction,
        ClearAction,
        BeginMacroAction,
        EndMacroAction
    };

    ZUndoStack();
    QUndoStack* ActiveStack() const;
    bool Ready() const;
    void PushOn(QUndoStack* stack, QUndoCommand* command, bool log);
    void LogAction(int action, int stackIndex, const QString& text);

    static ZUndoStack* s_instance;

    bool m_enabled = false;
    QPointer<QUndoGroup> m_group;
    QPointer<QUndoStack> m_mainStack;
    QPointer<QUndoStack> m_editStack;
    int m_macroDepth = 0;
    int m_undoBarrier = -1;
};
