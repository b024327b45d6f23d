// Undoable changes of a renderer's appearance properties: one numbered property, the renderer's
// visibility together with its activity, and five statistics displays at once. None merges.
#pragma once

#include <QColor>
#include <QUndoCommand>

class ZDataRenderBasicProperties;

class ZRedoUndoBasicPropertyChange : public QUndoCommand {
public:
    // The value for the property's own type; the old value is taken at every redo. The integer
    // form serves the plain integers and the integer codes (line styles, colour strategy,
    // symbol size, point appearance) alike.
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target, int id, bool value);
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target, int id, double value);
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target, int id, int value);
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target, int id, const QColor& value);

    void redo() override;
    void undo() override;

    int PropertyId() const { return m_id; }

    // One value of each type; a property uses the one of its type.
    struct Value {
        bool flag = false;
        double real = 0.0;
        int integer = 0;
        QColor colour;
    };

protected:
    ZDataRenderBasicProperties* m_target;

private:
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target, int id, const Value& value);

    int m_id;
    Value m_old;
    Value m_new;
};

// Shows or hides a renderer and makes it active or inactive with it.
class ZRedoUndoRendererVisibilityChange : public ZRedoUndoBasicPropertyChange {
public:
    ZRedoUndoRendererVisibilityChange(ZDataRenderBasicProperties* target, bool visible);

    void redo() override;
    void undo() override;

private:
    bool m_oldActive;
    bool m_newActive;
};

// The five statistics a user switches together: selected, minimum, maximum, mean and standard
// deviation. Tells the target of its selection at construction and at every redo and undo.
class ZRedoUndoDataPropertiesStatisticsChange : public QUndoCommand {
public:
    ZRedoUndoDataPropertiesStatisticsChange(ZDataRenderBasicProperties* target, bool selected,
                                            bool minimum, bool maximum, bool mean,
                                            bool standardDeviation);

    void redo() override;
    void undo() override;

private:
    struct Flags {
        bool selected;
        bool minimum;
        bool maximum;
        bool mean;
        bool standardDeviation;
    };
    void Apply(const Flags& flags);

    ZDataRenderBasicProperties* m_target;
    Flags m_old;
    Flags m_new;
};
