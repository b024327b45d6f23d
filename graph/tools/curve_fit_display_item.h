// The curve fit shown over one renderer's data: the item that owns the fit's model, asks the
// repository for a curve-fit bundle that fits the renderer's data on a worker, owns the line that
// draws the fitted curve, and keeps the fit's vocabulary (name, formula, parameter descriptions,
// results, status text, number formats) for whoever shows it. It saves all of this with the
// renderer and restores it without refitting.
#pragma once

#include "data/bundles/curve_fit_function.h"
#include "data/bundles/data_bundle_owner.h"
#include "foundation/events.h"
#include "foundation/number_formatter.h"
#include "graph/framework/render/curve_fit_display_item.h"

#include <QColor>
#include <QGraphicsWidget>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

#include <memory>

class ICurveFitControls;
class QDomElement;
class ITwoDimensionDataRendererOwner;
class IRenderSetPlotArea;
class ZCurveFitRenderer;
class ZLinearAxis;
class ZTwoDimensionDataRender;
namespace ZCalcParserLib {
class IUserCurveFitExpressionAccess;
}
namespace ZData {
class IDataBundle;
class IDataBundle2D;
class IDataBundleCurveFit;
class IDataInfo;
class ZBundleDataChangedEventArgs;
class ZCurveFitBundleProgressEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// The kinds of fit a graph offers; 7 and 17 have no name or formula of their own.
enum CurveFitDisplayType {
    CurveFitDisplayProportional = 0,
    CurveFitDisplayLinear = 1,
    CurveFitDisplayQuadratic = 2,
    CurveFitDisplayPolynomial = 3,
    CurveFitDisplayPower = 4,
    CurveFitDisplayInverse = 5,
    CurveFitDisplayInverseSquare = 6,
    CurveFitDisplayInverseNth = 7,
    CurveFitDisplayNaturalExponential = 8,
    CurveFitDisplayNaturalLogarithm = 9,
    CurveFitDisplayBase10Exponential = 10,
    CurveFitDisplayBase10Logarithm = 11,
    CurveFitDisplayInverseExponential = 12,
    CurveFitDisplaySine = 13,
    CurveFitDisplaySineSeries = 14,
    CurveFitDisplayGaussian = 15,
    CurveFitDisplayUserDefined = 16,
    CurveFitDisplayNone = 17,
    CurveFitDisplayCubic = 18,
    CurveFitDisplayNormalizedGaussian = 19,
    CurveFitDisplayDamped = 20,
    CurveFitDisplayWeightedLinear = 21,
    CurveFitDisplayCosineSquared = 22,
    CurveFitDisplayInverseNoShift = 23,
    CurveFitDisplayInverseSquareNoShift = 24,
    CurveFitDisplayTypeLast = 24,
};

// The display's status codes: 0 to 3 successes, 4 to 11 failures (11 a user formula the
// calculator could not evaluate, which is also how the worker reports a cancel), 12 running,
// negative a cancel.
enum CurveFitDisplayStatus {
    CurveFitDisplayErrorUser = 11,
    CurveFitDisplayInProgress = 12,
    CurveFitDisplayUndefined = 13,
};

// One parameter as users see it: its abbreviation, its description and where it sits among the
// model's parameters.
struct CurveFitParameterDescription {
    QString abbreviation;
    QString description;
    int modelIndex = 0;
};

struct CurveFitResultEntry {
    QString name;
    QString abbreviation;
    double value = 0.0;
    bool valid = false;
};

class ZCurveFitStartedEventArgs : public ZEventArgs {
public:
    ICurveFitControls* controls = nullptr;
};

class ZCurveFitNumberFormatterChangedEventArgs : public ZEventArgs {
public:
    int kind = 0;
};

// Whoever shows a fit: told when the fit changed, when its item goes away and when its formula
// changed; asked questions the fit passes on.
class ICurveFitUser {
public:
    virtual ~ICurveFitUser() = default;
    virtual void OnCurveFitUpdated() = 0;
    virtual void OnCurveFitControlsDeleted() = 0;
    virtual void OnCurveFitExpressionChanged() = 0;
    virtual bool AnswerQuery(int value) = 0;
};

// What users read and change of a fit. Parameter indices are description indices.
class ICurveFitControls {
public:
    // The number formatters users show values with.
    enum FormatterKind { ResultsFormat = 0, ErrorsFormat = 1, RegressionFormat = 2, RMSFormat = 3 };

