// The linear fit's result box: its rows of parameters and results, the content that follows the
// fit's notices, and the annotation tool that carries it on the plot area.
#include "app/graphs/spec_linear_fit_box.h"

#include "app/graphs/spec_box_placement.h"
#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/text_element.h"
#include "widgets/graphics_button.h"
#include "widgets/gui_appearance.h"
#include "widgets/stacked_layout.h"

#include <QGraphicsGridLayout>
#include <QGraphicsLayout>
#include <QGraphicsLinearLayout>
#include <QIcon>

#include <cmath>

namespace {

// Used both as the row in the parameter grid and as the parameter index in the lock calls, so it
// holds only while the fit lists its intercept second.
constexpr int FitBoxInterceptRow = 1;
constexpr double FitBoxMainBoxZ = 20.0;
// Left free on each side of the content; FitMainBoxToContent() adds it twice per direction when it
// works out the box size.
constexpr double FitBoxLayoutMargin = 0.5;

QString FitBoxText(int id)
{
    return ZResourceManager::GetString(id);
}

// A label given a new text asks its own grid to measure it again, but a grid nested in another
// layout keeps the column widths it measured, and the widgets above it keep their size until an
// event comes round: a box sized then would cut a lengthened value. Everything under the item is
// measured afresh, innermost first.
void Remeasure(QGraphicsLayoutItem* item)
{
    // An item that calls itself a layout can be cast without a check. Its children are visited
    // before it is invalidated, so that its next size hint is put together from fresh child hints.
    if (item->isLayout()) {
        auto* layout = static_cast<QGraphicsLayout*>(item);
        for (int i = 0; i < layout->count(); ++i)
            Remeasure(layout->itemAt(i));
        layout->invalidate();
        return;
    }
    // A widget may carry a layout of its own, which has to be measured before the widget is. Plain
    // labels have none and go straight to updateGeometry().
    auto* widget = dynamic_cast<QGraphicsWidget*>(item);
    if (widget && widget->layout())
        Remeasure(widget->layout());
    item->updateGeometry();
}

// Lays the widgets under the item out now, outermost first, at the sizes just measured.
void LayOutNow(QGraphicsLayoutItem* item)
{
    // Goes the opposite way to Remeasure(): a child's room is known only once its parent has been
    // laid out, so the parent comes first.
    QGraphicsLayout* layout = nullptr;
    if (item->isLayout()) {
        layout = static_cast<QGraphicsLayout*>(item);
    } else if (auto* widget = dynamic_cast<QGraphicsWidget*>(item)) {
        layout = widget->layout();
        // Only a layout set on a widget is activated. A layout nested in another gets its geometry
        // from the outer one and is merely walked through to reach the widgets in it.
        if (layout)
            layout->activate();
    }
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i)
        LayOutNow(layout->itemAt(i));
}

} // namespace

// --- The rows ----------------------------------------------------------------------------------

