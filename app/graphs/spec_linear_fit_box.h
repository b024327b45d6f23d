// The result box of a linear fit on a spectrum graph: a floating annotation on the fit line
// whose main box holds the fit's name and formula, one row per parameter (symbol, value,
// uncertainty, with a lock on the intercept) and the correlation coefficient, or a one-line
// message while the fit failed. The box watches the fit as one of its users.
#pragma once

#include "foundation/events.h"
#include "graph/tools/annotation_tool.h"
#include "graph/tools/curve_fit_display_item.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QList>

class QGraphicsGridLayout;
class ZGraphicsButton;
class ZLinearAxis;
class ZSmartToolBox;
class ZStackedLayout;
class ZTextElement;

// What the box shows besides the parameter values; fixed after construction.
struct SpecLinearFitBoxOptions {
    bool longNames = false;
    bool unusedFlag = true;
    bool uncertainties = true;
    bool meanSquaredError = false;
    bool rootMeanSquaredError = false;
    bool correlation = true;
};

// The rows of parameters and results, rebuilt whenever the fit's shape changes.
class CurveFitParameterWidget : public QGraphicsWidget {
    Q_OBJECT

public:
    CurveFitParameterWidget(ICurveFitControls* controls, const SpecLinearFitBoxOptions* options,
                            const QFont& font, QGraphicsItem* parent);

    void BuildLayout();
    // Writes the fit's current values into the rows as they are.
    void UpdateValues();
    void SetFont(const QFont& font);
    void ForgetControls() { m_controls = nullptr; }

    int ParameterRowCount() const { return m_parameterRows.size(); }
    int ResultRowCount() const { return m_resultRows.size(); }
    // The texts of a row: symbol, "=", value and, where shown, the uncertainty.
    QStringList ParameterRowTexts(int row) const;
    QStringList ResultRowTexts(int row) const;
    ZGraphicsButton* ZeroInterceptButton() const { return m_zeroButton; }

public slots:
    void SlotZeroToolButtonTriggered(bool checked);

private:
    struct ParameterRow {
        ZTextElement* name = nullptr;
        ZTextElement* longName = nullptr;
        ZTextElement* equals = nullptr;
        ZTextElement* value = nullptr;
        ZTextElement* uncertainty = nullptr;
    };
    struct ResultRow {
        ZTextElement* name = nullptr;
        ZTextElement* equals = nullptr;
        ZTextElement* value = nullptr;
    };

    ZTextElement* MakeLabel(const QString& text, Qt::Alignment alignment);
    QString ParameterValueText(int index) const;
    QString UncertaintyText(int index) const;
    QString ResultValueText(int index) const;
    void MakeZeroInterceptButton();
    void ShowLockIcon(bool locked);

    ICurveFitControls* m_controls;
    const SpecLinearFitBoxOptions* m_options;
    QList<ParameterRow> m_parameterRows;
    QList<ResultRow> m_resultRows;
    QFont m_font;
    ZGraphicsButton* m_zeroButton = nullptr;
};

// The main box's content: title, formula and either the rows or the failure message.
class SpectrometerLinearFitContentWidget : public QGraphicsWidget,
                                           public ICurveFitUser,
                                           public ZEventHandlerHost {
    Q_OBJECT

public:
    SpectrometerLinearFitContentWidget(QGraphicsItem* parent, ICurveFitControls* controls);
    ~SpectrometerLinearFitContentWidget() override;

    // --- The fit's notices -----------------------------------------------------------------------
    void OnCurveFitUpdated() override;
    void OnCurveFitControlsDeleted() override;
    void OnCurveFitExpressionChanged() override;
    bool AnswerQuery(int) override { return false; }

    // What the box's texts refresh from: the formula, then rows or message as the status says.
    void UpdateFromFit();
    void SetFonts(const QFont& title, const QFont& expression, const QFont& parameters);

    ICurveFitControls* Controls() const { return m_controls; }
    ZTextElement* TitleLabel() const { return m_title; }
    ZTextElement* ExpressionLabel() const { return m_expression; }
    ZTextElement* FailureLabel() const { return m_failure; }
    CurveFitParameterWidget* ParameterWidget() const { return m_parameters; }
    // 0 while the rows show, 1 while the failure message shows.
    int ShownPage() const;

signals:
    void SignalUpdateSize();

private:
    void OnNumberFormatterChanged(ZCurveFitNumberFormatterChangedEventArgs& args);
    void Rebuild();
    void ShowPage(int page);

    ICurveFitControls* m_controls;
    ZTextElement* m_title = nullptr;
    QGraphicsGridLayout* m_grid = nullptr;
    ZStackedLayout* m_stack = nullptr;
    ZTextElement* m_failure = nullptr;
    CurveFitParameterWidget* m_parameters = nullptr;
    ZTextElement* m_expression = nullptr;
    SpecLinearFitBoxOptions m_options;
    bool m_rebuildNeeded = true;
    QFont m_titleFont;
    QFont m_expressionFont;
    QFont m_parameterFont;
};

// The graph tool that owns the box's annotation on the plot area's data area.
class SpectrometerLinearFitAnnotation : public ZAnnotationToolBase {
    Q_OBJECT

public:
    SpectrometerLinearFitAnnotation(QGraphicsWidget* parent, ZPlotArea* plotArea,
                                    ICurveFitControls* controls, ZLinearAxis* axis);
    ~SpectrometerLinearFitAnnotation() override;

    // The tool, its content and every part of the annotation show or hide together.
    void SetShown(bool shown) override;
    void RefreshTexts();
    // The anchor goes to the fit line's anchor point; the box follows.
    void PlaceAtFitAnchor();
    // Only the annotation is saved and restored here.
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& parent) override;
    void SetFont(const QFont&) override {}
    QFont Font() const override { return QFont(); }

    SpectrometerLinearFitContentWidget* Content() const { return m_content; }
    ZSmartToolBox* MainBox() const { return m_mainBox; }
    // Asks the graph to lay out what lies over its plot again: a box that would lie under the
    // live-scan inset, over another box or over a standard's point goes to the nearest place
    // beside them, where m, b, their uncertainties and r can be read and every standard seen.
    void KeepInSight();

public slots:
    void SlotUpdateSize();

private:
    void FitMainBoxToContent();

    ZSmartToolBox* m_mainBox = nullptr;
    SpectrometerLinearFitContentWidget* m_content = nullptr;
};
