// The pieces of a page's "Page" element in the document that several kinds of page share; each
// page puts together its own element from them, in the order the document has always had.
#pragma once

#include "app/core/spectrometer_types.h"

class ISpectrometerPage;
class QDomElement;
class QString;

namespace PageState {

// A run number attribute; false when it is missing.
bool ReadRun(const QDomElement& element, const QString& name, ZData::ZRunNumber& run);

// "PageToolsShown".
void SaveToolsShown(ISpectrometerPage& page, QDomElement& element);
void LoadToolsShown(ISpectrometerPage& page, const QDomElement& element);

// "SelectedRunNumber" when the page has a selected run; otherwise the page tools' settings.
void SaveSelectedRunOrTools(ISpectrometerPage& page, QDomElement& element, int toolFlags);
// The selected run read and handed to the page; 0 when the tools' settings were read instead.
ZData::ZRunNumber LoadSelectedRunOrTools(ISpectrometerPage& page, const QDomElement& element,
                                         int toolFlags);

// The graphs' displays and the run legend. Loading them, a run given is then smoothed as it was
// recorded; false without a display.
void SaveDisplays(ISpectrometerPage& page, QDomElement& element);
bool LoadDisplays(ISpectrometerPage& page, const QDomElement& element,
                  ZData::ZRunNumber smoothedRun);

// What an analysis page keeps of its analysis: "SolutionRunNumber", "LiveScanShown" and
// "LiveScanPos".
void SaveAnalysis(ISpectrometerPage& page, QDomElement& element);
void LoadAnalysis(ISpectrometerPage& page, const QDomElement& element);

} // namespace PageState
