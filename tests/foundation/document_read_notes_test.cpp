// The notes an open gathers of values it could not take as written: only while it gathers, and
// each open from nothing.
#include "foundation/document_read_notes.h"

#include <gtest/gtest.h>

namespace {

TEST(DocumentReadNotes, AnOpenGathersOnlyItsOwnNotes)
{
    // Undo copies and the program's own files are read outside opens: no news of a document.
    DocumentReadNotes::NoteValuesNotFinite(5);
    DocumentReadNotes::NoteCalibrationDropped();
    {
        const DocumentReadNotes::Gathering open;
        EXPECT_FALSE(open.Gathered().Any());
        DocumentReadNotes::NoteValuesNotFinite(3);
        DocumentReadNotes::NoteValuesNotFinite();
        EXPECT_EQ(open.Gathered().valuesNotFinite, 4u);
        EXPECT_FALSE(open.Gathered().calibrationDropped);
        DocumentReadNotes::NoteCalibrationDropped();
        EXPECT_TRUE(open.Gathered().calibrationDropped);
    }
    DocumentReadNotes::NoteValuesNotFinite(7);
    const DocumentReadNotes::Gathering next;
    EXPECT_EQ(next.Gathered().valuesNotFinite, 0u) << "the last open's notes are forgotten";
    EXPECT_FALSE(next.Gathered().calibrationDropped);
}

} // namespace