CurveFitParameterWidget::CurveFitParameterWidget(ICurveFitControls* controls,
                                                 const SpecLinearFitBoxOptions* options,
                                                 const QFont& font, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_controls(controls), m_options(options), m_font(font)
{
}

// The label becomes a child of this widget and takes the current m_font, so rows built after a
// SetFont() call match the new font. BuildLayout() deletes the labels itself when it replaces the
// rows.
ZTextElement* CurveFitParameterWidget::MakeLabel(const QString& text, Qt::Alignment alignment)
{
    auto* label = new ZTextElement(text, this);
    label->colour = Qt::black;
    label->alignment = alignment;
    label->SetFont(m_font);
    return label;
}

// Formats afresh on each call, so a changed number format shows as soon as the texts are written
// again.
QString CurveFitParameterWidget::ParameterValueText(int index) const
{
    return m_controls->GetNumberFormatter(ICurveFitControls::ResultsFormat)
        .FormatValue(m_controls->GetParameterValue(index));
}

QString CurveFitParameterWidget::UncertaintyText(int index) const
{
    // A line through two standards is exact: its parameters have no uncertainty to give, and
    // the box shows the program's mark for a value that is not there.
    const double error = m_controls->GetParameterError(index);
    // Infinities and NaN both end up as the mark; only a finite error reaches the number
    // formatter.
    const QString shown =
        std::isfinite(error)
            ? m_controls->GetNumberFormatter(ICurveFitControls::ErrorsFormat).FormatValue(error)
            : FitBoxText(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT);
    // The mark goes through the same resource format as a number, so the text around it is the
    // same in both cases.
    return FitBoxText(STR_CURVEFIT_UNCERTAINTY_VALUE_FORMAT).arg(shown);
}

// The index is the fit's result index, not the row in the box; the two differ once BuildLayout()
// has left out a result. Result 0 has the regression format, and those after it share the RMS
// format.
QString CurveFitParameterWidget::ResultValueText(int index) const
{
    const int kind =
        index == 0 ? ICurveFitControls::RegressionFormat : ICurveFitControls::RMSFormat;
    return m_controls->GetNumberFormatter(kind).FormatValue(m_controls->GetResultValue(index));
}

// Throws away the present rows and makes new ones from the fit's parameters, results and the box's
// options. Without controls it returns before touching anything, so existing rows keep their last
// texts.
void CurveFitParameterWidget::BuildLayout()
{
    if (!m_controls)
        return;
    // Deletes the old layout before the labels it refers to. The layout does not own the widgets
    // placed in it, so they outlive it as children of this widget and have to be deleted one by
    // one below.
    setLayout(nullptr);
    for (const ParameterRow& row : m_parameterRows) {
        // The long name and the uncertainty are null when their options are off; deleting null
        // does nothing.
        for (ZTextElement* label : {row.name, row.longName, row.equals, row.value, row.uncertainty})
            delete label;
    }
    for (const ResultRow& row : m_resultRows) {
        for (ZTextElement* label : {row.name, row.equals, row.value})
            delete label;
    }
    m_parameterRows.clear();
    m_resultRows.clear();
    // The button is not part of a row record, so it goes separately. The pointer is cleared
    // because a new button is made only under certain conditions, and ShowLockIcon() tests it.
    delete m_zeroButton;
    m_zeroButton = nullptr;

    auto* vertical = new QGraphicsLinearLayout(Qt::Vertical);
    vertical->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;

    auto* parameters = new QGraphicsGridLayout;
    parameters->setSpacing(0.5);
    // Each kind of label has a fixed column: symbol 0, long name 1, equals sign 2, value 3,
    // uncertainty 4, lock 5. A part that is switched off leaves its column empty and does not
    // shift the others.
    for (int i = 0; i < m_controls->GetParameterCount(); ++i) {
        ParameterRow row;
        row.name = MakeLabel(m_controls->GetParameterAbbreviation(i), left);
        parameters->addItem(row.name, i, 0);
        if (m_options->longNames) {
            row.longName = MakeLabel(FitBoxText(STR_CURVEFIT_PARAMETER_NAME_FORMAT)
                                         .arg(m_controls->GetParameterDescription(i)),
                                     left);
            parameters->addItem(row.longName, i, 1);
        }
        row.equals = MakeLabel(FitBoxText(STR_CURVEFIT_ANNOTATION_PARAMVALUE_EQUAL_SIGN),
                               Qt::AlignCenter);
        parameters->addItem(row.equals, i, 2);
        row.value = MakeLabel(ParameterValueText(i), left);
        parameters->addItem(row.value, i, 3);
        // The lock is made within this branch, so a box without uncertainties has no lock button
        // and ZeroInterceptButton() returns null.
        if (m_options->uncertainties) {
            row.uncertainty = MakeLabel(UncertaintyText(i), left);
            row.uncertainty->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
            parameters->addItem(row.uncertainty, i, 4);
            if (i == FitBoxInterceptRow) {
                MakeZeroInterceptButton();
                parameters->addItem(m_zeroButton, i, 5);
            }
        }
        m_parameterRows.append(row);
    }

    auto* results = new QGraphicsGridLayout;
    results->setSpacing(0);
    // Results are told apart by their abbreviation in the program's language, so the fit has to
    // take its abbreviations from the same strings for the options to apply.
    const QString mse = FitBoxText(STR_CURVEFIT_RESULT_MEAN_SQUARED_ERROR_ABBREVIATION);
    const QString rmse = FitBoxText(STR_CURVEFIT_RESULT_ROOT_MEAN_SQUARED_ERROR_ABBREVIATION);
    for (int j = 0; j < m_controls->GetResultCount(); ++j) {
        const QString label = m_controls->GetResultAbbreviation(j);
        // A result that none of the cases names is shown. With the default options, a fit giving a
        // correlation, a mean squared error and a root mean squared error gets one row: the first
        // is kept by its index, the other two are switched off.
        bool wanted = true;
        if (label == mse)
            wanted = m_options->meanSquaredError;
        else if (label == rmse)
            wanted = m_options->rootMeanSquaredError;
        else if (j == 0)
            wanted = m_options->correlation;
        if (!wanted)
            continue;
        const int line = m_resultRows.size();
        ResultRow row;
        row.name = MakeLabel(label, left);
        row.equals = MakeLabel(FitBoxText(STR_CURVEFIT_ANNOTATION_PARAMVALUE_EQUAL_SIGN),
                               Qt::AlignCenter);
        row.value = MakeLabel(ResultValueText(j), left);
        row.value->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        results->addItem(row.name, line, 0);
        results->addItem(row.equals, line, 1);
        results->addItem(row.value, line, 2);
        m_resultRows.append(row);
    }

    vertical->addItem(parameters);
    vertical->addItem(results);
    // Installed only when both grids are filled; from here the widget owns the vertical layout
    // and, through it, the two grids.
    setLayout(vertical);
}

void CurveFitParameterWidget::MakeZeroInterceptButton()
{
    m_zeroButton = new ZGraphicsButton(this);
    m_zeroButton->setObjectName(QStringLiteral("ZeroYInterceptToolButton"));
    m_zeroButton->setButtonMode(ZGraphicsButton::ToggleButton);
    m_zeroButton->setDisplayMode(ZGraphicsButton::IconDisplay);
    m_zeroButton->drawBackground = false;
    // The icon is square and follows the interface scale: a factor of 2 gives 48 by 48.
    const int side = 24 * GUIAppearanceOrDefault::ScaleFactor();
    m_zeroButton->setIconSize(QSize(side, side));
    ShowLockIcon(m_controls && m_controls->IsParameterLocked(FitBoxInterceptRow));
    connect(m_zeroButton, &ZGraphicsButton::toggled, this,
            &CurveFitParameterWidget::SlotZeroToolButtonTriggered);
}

// Changes the picture only; the lock itself is set in SlotZeroToolButtonTriggered(). There may be
// no button, as when uncertainties are off.
void CurveFitParameterWidget::ShowLockIcon(bool locked)
{
    if (!m_zeroButton)
        return;
    m_zeroButton->setIcon(QIcon(ZResourceManager::GetImagePath(
        locked ? QStringLiteral("LockLinearFitOffset_24.svg")
               : QStringLiteral("UNLockLinearFitOffset1_24.svg"))));
}

// Carries the button's state over to the fit and has it computed again. The lock must be set
// before the fit starts, or the run would use the previous one. Once the controls are gone, only
// the icon follows the button.
void CurveFitParameterWidget::SlotZeroToolButtonTriggered(bool checked)
{
    ShowLockIcon(checked);
    if (!m_controls)
        return;
    m_controls->SetParameterLocked(FitBoxInterceptRow, checked);
    // A fit under way would finish with the old lock; it starts over with the new one.
    if (m_controls->IsCurveFitRunning())
        m_controls->CancelCurveFit();
    m_controls->StartCurveFit();
}

// Rewrites the values and uncertainties and leaves the symbols, the layout and the lock button
// alone. That is enough while the fit keeps its shape; other changes need BuildLayout().
void CurveFitParameterWidget::UpdateValues()
{
    if (!m_controls)
        return;
    // Bounded by both counts, because during a running fit this is called even when the number of
    // parameters no longer matches the rows.
    for (int i = 0; i < m_parameterRows.size() && i < m_controls->GetParameterCount(); ++i) {
        m_parameterRows[i].value->SetText(ParameterValueText(i));
        if (m_options->uncertainties && m_parameterRows[i].uncertainty)
            m_parameterRows[i].uncertainty->SetText(UncertaintyText(i));
    }
    // A row does not store which result it shows, and its position does not tell either once
    // results were left out. The abbreviation finds it again; of two equal ones the first counts,
    // and a row without a match keeps its text.
    for (const ResultRow& row : m_resultRows) {
        for (int j = 0; j < m_controls->GetResultCount(); ++j) {
            if (m_controls->GetResultAbbreviation(j) == row.name->Text()) {
                row.value->SetText(ResultValueText(j));
                break;
            }
        }
    }
}

// Keeps the font for labels made later and hands it to the present ones. The box is not resized
// here; the content widget's SetFonts() asks for that afterwards.
void CurveFitParameterWidget::SetFont(const QFont& font)
{
    m_font = font;
    for (const ParameterRow& row : m_parameterRows) {
        for (ZTextElement* label : {row.name, row.longName, row.equals, row.value, row.uncertainty}) {
            if (label)
                label->SetFont(font);
        }
    }
    for (const ResultRow& row : m_resultRows) {
        for (ZTextElement* label : {row.name, row.equals, row.value})
            label->SetFont(font);
    }
}

// Gives three texts, or four with the uncertainty; the long name is left out even when it is
// shown. The row must be below ParameterRowCount().
QStringList CurveFitParameterWidget::ParameterRowTexts(int row) const
{
    QStringList texts;
    const ParameterRow& r = m_parameterRows.at(row);
    for (ZTextElement* label : {r.name, r.equals, r.value, r.uncertainty}) {
        if (label)
            texts << label->Text();
    }
    return texts;
}

// The row counts the results shown, not those the fit has, and must be below ResultRowCount().
QStringList CurveFitParameterWidget::ResultRowTexts(int row) const
{
    const ResultRow& r = m_resultRows.at(row);
    return {r.name->Text(), r.equals->Text(), r.value->Text()};
}

// --- The content -------------------------------------------------------------------------------

SpectrometerLinearFitContentWidget::SpectrometerLinearFitContentWidget(QGraphicsItem* parent,
                                                                       ICurveFitControls* controls)
    : QGraphicsWidget(parent), m_controls(controls)
{
    if (controls)
        controls->AddCurveFitUser(this);
    m_grid = new QGraphicsGridLayout;
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(5, 2, 5, 0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    m_title = new ZTextElement(FitBoxText(STR_CURVEFIT_ANNOTATION_TITLE_FIT_NAME)
                                   .arg(controls ? controls->GetCurveFitName() : QString()),
                               this);
    m_title->setObjectName(QStringLiteral("CurveFitNameLabel"));
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_title->alignment = Qt::AlignCenter;
    m_title->SetFont(m_titleFont);
    m_grid->addItem(m_title, 0, 0);

    m_expression = new ZTextElement(controls ? controls->GetCurveFitExpression()
                                             : QStringLiteral("Uninitialized Curve Fit Name"),
                                    this);
    m_expression->setObjectName(QStringLiteral("CurveFitExpressionNameLabel"));
    m_expression->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_expression->SetFont(m_expressionFont);
    m_expression->SetBold(true);
    m_expression->alignment = Qt::AlignCenter;
    m_expression->SetUnderline(true);
    m_grid->addItem(m_expression, 1, 0);

    // Two pages share the place under the formula: the rows at index 0 and the failure message at
    // index 1. Rebuild() puts new rows back at index 0 to keep that order.
    m_stack = new ZStackedLayout;
    // The rows get a pointer to m_options, not a copy, so every build and update reads the options
    // held here.
    m_parameters = new CurveFitParameterWidget(controls, &m_options, m_parameterFont, this);
    m_parameters->BuildLayout();
    m_parameters->setContentsMargins(0, 0, 0, 0);
    m_stack->addItem(m_parameters);

    m_failure = new ZTextElement(this);
    m_failure->setObjectName(QStringLiteral("CurveFitFailedMsgLabel"));
    m_failure->alignment = Qt::AlignLeft | Qt::AlignVCenter;
    m_failure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_failure->SetFont(m_parameterFont);
    m_failure->setContentsMargins(0, 0, 0, 0);
    m_stack->addItem(m_failure);

    m_grid->addItem(m_stack, 2, 0);
    m_stack->setCurrentIndex(0);
    setLayout(m_grid);

    // A new number format refreshes the box as a new result does.
    if (controls)
        controls->NumberFormatterChanged.AddDelegate(
            this, &SpectrometerLinearFitContentWidget::OnNumberFormatterChanged);
}

// Takes the box off the fit's list of users, so that no notice reaches a destroyed widget. If the
// fit went first, OnCurveFitControlsDeleted() has cleared the pointer and there is nothing to
// leave.
SpectrometerLinearFitContentWidget::~SpectrometerLinearFitContentWidget()
{
    if (m_controls)
        m_controls->RemoveCurveFitUser(this);
}

// Decided by the widget on show, not by its index: anything other than the failure label counts as
// the rows.
int SpectrometerLinearFitContentWidget::ShownPage() const
{
    return m_stack->currentItem() == m_failure ? 1 : 0;
}

void SpectrometerLinearFitContentWidget::ShowPage(int page)
{
    // The cast gives both branches the common type the conditional needs. Any page number other
    // than 1 selects the rows.
    m_stack->setCurrentWidget(page == 1 ? static_cast<QGraphicsWidget*>(m_failure) : m_parameters);
}

void SpectrometerLinearFitContentWidget::OnNumberFormatterChanged(
    ZCurveFitNumberFormatterChangedEventArgs&)
{
    OnCurveFitUpdated();
}

// Replaces the whole rows widget instead of refilling it. Pointers taken earlier from
// ParameterWidget(), or to its labels and button, are invalid afterwards.
void SpectrometerLinearFitContentWidget::Rebuild()
{
    if (m_parameters) {
        // Taken out of the stack before it is deleted, so that the stack does not keep a page that
        // no longer exists.
        m_stack->removeItem(m_parameters);
        delete m_parameters;
    }
    m_parameters = new CurveFitParameterWidget(m_controls, &m_options, m_parameterFont, this);
    m_parameters->hide();
    m_parameters->BuildLayout();
    m_parameters->setContentsMargins(0, 0, 0, 0);
    m_stack->insertWidget(0, m_parameters);
    // Sent while the new rows are still hidden: the connected slot runs at once, so the box is
    // fitted before they appear.
    emit SignalUpdateSize();
    m_parameters->show();
}

// Takes one of three ways: a running fit only refreshes the values, a successful one refreshes or
// rebuilds the rows, and any other state turns to the failure message. The first success always
// rebuilds, since m_rebuildNeeded starts out true.
void SpectrometerLinearFitContentWidget::OnCurveFitUpdated()
{
    if (!m_controls)
        return;
    bool shapeChanged = false;
    const QString formula = m_controls->GetCurveFitExpression();
    // The shape counts as changed when the formula reads differently or the number of parameters
    // no longer equals the number of rows.
    if (formula != m_expression->Text() || !m_parameters ||
        m_parameters->ParameterRowCount() != m_controls->GetParameterCount()) {
        m_expression->SetText(formula);
        shapeChanged = true;
    }
    if (m_controls->IsCurveFitRunning()) {
        // Intermediate results: the values move, the rows stay.
        m_parameters->UpdateValues();
        emit SignalUpdateSize();
        return;
    }
    if (m_controls->IsCurveFitSuccessful()) {
        // Coming back from the failure message always rebuilds, even with the same formula, as the
        // rows were not refreshed while the message was showing.
        if (ShownPage() == 1) {
            ShowPage(0);
            m_rebuildNeeded = false;
            Rebuild();
        } else if (!shapeChanged && !m_rebuildNeeded) {
            // The usual case of a repeated fit: same formula, same rows, new numbers. The box is
            // still measured again, since a longer number needs more width.
            m_parameters->UpdateValues();
            emit SignalUpdateSize();
        } else {
            m_rebuildNeeded = false;
            Rebuild();
        }
        return;
    }
    // The box takes the failure's size also when its text is the one it showed last time: the
    // values shown since then left it at their width.
    const bool pageChanged = ShownPage() != 1;
    // Comes after pageChanged is worked out; from here on ShownPage() gives 1 and could no longer
    // tell whether the page was turned.
    ShowPage(1);
    const QString status = m_controls->GetStatusText();
    if (status != m_failure->Text() || pageChanged) {
        m_failure->SetText(status);
        emit SignalUpdateSize();
    }
}

// The rows widget holds its own copy of the pointer, so both are cleared. The texts stay as they
// were, and later refreshes return early.
void SpectrometerLinearFitContentWidget::OnCurveFitControlsDeleted()
{
    m_controls = nullptr;
    if (m_parameters)
        m_parameters->ForgetControls();
}

// Only the formula label is written here; the rows and the page stay, and the signal fits the box
// to the new length.
void SpectrometerLinearFitContentWidget::OnCurveFitExpressionChanged()
{
    if (!m_controls)
        return;
    m_expression->SetText(m_controls->GetCurveFitExpression());
    emit SignalUpdateSize();
}

// Brings the box in line with the fit on request rather than on a notice, so it does not treat a
// running fit separately: whatever is not successful shows the message page.
void SpectrometerLinearFitContentWidget::UpdateFromFit()
{
    if (!m_controls)
        return;
    const QString formula = m_controls->GetCurveFitExpression();
    if (formula != m_expression->Text())
        m_expression->SetText(formula);
    if (!m_controls->IsCurveFitSuccessful()) {
        // Only the page is turned here. RefreshTexts() writes the message and asks for the new
        // size afterwards.
        if (ShownPage() != 1)
            ShowPage(1);
        return;
    }
    if (ShownPage() == 1) {
        ShowPage(0);
    } else {
        // New labels are made because the symbols may have changed language; UpdateValues() alone
        // would leave them in the old one.
        Rebuild();
        m_parameters->show();
        m_parameters->UpdateValues();
    }
    emit SignalUpdateSize();
}

// The fonts are stored as well as applied, because Rebuild() passes m_parameterFont to the rows
// widget it creates.
void SpectrometerLinearFitContentWidget::SetFonts(const QFont& title, const QFont& expression,
                                                  const QFont& parameters)
{
    m_titleFont = title;
    m_expressionFont = expression;
    m_parameterFont = parameters;
    m_title->SetFont(title);
    m_expression->SetFont(expression);
    // Set after the font, so that the formula stays bold whatever weight the new font has.
    m_expression->SetBold(true);
    m_failure->SetFont(parameters);
    if (m_parameters)
        m_parameters->SetFont(parameters);
    emit SignalUpdateSize();
}

// --- The annotation tool -----------------------------------------------------------------------

SpectrometerLinearFitAnnotation::SpectrometerLinearFitAnnotation(QGraphicsWidget* parent,
                                                                 ZPlotArea* plotArea,
                                                                 ICurveFitControls* controls,
                                                                 ZLinearAxis* axis)
    : ZAnnotationToolBase(parent, plotArea, QSizeF(100, 100), QPointF(100, 200),
                          QPointF(200, 100))
{
    // Without an annotation the tool stays an empty shell: m_mainBox and m_content remain null,
    // which is why the methods below test them.
    ZAttachableAnnotation* annotation = Annotation();
    if (!annotation)
        return;
    // The box reads the fit; it is no data of its own to fit the axes to.
    annotation->includeInAutoscale = false;
    if (plotArea)
        annotation->AttachToPlotArea(plotArea, axis);
    m_mainBox = annotation->MainBox();
    if (controls)
        annotation->SetAnchorCenterInUnits(controls->GetAnchorPoint(), true, true);
    m_mainBox->UpdateBorderLines();

    // A child of the main box, not of this tool, so it moves with the box and is destroyed with
    // it.
    m_content = new SpectrometerLinearFitContentWidget(m_mainBox, controls);
    connect(m_content, &SpectrometerLinearFitContentWidget::SignalUpdateSize, this,
            &SpectrometerLinearFitAnnotation::SlotUpdateSize);
    auto* layout = new QGraphicsLinearLayout;
    layout->setContentsMargins(FitBoxLayoutMargin, FitBoxLayoutMargin, FitBoxLayoutMargin,
                               FitBoxLayoutMargin);
    layout->setSpacing(0);
    layout->addItem(m_content);
    layout->setAlignment(m_content, Qt::AlignCenter);
    layout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_mainBox->setLayout(layout);
    // Gives the box its size from the content before the parts are shown.
    FitMainBoxToContent();

    annotation->ShowParts();
    m_mainBox->setVisible(true);
    m_mainBox->setZValue(FitBoxMainBoxZ);
    // Only a spectrometer data area keeps a list of fit boxes; under any other parent the cast
    // gives null and the box is not registered.
    if (auto* area = dynamic_cast<SpectrometerDataArea*>(m_mainBox->parentItem()))
        area->AddFitBox(m_mainBox);
}

SpectrometerLinearFitAnnotation::~SpectrometerLinearFitAnnotation() = default;

// Sizes the box around its content. The order matters: measure, resize, lay out, then move the box
// and redraw the line and borders, which depend on its final size and place.
void SpectrometerLinearFitAnnotation::FitMainBoxToContent()
{
    ZAttachableAnnotation* annotation = Annotation();
    if (!annotation || !m_content)
        return;
    // Has to precede the size hint, which would otherwise be put together from widths cached for
    // the old texts.
    Remeasure(m_content);
    // The margin is added on both sides: content of 80 by 40 gives a box of 81 by 41.
    const QSizeF size = m_content->effectiveSizeHint(Qt::PreferredSize) +
                        QSizeF(2 * FitBoxLayoutMargin, 2 * FitBoxLayoutMargin);
    m_mainBox->SetBoxSize(size);
    m_mainBox->resize(size);
    // Laid out at once instead of at the next event, so the labels already stand in the new size
    // when the box is drawn.
    LayOutNow(m_mainBox);
    m_mainBox->update();
    m_mainBox->UpdateBorderLines();
    annotation->Line()->update();
    annotation->MoveBy(0, QPointF());
    // A box grown by its texts stays inside the graph.
    if (annotation->keepBoxOnScreen && annotation->KeepBoxInDisplayArea()) {
        // The box has just been moved back inside, so the line has to be cut at its new edge.
        annotation->ClipLineAtBox();
        annotation->Line()->update();
    }
    KeepInSight();
    annotation->AnchorBox()->UpdateBorderLines();
}

// Called after a change of size and after a move of the anchor, since either can bring the box
// over something else. A hidden box covers nothing and is skipped.
void SpectrometerLinearFitAnnotation::KeepInSight()
{
    // The box leaves the live-scan inset, the points and the other boxes in sight, and they it.
    if (m_mainBox && m_mainBox->isVisible())
        SpecBoxPlacement::KeepReadablesInSight(GetPlotArea());
}

// Answers the content's SignalUpdateSize. While the content is hidden the request is dropped and
// the box keeps its size.
void SpectrometerLinearFitAnnotation::SlotUpdateSize()
{
    if (m_content && m_content->isVisible())
        FitMainBoxToContent();
}

// The content sits in the main box and the annotation has parts of its own, so hiding the tool
// alone would not cover them; each is switched here.
void SpectrometerLinearFitAnnotation::SetShown(bool shown)
{
    ZAnnotationToolBase::SetShown(shown);
    setVisible(shown);
    if (m_content)
        m_content->setVisible(shown);
    if (m_mainBox) {
        m_mainBox->SetShown(shown);
        m_mainBox->setVisible(shown);
    }
    if (ZAttachableAnnotation* annotation = Annotation()) {
        if (shown)
            annotation->ShowParts();
        else
            annotation->HideParts();
    }
}

// Writes every text again from the fit, for instance after a change of language. UpdateFromFit()
// goes first, as it settles the page and makes the rows anew.
void SpectrometerLinearFitAnnotation::RefreshTexts()
{
    if (!m_content)
        return;
    m_content->UpdateFromFit();
    if (ICurveFitControls* controls = m_content->Controls()) {
        m_content->TitleLabel()->SetText(controls->GetCurveFitName());
        m_content->ExpressionLabel()->SetText(controls->GetCurveFitExpression());
        // Written whichever page is showing, so the message is already right when the page turns.
        m_content->FailureLabel()->SetText(controls->GetStatusText());
    }
    // UpdateFromFit() may have sent this before the title and message were written; sent again
    // here, the box is measured with all its texts in place.
    emit m_content->SignalUpdateSize();
}

// Does nothing once the fit is gone. The new anchor can carry the box over points or other boxes,
// so the placement is checked again straight away.
void SpectrometerLinearFitAnnotation::PlaceAtFitAnchor()
{
    ZAttachableAnnotation* annotation = Annotation();
    ICurveFitControls* controls = m_content ? m_content->Controls() : nullptr;
    if (annotation && controls) {
        annotation->SetAnchorCenterInUnits(controls->GetAnchorPoint(), true, true);
        KeepInSight();
    }
}

// The texts are not stored, as they come from the fit; without an annotation nothing is written.
void SpectrometerLinearFitAnnotation::Save(QDomNode& parent)
{
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->Save(parent);
}

// A node that is not an element, a null one included, leaves the annotation as it stands.
void SpectrometerLinearFitAnnotation::Restore(const QDomNode& parent)
{
    ZAttachableAnnotation* annotation = Annotation();
    if (annotation && parent.isElement())
        annotation->Restore(parent.toElement());
}
