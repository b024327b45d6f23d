// What a section keeps of a column so that the column can be put back after a removal: its
// record with the data-set token it showed, and an XML document for a derived section's extras.
#pragma once

#include "tables/table_support.h"

#include <QDomDocument>

namespace ZTableSupport {

class ColumnMemento {
public:
    ColumnMemento(int column, const ColumnRecord& record) : column(column), record(record)
    {
        this->record.binding.RefreshToken();
    }
    virtual ~ColumnMemento() = default;

    qint32 column;
    ColumnRecord record;
    QDomDocument document;
};

} // namespace ZTableSupport
