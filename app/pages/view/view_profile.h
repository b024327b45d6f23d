// What the view of one kind of page does its own way. The page that makes a view hands it its
// profile; the view asks the profile, never which page it stands on. Every choice defaults to
// the plain spectrum graph of the "Analyze Light" page.
#pragma once

struct ViewProfile {
    // The main graph draws its runs as points rather than lines.
    bool drawsPoints = false;
    // The main graph offers the quick calculations on a run.
    bool offersQuickCalculations = false;
    // The smoothing span (points) the main graph starts with.
    int mainSmoothingSpan = 0;
    // Both axis selectors of the main graph are framed, whatever the legend.
    bool framesAxisSelectors = false;
    // The visible spectrum is drawn behind the main graph's curves.
    bool showsVisibleSpectrum = false;
    // The legend hears when the dependent selector switches to another kind of source.
    bool legendFollowsSourceType = false;
    // The tables hold a solution's standards and unknowns, recorded into its concentration run:
    // their rows carry buttons, they follow the analysed run's concentration run, and without a
    // legend that run is the one the page works on.
    bool keepsStandards = false;
    // The calibration lines of the tab's solution runs are watched for their slope and intercept.
    bool watchesCalibrationFits = false;
    // The linear fit command shows or hides the current run's own fit, not one for all runs.
    bool fitsCurrentRunOnly = false;
    // How near (pixels) a new coordinates tool snaps to a point; 0 keeps the tool's own.
    int coordinateSnapPixels = 0;
    // The smoothing of the page tools goes to the inset graph rather than the main graph.
    bool smoothsInset = false;
    // A new analysis wavelength warns when the shown concentration has no line to come from.
    bool warnsWithoutSlopeIntercept = false;
    // The run the user shows in the legend becomes the solution run the other pages analyse.
    bool followsShownRunAsSolutionRun = false;
    // The coordinates tools of the run shown before go to the run shown next.
    bool carriesCoordinatesToolsToShownRun = false;
    // The wavelength picked on the tab's latest run is saved with the page and read back.
    bool keepsPresetWavelength = false;
    // The dependent selector's concentration entry is filled on load when it is empty.
    bool offersConcentrationEntry = false;
};
