// What an open found in a document that it could not take as written: values that are no finite
// numbers (infinities, NaN, numbers past the largest double), which the readers take as no
// values, and a spectrometer calibration left unused because its spectra hold such values. Each
// reader keeps its line in the log and notes what it did here; while an open gathers the notes,
// the window tells the user once, after the open, rather than a box per file during it.
#pragma once

#include <QtGlobal>

namespace DocumentReadNotes {

struct Notes {
    // Values and storage numbers read as no values, or as their stand-in.
    quint64 valuesNotFinite = 0;
    // A calibration whose spectra hold such values, and which was not used.
    bool calibrationDropped = false;

    bool Any() const { return valuesNotFinite > 0 || calibrationDropped; }
};

// Counted only while an open gathers: readers also read undo copies and other files of the
// program's own, and what they find there is no news of the document.
void NoteValuesNotFinite(quint64 count = 1);
void NoteCalibrationDropped();

// The notes of one open: gathering from construction to destruction, from nothing.
class Gathering {
public:
    Gathering();
    ~Gathering();
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;

    // What the readers noted so far.
    Notes Gathered() const;
};

} // namespace DocumentReadNotes
