// A selection change waiting in a bundle's task queue to be announced: the column, the index
// range it touched and a copy of the scope's event record.
#pragma once

#include "data/bundles/data_bundle.h"

#include <memory>

class ZUpdateAlignedDataAttributeTaskArgs : public ZEventArgs {
public:
    enum SubKind : qint32 { Added = 1, Updated = 2, Activated = 3, Deactivated = 4, Removed = 5 };

    ZUpdateAlignedDataAttributeTaskArgs(const ZDataToken& token, qint32 first, qint32 last,
                                        qint32 kind, const ZData::ZSelectionEventArgs& record)
        : token(token), firstIndex(first), lastIndex(last), subKind(kind),
          m_event(std::make_unique<ZData::ZSelectionEventArgs>(record))
    {
    }
    ZUpdateAlignedDataAttributeTaskArgs(const ZDataToken& token, qint32 first, qint32 last,
                                        qint32 kind,
                                        const ZData::ZSelectionUpdatedEventArgs& record)
        : token(token), firstIndex(first), lastIndex(last), subKind(kind),
          m_event(std::make_unique<ZData::ZSelectionUpdatedEventArgs>(record))
    {
    }

    ZData::ZSelectionEventArgs& Event() const { return *m_event; }
    // Null unless made from an update record.
    ZData::ZSelectionUpdatedEventArgs* UpdatedEvent() const
    {
        return dynamic_cast<ZData::ZSelectionUpdatedEventArgs*>(m_event.get());
    }
    // The same column (the source type aside), range and sub-kind.
    bool SameTask(const ZUpdateAlignedDataAttributeTaskArgs& other) const
    {
        return token == other.token && firstIndex == other.firstIndex &&
               lastIndex == other.lastIndex && subKind == other.subKind;
    }

    ZDataToken token;
    qint32 firstIndex = -1;
    qint32 lastIndex = -1;
    qint32 subKind = 0;

private:
    std::unique_ptr<ZData::ZSelectionEventArgs> m_event;
};
