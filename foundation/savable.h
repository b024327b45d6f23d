// The persistence interface: every object that takes part in a document writes its state into a
// DOM element and reads it back from one.
#pragma once

class QDomElement;

class ISavable {
public:
    virtual ~ISavable() = default;
    // Writes the object's state as attributes and child elements of element.
    virtual void Save(QDomElement& element) const = 0;
    // Reads the state back; what the element lacks keeps its current value.
    virtual void Load(const QDomElement& element) = 0;

protected:
    ISavable() = default;
    ISavable(const ISavable&) = default;
    ISavable& operator=(const ISavable&) = default;
};
