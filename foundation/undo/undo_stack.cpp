// The process-wide undo stack over a QUndoGroup with a main and an edit stack.
#include "foundation/undo/undo_stack.h"

#include <QAction>
#include <QDebug>
#include <QUndoGroup>
#include <QUndoStack>
#include <QUndoView>
#include <memory>

ZUndoStack* ZUndoStack::s_instance = nullptr;

namespace {

// True when the command is held by the stack, at the top level or inside a macro.
bool HoldsCommand(const QUndoCommand* parent, const QUndoCommand* command)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        const QUndoCommand* child = parent->child(i);
        if (child == command || HoldsCommand(child, command))
            return true;
    }
    return false;
}

bool HoldsCommand(const QUndoStack* stack, const QUndoCommand* command)
{
    for (int i = 0; i < stack->count(); ++i) {
        const QUndoCommand* top = stack->command(i);
        if (top == command || HoldsCommand(top, command))
            return true;
    }
    return false;
}

} // namespace

ZUndoStack::ZUndoStack() = default;

ZUndoStack::~ZUndoStack()
{
    if (s_instance == this)
        s_instance = nullptr;
}

ZUndoStack* ZUndoStack::Instance()
{
    if (!s_instance)
        s_instance = new ZUndoStack;
    return s_instance;
}

void ZUndoStack::Initialize(bool enable)
{
    ZUndoStack* self = Instance();
    self->m_enabled = enable;
    if (!enable)
        return;
    auto* group = new QUndoGroup(self);
    auto* mainStack = new QUndoStack(group);
    auto* editStack = new QUndoStack(group);
    mainStack->setObjectName(QStringLiteral("Main Undo Stack"));
    editStack->setObjectName(QStringLiteral("Edit Undo Stack"));
    self->m_group = group;
    self->m_mainStack = mainStack;
    self->m_editStack = editStack;
    group->setActiveStack(mainStack);
    connect(mainStack, &QUndoStack::cleanChanged, self, &ZUndoStack::IsCleanChanged);
}

void ZUndoStack::Shutdown()
{
    ZUndoStack* self = s_instance;
    if (!self)
        return;
    if (self->Ready()) {
        self->LogAction(ClearAction, self->ActiveStackIndex(), QStringLiteral("cleared"));
        self->ActiveStack()->clear();
    }
    delete self;
    s_instance = nullptr;
}

QUndoStack* ZUndoStack::ActiveStack() const
{
    return m_group ? m_group->activeStack() : nullptr;
}

// Switched on, with a group and an active stack.
bool ZUndoStack::Ready() const
{
    return m_enabled && m_group && m_group->activeStack();
}

void ZUndoStack::Push(QUndoCommand* command)
{
    PushOn(m_mainStack, command, true);
}

void ZUndoStack::PushEdit(QUndoCommand* command)
{
    PushOn(m_editStack, command, false);
}

void ZUndoStack::PushOn(QUndoStack* stack, QUndoCommand* command, bool log)
{
    if (!command)
        return;
    if (!m_enabled || !m_group || !stack) {
        // Deleted however redo ends, also when it throws.
        std::unique_ptr<QUndoCommand> owned(command);
        try {
            owned->redo();
        } catch (const Exception&) {
        }
        return;
    }
    if (log)
        LogAction(Create, ActiveStackIndex(), command->text());
    try {
        stack->push(command);
    } catch (const Exception&) {
        // An abandoned push leaves the command with us unless the stack already took it.
        if (!HoldsCommand(stack, command))
            delete command;
    }
}

void ZUndoStack::BeginMacro(const QString& text)
{
    if (!Ready())
        return;
    ++m_macroDepth;
    ActiveStack()->beginMacro(text);
    LogAction(BeginMacroAction, ActiveStackIndex(), text);
}

void ZUndoStack::EndMacro()
{
    if (!Ready())
        return;
    LogAction(EndMacroAction, ActiveStackIndex(), QString());
    ActiveStack()->endMacro();
    --m_macroDepth;
}

bool ZUndoStack::CanUndo() const
{
    if (!m_enabled || !m_group || !m_group->canUndo())
        return false;
    return !(m_undoBarrier >= 0 && m_undoBarrier >= Index());
}