    virtual ~ICurveFitControls() = default;
    virtual int GetCurveFitType() const = 0;
    virtual QString GetCurveFitName() const = 0;
    virtual QString GetCurveFitExpression() const = 0;
    virtual bool SetUserExpression(const QString& text, bool start) = 0;
    virtual int CheckUserExpression() const = 0;
    virtual int GetParameterCount() const = 0;
    virtual QString GetParameterDescription(int index) const = 0;
    virtual QString GetParameterAbbreviation(int index) const = 0;
    virtual bool SetParameterAbbreviation(int index, const QString& text) = 0;
    virtual double GetParameterValue(int index) const = 0;
    virtual double GetParameterError(int index) const = 0;
    virtual bool IsValidParameterIndex(int index) const = 0;
    virtual double GetParameterInitialValue(int index) const = 0;
    virtual void SetParameterInitialValue(int index, double value) = 0;
    virtual bool IsParameterLocked(int index) const = 0;
    virtual void SetParameterLocked(int index, bool locked) = 0;
    virtual void SetEstimateInitialGuess(int index, bool estimate) = 0;
    virtual bool GetEstimateInitialGuess(int index) const = 0;
    virtual void ResetInitialValues() = 0;
    virtual bool IsCurveFitSuccessful() const = 0;
    virtual QString GetStatusText() const = 0;
    virtual int GetProgressCount() const = 0;
    virtual int GetResultCount() const = 0;
    virtual double GetResultValue(int index) const = 0;
    virtual bool IsResultValid(int index) const = 0;
    virtual bool SetResultName(int index, const QString& text) = 0;
    virtual QString GetResultName(int index) const = 0;
    virtual bool SetResultAbbreviation(int index, const QString& text) = 0;
    virtual QString GetResultAbbreviation(int index) const = 0;
    virtual bool HasSettableTermCount() const = 0;
    virtual int GetMaximumTermCount() const = 0;
    virtual int GetMinimumTermCount() const = 0;
    virtual int GetTermCount() const = 0;
    virtual bool SetTermCount(int count) = 0;
    virtual bool IsSkippingMarkedPoints() const = 0;
    virtual void SetSkipMarkedPoints(bool skip) = 0;
    virtual QPointF GetAnchorPoint() const = 0;
    virtual QPointF GetCurveAnchorValue() const = 0;
    virtual bool IsCurveFitRunning() const = 0;
    // The status and parameters are those of the last fit that ended: false from a start until
    // its results are taken.
    virtual bool AreResultsCurrent() const = 0;
    virtual void StartCurveFit() = 0;
    virtual void CancelCurveFit() = 0;
    virtual ZData::IDataBundleCurveFit* GetCurveFitBundle() const = 0;
    virtual void ApplyParameters() = 0;
    virtual void ActivateCurveFit() = 0;
    virtual ZNumberFormatter GetNumberFormatter(int kind) const = 0;
    virtual void SetNumberFormatter(int kind, const ZNumberFormatter& formatter) = 0;
    virtual void SetCurveFitColor(const QColor& colour) = 0;
    virtual QColor GetCurveFitColor() const = 0;
    virtual void SetUseRunColor(bool use) = 0;
    virtual bool GetUseRunColor() const = 0;
    virtual void SetCurveFitLineThickness(int thickness) = 0;
    virtual int GetCurveFitLineThickness() const = 0;
    // The look of the box a subclass shows the fit in.
    virtual QColor GetAnnotationFillColor() const = 0;
    virtual void SetAnnotationFillColor(const QColor& colour) = 0;
    virtual QColor GetAnnotationTextColor() const = 0;
    virtual void SetAnnotationTextColor(const QColor& colour) = 0;
    virtual bool IsAnnotationBorderShown() const = 0;
    virtual void SetAnnotationBorderShown(bool shown) = 0;
    virtual void Save(QDomElement& element) const = 0;
    virtual void Restore(const QDomElement& element) = 0;
    virtual void AddCurveFitUser(ICurveFitUser* user) = 0;
    virtual void RemoveCurveFitUser(ICurveFitUser* user) = 0;
    virtual void NotifyCurveFitUsers() = 0;
    virtual bool IsUserExpressionError() const = 0;
    virtual bool AskCurveFitUsers(int value) = 0;

