// What a journal snapshot says of the page it shows, read through a small seam so that it works
// without a main window, and what stands in place of a picture the journal cannot show.
#pragma once

#include "app/core/spectrometer_types.h"
#include "data/repository/data_results.h"

#include <QString>

class IRunInfoLookups;
class ZSnapshot;

// The runs of the page a snapshot is taken of.
struct SnapshotPageState {
    int pageType = -1;
    int tabType = 3;
    bool hasSelectedRun = false;
    ZData::ZRunNumber selectedRun = 0;
    bool hasCurrentRun = false;
    ZData::ZRunNumber currentRun = 0;
    // The smoothing the page draws the selected run with, the one its export writes; -1 when
    // the page does not show the run.
    int smoothingSpan = -1;
};

namespace SnapshotJournal {

// One parameter line. In a right-to-left layout a unit in Latin letters goes first and the
// name last, so that the line reads correctly in either direction.
QString FormatRealParameter(double value, const QString& format, const QString& name,
                            const QString& unit);
QString FormatIntegerParameter(int value, const QString& format, const QString& name,
                               const QString& unit);

// The annotation as an HTML fragment whose lines are separated by "<br>". Run names and every
// other text in it are escaped: names come from users and from shared documents, and the
// fragment is written into exported pages as markup.
QString BuildAnnotation(const SnapshotPageState& page, IRunInfoLookups& lookups);

// What stands in place of a snapshot's picture that cannot be shown; empty when it can.
QString PictureNote(const ZSnapshot& snapshot);

} // namespace SnapshotJournal