bool ZUndoStack::CanRedo() const
{
    return m_enabled && m_group && m_group->canRedo();
}

void ZUndoStack::Undo()
{
    if (!CanUndo())
        return;
    LogAction(UndoAction, ActiveStackIndex(), m_group->undoText());
    m_group->undo();
}

void ZUndoStack::Redo()
{
    if (!CanRedo())
        return;
    LogAction(RedoAction, ActiveStackIndex(), m_group->redoText());
    m_group->redo();
}

QAction* ZUndoStack::CreateUndoAction(QObject* parent, const QString& prefix)
{
    if (!m_enabled || !m_group)
        return nullptr;
    QAction* action = m_group->createUndoAction(parent, prefix);
    disconnect(action, SIGNAL(triggered()), m_group, SLOT(undo()));
    connect(action, &QAction::triggered, this, &ZUndoStack::Undo);
    return action;
}

QAction* ZUndoStack::CreateRedoAction(QObject* parent, const QString& prefix)
{
    if (!m_enabled || !m_group)
        return nullptr;
    QAction* action = m_group->createRedoAction(parent, prefix);
    disconnect(action, SIGNAL(triggered()), m_group, SLOT(redo()));
    connect(action, &QAction::triggered, this, &ZUndoStack::Redo);
    return action;
}

void ZUndoStack::ActivateEditStack()
{
    if (m_enabled && m_group && m_editStack)
        m_group->setActiveStack(m_editStack);
}

void ZUndoStack::ActivateMainStack(bool clearEdit)
{
    if (!m_enabled || !m_group || !m_mainStack)
        return;
    m_group->setActiveStack(m_mainStack);
    if (clearEdit && m_editStack) {
        LogAction(ClearAction, EditStack, QStringLiteral("cleared"));
        m_editStack->clear();
    }
}

bool ZUndoStack::IsEditStackActive() const
{
    return m_group && m_editStack && m_group->activeStack() == m_editStack;
}

int ZUndoStack::ActiveStackIndex() const
{
    const QUndoStack* active = ActiveStack();
    if (active && active == m_mainStack)
        return MainStack;
    if (active && active == m_editStack)
        return EditStack;
    return NoStack;
}

void ZUndoStack::Clear()
{
    if (!Ready())
        return;
    LogAction(ClearAction, ActiveStackIndex(), QStringLiteral("cleared"));
    ActiveStack()->clear();
}

int ZUndoStack::Index() const
{
    return Ready() ? ActiveStack()->index() : -1;
}

void ZUndoStack::SetIndex(int index)
{
    if (Ready())
        ActiveStack()->setIndex(index);
}

void ZUndoStack::SetClean()
{
    if (m_mainStack)
        m_mainStack->setClean();
}

bool ZUndoStack::IsClean() const
{
    return m_mainStack && m_mainStack->isClean();
}

void ZUndoStack::SetUndoBarrier()
{
    if (m_mainStack)
        m_undoBarrier = m_mainStack->index();
}

void ZUndoStack::ClearUndoBarrier()
{
    m_undoBarrier = -1;
}

void ZUndoStack::SetViewStack(QUndoView* view, bool main)
{
    QUndoStack* stack = main ? m_mainStack : m_editStack;
    if (view && stack)
        view->setStack(stack);
}

void ZUndoStack::LogAction(int action, int stackIndex, const QString& text)
{
    static const char* const kActionNames[] = {"Create",      "Undo",      "Redo", "Clear",
                                               "Begin Macro", "End Macro", "?"};
    static const char* const kStackNames[] = {"Main", "Edit", "?"};
    const QLatin1String actionName(kActionNames[action >= 0 && action < 6 ? action : 6]);
    const QLatin1String stackName(kStackNames[stackIndex >= 0 && stackIndex < 2 ? stackIndex : 2]);

    QString line;
    if (action == BeginMacroAction || action == EndMacroAction) {
        line = QStringLiteral("%1 on %2: %3 (%4)")
                   .arg(actionName, stackName, text, QString::number(m_macroDepth));
    } else {
        line = QStringLiteral("Undo/Redo: %1 %2 action: %3").arg(actionName, stackName, text);
    }
    qDebug() << line;
    emit undoRedoActionTaken(line);
}
