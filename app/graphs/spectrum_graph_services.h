// What the spectrum graphs ask of the spectrometer controller: the modified flag, the per-run
// axis ranges, the kind of a measurement, the connected spectrometer's model and the run
// parameters the wavelength markers show. Looked up at every use through the application; every
// answer is neutral when there is no controller. Tests install their own.
#pragma once

#include "app/core/replaceable_service.h"
#include "foundation/data_token.h"

#include <QString>
#include <QUuid>

class ISpectrumGraphServices {
public:
    virtual ~ISpectrumGraphServices() = default;

    virtual bool HasController() = 0;
    virtual void MarkExperimentModified() = 0;
    // The stored ranges of a run for one source; false, values unchanged, when there are none.
    virtual bool GetAxisRanges(quint32 run, const QUuid& sourceId, double& xMin, double& xMax,
                               double& yMin, double& yMax) = 0;
    virtual bool StoreAxisRanges(quint32 run, const QUuid& sourceId, double xMin, double xMax,
                                 double yMin, double yMax) = 0;
    // The controller's measurement kind of a token (1 and 6 are absorbance); -1 without one.
    virtual int MeasurementKind(const ZDataToken& token) = 0;
    // The model code of the spectrometer in use; 0 without one.
    virtual int SpectrometerModel() = 0;
    virtual bool RunWavelength(quint32 run, double& nm) = 0;
    virtual bool RunWavelengthText(quint32 run, QString& text) = 0;
    virtual bool IsConcentrationPage() = 0;
    // The page new runs are recorded from (the page shown); -1 without a controller.
    virtual int RecordingPage() = 0;
    virtual bool IsLinearFitShown(quint32 run) = 0;
    // The run's calibration line; false when the run has no entry.
    virtual bool SolutionRunFit(quint32 run, double& slope, double& intercept) = 0;
    // For an absorbance whose fluorescence-style counterpart gives the unknown points' third
    // values, that counterpart's data set of the same run; the empty token otherwise.
    virtual ZDataToken UnknownPointsThirdToken(const ZDataToken& absorbance) = 0;
    // The known concentrations a concentration run's readings stand at; the empty token for
    // data of any other run.
    virtual ZDataToken StandardsTokenFor(const ZDataToken& readings) = 0;
    // Checks or unchecks a tool button of the page tool bar (13 selection, 15 monitor).
    virtual void SetDisplayToolChecked(int type, bool checked) = 0;
    // The run a calculated concentration source computes over: its number and data-set id;
    // false for any other source.
    virtual bool RunOfSource(const QUuid& sourceId, quint32& runNumber, QUuid& runId) = 0;
    // The line a calculated concentration source computes with (c = (A - b) / m); false for any
    // other source.
    virtual bool CalculationLine(const QUuid& /*sourceId*/, double& slope, double& intercept)
    {
        slope = 1.0;
        intercept = 0.0;
        return false;
    }
};

// Backed by the application's controller.
class ControllerGraphServices : public ISpectrumGraphServices {
public:
    bool HasController() override;
    void MarkExperimentModified() override;
    bool GetAxisRanges(quint32 run, const QUuid& sourceId, double& xMin, double& xMax, double& yMin,
                       double& yMax) override;
    bool StoreAxisRanges(quint32 run, const QUuid& sourceId, double xMin, double xMax, double yMin,
                         double yMax) override;
    int MeasurementKind(const ZDataToken& token) override;
    int SpectrometerModel() override;
    bool RunWavelength(quint32 run, double& nm) override;
    bool RunWavelengthText(quint32 run, QString& text) override;
    bool IsConcentrationPage() override;
    int RecordingPage() override;
    bool IsLinearFitShown(quint32 run) override;
    bool SolutionRunFit(quint32 run, double& slope, double& intercept) override;
    ZDataToken UnknownPointsThirdToken(const ZDataToken& absorbance) override;
    ZDataToken StandardsTokenFor(const ZDataToken& readings) override;
    void SetDisplayToolChecked(int type, bool checked) override;
    bool RunOfSource(const QUuid& sourceId, quint32& runNumber, QUuid& runId) override;
    bool CalculationLine(const QUuid& sourceId, double& slope, double& intercept) override;
};

using SpectrumGraphServices = ReplaceableService<ISpectrumGraphServices, ControllerGraphServices>;

namespace SpectrumRanges {

// The model whose wavelength range starts in the ultraviolet.
constexpr int UltravioletModel = 27;

// The default wavelength range of the spectrometer in use.
void DefaultWavelengthRange(double& minimum, double& maximum);
// The default dependent range of a measurement kind: absorbance -0.1..4.2, else -1..101.
void DefaultDependentRange(int kind, double& minimum, double& maximum);

} // namespace SpectrumRanges