    // Nothing in the program raises the first; users may still subscribe.
    ZEvent<ZCurveFitNumberFormatterChangedEventArgs&, ZNullTypelist> NumberFormatterChanged;
    ZEvent<ZCurveFitStartedEventArgs&, ZNullTypelist> CurveFitStarted;
};

class ZCurveFitDisplayItem : public QGraphicsWidget,
                             public ZData::IDataBundleOwner,
                             public ICurveFitControls,
                             public ICurveFitDisplayItem,
                             public ZEventHandlerHost {
public:
    // The formula a new user-defined fit starts from; every accepted user formula replaces it.
    static QString UserFormulaTemplate();
    static void SetUserFormulaTemplate(const QString& text);

    // Any pointer may be null. Without renderer owner, plot area and y axis the fit has no line
    // and is not started.
    ZCurveFitDisplayItem(QGraphicsItem* parent, ZData::IDataBundle* inputBundle,
                         ZTwoDimensionDataRender* dataRenderer,
                         ITwoDimensionDataRendererOwner* rendererOwner,
                         ICurveFitDisplayItemOwner* itemOwner, IRenderSetPlotArea* plotArea,
                         ZLinearAxis* yAxis, int type, bool loading);
    ~ZCurveFitDisplayItem() override;
    ZCurveFitDisplayItem(const ZCurveFitDisplayItem&) = delete;
    ZCurveFitDisplayItem& operator=(const ZCurveFitDisplayItem&) = delete;

    // Own operations -------------------------------------------------------------------------
    virtual void SetPlotArea(IRenderSetPlotArea* plotArea);
    void SetCurveFitVisible(bool visible) override;
    bool IsCurveFitVisible() const override;
    void SetCurveFitShown(bool shown) override;
    void SetRendererActive(bool active) override;
    void SetCurveFitActive(bool active) override;
    bool IsCurveFitActive() const override { return m_active; }
    // After every progress report and every outcome; subclasses move their box.
    virtual void OnCurveFitStatus(int /*status*/) {}
    virtual QString GetDefaultExpressionSymbol() const { return QStringLiteral("x"); }
    virtual QString GetDefaultIndependentSymbol() const { return QStringLiteral("x"); }
    virtual void BuildParameterDescriptions();
    virtual void BuildResultDescriptions();
    virtual bool BuildNameAndFormula();
    virtual void BuildStandardNameAndFormula();

    // ZData::IDataBundleOwner
    QString GetOwnerDescription() const override { return m_name; }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

    // ICurveFitControls
    int GetCurveFitType() const override { return m_type; }
    QString GetCurveFitName() const override { return m_name; }
    QString GetCurveFitExpression() const override;
    bool SetUserExpression(const QString& text, bool start) override;
    int CheckUserExpression() const override;
    int GetParameterCount() const override;
    QString GetParameterDescription(int index) const override;
    QString GetParameterAbbreviation(int index) const override;
    bool SetParameterAbbreviation(int index, const QString& text) override;
    double GetParameterValue(int index) const override;
    double GetParameterError(int index) const override;
    bool IsValidParameterIndex(int index) const override;
    double GetParameterInitialValue(int index) const override;
    void SetParameterInitialValue(int index, double value) override;
    bool IsParameterLocked(int index) const override;
    void SetParameterLocked(int index, bool locked) override;
    void SetEstimateInitialGuess(int index, bool estimate) override;
    bool GetEstimateInitialGuess(int index) const override;
    void ResetInitialValues() override;
    bool IsCurveFitSuccessful() const override;
    QString GetStatusText() const override;
    int GetProgressCount() const override { return m_progressCount; }
    int GetResultCount() const override { return m_results.size(); }
    double GetResultValue(int index) const override;
    bool IsResultValid(int index) const override;
    bool SetResultName(int index, const QString& text) override;
    QString GetResultName(int index) const override;
    bool SetResultAbbreviation(int index, const QString& text) override;
    QString GetResultAbbreviation(int index) const override;
    bool HasSettableTermCount() const override { return m_termCountSettable; }
    int GetMaximumTermCount() const override { return m_maximumTermCount; }
    int GetMinimumTermCount() const override { return m_minimumTermCount; }
    int GetTermCount() const override;
    bool SetTermCount(int count) override;
    bool IsSkippingMarkedPoints() const override;
    void SetSkipMarkedPoints(bool skip) override;
    QPointF GetAnchorPoint() const override;
    QPointF GetCurveAnchorValue() const override;
    bool IsCurveFitRunning() const override;
    void StartCurveFit() override;
    void CancelCurveFit() override;
    ZData::IDataBundleCurveFit* GetCurveFitBundle() const override { return m_curveFitBundle; }
    void ApplyParameters() override;
    void ActivateCurveFit() override;
    ZNumberFormatter GetNumberFormatter(int kind) const override;
    void SetNumberFormatter(int kind, const ZNumberFormatter& formatter) override;
    void SetCurveFitColor(const QColor& colour) override;
    QColor GetCurveFitColor() const override;
    void SetUseRunColor(bool use) override;
    bool GetUseRunColor() const override { return m_useRunColor; }
    void SetCurveFitLineThickness(int thickness) override;
    int GetCurveFitLineThickness() const override;
    void Save(QDomElement& element) const override;
    void Restore(const QDomElement& element) override;
    void AddCurveFitUser(ICurveFitUser* user) override;
    void RemoveCurveFitUser(ICurveFitUser* user) override;
    void NotifyCurveFitUsers() override;
    bool IsUserExpressionError() const override;
    bool AskCurveFitUsers(int value) override;

    // ICurveFitDisplayItem: what the data renderer and the fit line call.
    void SetParentItem(QGraphicsItem* parent) override { setParentItem(parent); }
    bool IsCurveFitShown() const override { return m_shown; }
    void SetInputUnit(int input, int unit) override;
    void SetCurveFitOwner(ICurveFitDisplayItemOwner* owner) override { m_itemOwner = owner; }
    void SetItemGeometry(const QRectF& geometry) override { setGeometry(geometry); }
    ZData::IDataBundle* GetSourceBundle() const override { return m_inputBundle; }
    void ClearRenderer() override { m_renderer = nullptr; }
    void SetRendererVisible(bool visible);
    double GetIndependentTimeOffset() const;

    // Members nothing in the program calls.
    void NotifyUsersExpressionChanged();
    void RefreshIndependentSymbol();
    QString GetFormulaCopy() const { return m_formulaCopy; }
    QString GetUserExpressionText() const { return m_userExpression; }
    ZCalcParserLib::IUserCurveFitExpressionAccess* GetUserExpressionAccess() const;
    void ResetTermRange();
    bool IsValidResultIndex(int index) const { return index >= 0 && index < m_results.size(); }

    // Read by tests and by users that need more than the interface.
    ZCurveFitRenderer* GetRenderer() const { return m_renderer; }
    QString GetFormula() const { return m_formula; }
    QString GetIndependentSymbol() const { return m_independentSymbol; }
    void SetIndependentSymbol(const QString& symbol) { m_independentSymbol = symbol; }
    int GetStatus() const { return m_status; }
    int GetIndependentIndex() const { return m_independentIndex; }
    bool AreResultsCurrent() const override { return m_resultsCurrent; }
    const CurveFitParameters& GetParameters() const { return m_parameters; }
    const CurveFitParameters& GetDefaultParameters() const { return m_defaultParameters; }
    const CurveFitParameters& GetFittedParameters() const { return m_fittedParameters; }
    const QVector<CurveFitParameterDescription>& GetParameterDescriptions() const
    {
        return m_descriptions;
    }
    ZData::IDataCurveFitFunction* GetFunction() const { return m_function.get(); }

    // The texts of the status codes; "UNDEFINED" from 13 on.
    static QString StatusText(int status);

protected:
    // For items that word a fit in their own vocabulary: the name and formula shown, and the
    // parameter and result rows.
    void SetDisplayTexts(const QString& name, const QString& formula);
    QVector<CurveFitParameterDescription>& ParameterDescriptionRows() { return m_descriptions; }
    QVector<CurveFitResultEntry>& ResultRows() { return m_results; }
    void SetCurveFitType(int type);
    void SetDefaultParameters();
    void UpdateResults();
    // The mean squared error and correlation the results were made from; NaN and 0 where the
    // type shows none or the result is not valid.
    void ResultFigures(double& meanSquaredError, double& correlation) const;
    void BuildUserParameterDescriptions();
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void moveEvent(QGraphicsSceneMoveEvent* event) override;

private:
    const CurveFitParameterDescription* DescriptionAt(int index) const;
    CurveFitParameter* ParameterAt(int index);
    const CurveFitParameter* ParameterAt(int index) const;
    const CurveFitParameter* FittedAt(int index) const;
    // The value is the model's default for the parameter shown at a valid index.
    bool IsDefaultValue(int index, double value) const;
    void CreateFitFunction();
    void FitLineToDataRenderer();
    QColor RunColor() const;
    ZData::IDataInfo* DependentInfo() const;
    void SubscribeToInputBundle();
    void UnsubscribeFromInputBundle();
    void OnInputSelectionChanged(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnInputSelectionUpdated(ZData::IDataBundle& bundle,
                                 ZData::ZSelectionUpdatedEventArgs& args);
    void OnInputDataSourceChanged(ZData::IDataBundle& bundle,
                                  ZData::ZInputDataSourceChangedEventArgs& args);
    void OnInputBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnDependentSymbolChanged(ZData::IDataInfo* info, ZData::ZDataSymbolChangedEventArgs& args);
    void OnFitDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnFitProgress(ZData::IDataBundleCurveFit& bundle,
                       ZData::ZCurveFitBundleProgressEventArgs& args);
    void SetFormatterDefaults();
    void SaveParameters(QDomElement& element) const;
    void RestoreParameters(const QDomElement& element);

    bool m_loading;
    QString m_name;
    QString m_formula;
    QString m_formulaCopy;
    QString m_userExpression;
    QVector<CurveFitParameterDescription> m_descriptions;
    QVector<CurveFitResultEntry> m_results;
    QList<ICurveFitUser*> m_users;
    ZData::IDataBundle* m_inputBundle;
    QString m_independentSymbol = QStringLiteral("x");
    QString m_expressionSymbol = QStringLiteral("x");
    bool m_shown = true;
    ZCurveFitRenderer* m_renderer = nullptr;
    CurveFitParameters m_parameters;
    std::unique_ptr<ZData::IDataCurveFitFunction> m_function;
    ZData::IDataUserCurveFitFunction* m_userFunction = nullptr;
    int m_independentIndex = 0;
    int m_type = CurveFitDisplayNone;
    ZTwoDimensionDataRender* m_dataRenderer;
    ITwoDimensionDataRendererOwner* m_rendererOwner;
    ICurveFitDisplayItemOwner* m_itemOwner;
    ZData::IDataBundleCurveFit* m_curveFitBundle = nullptr;
    bool m_termCountSettable = false;
    int m_minimumTermCount = 0;
    int m_maximumTermCount = 0;
    int m_termCount = 0;
    CurveFitParameters m_defaultParameters;
    bool m_resultsCurrent = false;
    CurveFitParameters m_fittedParameters;
    // Read before any progress report: a fit that never ran is undefined, not a success.
    int m_status = CurveFitDisplayUndefined;
    int m_progressCount = 0;
    ZNumberFormatter m_resultsFormatter;
    ZNumberFormatter m_errorsFormatter;
    ZNumberFormatter m_regressionFormatter;
    ZNumberFormatter m_rmsFormatter;
    bool m_useRunColor = true;
    bool m_active = false;
    // The dependent data's information whose symbol changes the item follows.
    ZData::IDataInfo* m_dependentInfo = nullptr;
};
