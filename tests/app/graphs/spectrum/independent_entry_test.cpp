// The coordinates tool's entry line: what the editor takes and refuses, its prompt by page type,
// the line's layout in the box, its Enter, Escape and focus handling, and the accept control on the
// "Analyze Solution" page.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_element.h"
#include "graph/tools/visual_control_element.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"
#include "tests/support/fixed_system_locale.h"
#include "tests/support/graph/fake_graph_bundle.h"

#include <QDomDocument>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace GraphTest {
namespace {

class EntryLine : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        box = new ZSmartToolBox(nullptr, false, nullptr);
        scene.addItem(box);
    }
    void TearDown() override
    {
        delete box;
        GraphFixture::TearDown();
    }

    // Key presses on the editor as the scene delivers them to its focus item.
    void Type(QGraphicsItem* item, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            scene.sendEvent(item, &key);
        }
    }
    void Press(QGraphicsItem* item, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        scene.sendEvent(item, &event);
    }
    static int FontSize(const QGraphicsTextItem* item)
    {
        const QFont font = item->font();
        return font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
    }

    ZSmartToolBox* box = nullptr;
};

// Every key reaches the editor, so that no text is read as another number than the one typed:
// one number in the language's notation is entered, any other text is refused whole with a word,
// the editor showing again what it showed before the typing (an empty entry while nothing was
// entered), selected to be typed over.
TEST_F(EntryLine, EveryKeyReachesTheEditorAndATextThatIsNoNumberIsRefusedWhole)
{
    // The word is shown in the view of the box's scene.
    QGraphicsView view(&scene);
    view.show();
    SpecCoordinatesToolWavelengthLineRenderer line(box, 0);
    SpecIndependentEdit* editor = line.Editor();
    QList<double> entered;
    QObject::connect(&line, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingFinished,
                     [&](double value) { entered << value; });
    // The entry line is a field, not a cell: its word says so.
    const auto refusedWith = [](const char* text, int word = STR_FIELD_NOT_A_NUMBER_MESSAGE) {
        return QToolTip::isVisible() &&
               QToolTip::text().replace(QLatin1Char('\n'), QLatin1Char(' ')) ==
                   ZResourceManager::GetString(word).arg(QString::fromUtf8(text));
    };
    // Ctrl+A, then the text over what the editor shows.
    const auto typeOver = [&](const QString& text) {
        QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
        scene.sendEvent(editor, &all);
        Type(editor, text);
    };

    editor->setFocus();
    Type(editor, QStringLiteral("-5e3x.7"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("-5e3x.7"));
    Press(editor, Qt::Key_Return);
    EXPECT_TRUE(entered.isEmpty());
    EXPECT_TRUE(refusedWith("-5e3x.7"));
    EXPECT_EQ(editor->toPlainText(), QString());
    EXPECT_TRUE(editor->IsShowingPrompt());

    TestSupport::FixedSystemLocale comma;
    comma.info = TestSupport::EnglishUnitedStatesLocale();
    comma.info.decimalSeparator = QStringLiteral(",");
    comma.info.thousandSeparator = QStringLiteral(".");
    const struct {
        bool decimalComma;
        const char* text;
        bool number;
        double value;
        int word = STR_FIELD_NOT_A_NUMBER_MESSAGE;
    } cases[] = {
        {false, "532.5", true, 532.5}, {false, "-5", true, -5},    {false, "1e3", true, 1000},
        {false, ".5", true, 0.5},      {false, "532,5", false, 0}, {false, "1.6.0", false, 0},
        {false, "1,000.5", false, 0},  {false, "5 3", false, 0},   {true, "532,5", true, 532.5},
        {true, ",5", true, 0.5},       {true, "656.3", false, 0},  {true, "1.000,5", false, 0},
        // A number beyond a double is refused, not taken as the largest one or as zero.
        {false, "1e999", false, 0, STR_FIELD_OUT_OF_RANGE_MESSAGE},
        {false, "1e-999", false, 0, STR_FIELD_OUT_OF_RANGE_MESSAGE},
        {true, "0,01E310", true, 1e308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZLocaleSettings::Instance().SetSystemLocaleProvider(c.decimalComma ? &comma : nullptr);
        ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), c.decimalComma);
        typeOver(QStringLiteral("400"));
        Press(editor, Qt::Key_Return);
        ASSERT_EQ(entered.last(), 400.0);
        const int before = entered.size();
        QToolTip::hideText();
        typeOver(QString::fromUtf8(c.text));
        Press(editor, Qt::Key_Return);
        if (c.number) {
            ASSERT_EQ(entered.size(), before + 1);
            EXPECT_DOUBLE_EQ(entered.last(), c.value);
            continue;
        }
        EXPECT_EQ(entered.size(), before);
        EXPECT_TRUE(refusedWith(c.text, c.word)) << QToolTip::text().toStdString();
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("400"));
        EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("400"));
    }
    ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
}

TEST_F(EntryLine, EachEditorPromptsByItsOwnPageTypeWhateverWasBuiltLast)
{
    const QString wavelength = ZResourceManager::GetString(11138);
    const QString none = ZResourceManager::GetString(11137);
    ASSERT_EQ(wavelength, QStringLiteral("Enter Wavelength"));
    // Both orders: a light editor beside a concentration or time one keeps its own prompt.
    for (const bool lightFirst : {true, false}) {
        std::unique_ptr<SpecIndependentEdit> light;
        std::unique_ptr<SpecIndependentEdit> concentration;
        if (lightFirst) {
            light = std::make_unique<SpecIndependentEdit>(nullptr, 0);
            concentration = std::make_unique<SpecIndependentEdit>(nullptr, 2);
        } else {
            concentration = std::make_unique<SpecIndependentEdit>(nullptr, 3);
            light = std::make_unique<SpecIndependentEdit>(nullptr, 1);
        }
        light->ShowPrompt();
        concentration->ShowPrompt();
        EXPECT_EQ(light->toPlainText(), wavelength) << lightFirst;
        EXPECT_EQ(concentration->toPlainText(), none) << lightFirst;
        EXPECT_EQ(FontSize(light.get()), SpecIndependentEdit::PromptFontSize);
    }
}

TEST_F(EntryLine, TheLineLaysOutLabelEditorUnitAndTheAcceptControl)
{
    SpecCoordinatesToolWavelengthLineRenderer solution(box, 1);
    SpecCoordinatesToolWavelengthLineRenderer light(box, 0);
    SpecCoordinatesToolWavelengthLineRenderer time(box, 3);
    ASSERT_NE(solution.AcceptControl(), nullptr);
    EXPECT_EQ(light.AcceptControl(), nullptr);
    EXPECT_EQ(solution.Editor()->objectName(), QStringLiteral("EditDigits"));
    EXPECT_EQ(solution.UnitLabel()->objectName(), QStringLiteral("MonitorUnits"));
    EXPECT_EQ(solution.UnitLabel()->Text(), ZDatasheetStrings::Instance().UnitName(1288));
    EXPECT_EQ(time.UnitLabel()->Text(), ZDatasheetStrings::Instance().UnitName(256));
    EXPECT_TRUE(solution.IsEditable());
    EXPECT_FALSE(time.IsEditable());
    // Nothing can be accepted while the editor prompts.
    EXPECT_FALSE(solution.IsAcceptPending());
    EXPECT_TRUE(solution.IsActive());
    EXPECT_FALSE(time.IsActive());

    ZTextElement element(box);
    QFont font;
    font.setPixelSize(24);
    const QPointF origin(0, 10);
    EXPECT_EQ(solution.LayoutLine(nullptr, QStringLiteral("λ:"), origin, font), QSizeF(-1, -1));

    const QSizeF prompting = solution.LayoutLine(&element, QStringLiteral("λ:"), origin, font);
    const QRectF label = element.geometry();
    EXPECT_EQ(label.topLeft(), QPointF(2, 11));
    const QRectF editor = solution.Editor()->geometry();
    EXPECT_EQ(editor.left(), label.right() + 1);
    EXPECT_EQ(editor.top(), 11);
    EXPECT_GE(editor.width(), element.TextRect(QStringLiteral("1888.81")).width());
    const QFontMetricsF small(SpecIndependentEdit::FontAtSize(SpecIndependentEdit::PromptFontSize));
    EXPECT_GE(editor.width(),
              small.boundingRect(QRectF(), Qt::AlignCenter, solution.Editor()->PromptText()).width() +
                  4);
    const QRectF unit = solution.UnitLabel()->geometry();
    EXPECT_EQ(unit.left(), editor.right() + 1);
    EXPECT_EQ(prompting, QSizeF(unit.right() + 1, element.rect().height()));

    // A value in the editor: at least as wide as the widest wavelength, and 25 wider while the
    // accept control is pending, which sits 6 before the unit's right edge and 4 above the line,
    // with its clearance beyond.
    solution.Editor()->SetShowingPrompt(false);
    solution.Editor()->setPlainText(QStringLiteral("532.5"));
    const QSizeF plain = solution.LayoutLine(&element, QStringLiteral("λ:"), origin, font);
    EXPECT_EQ(solution.Editor()->geometry().width(),
              element.TextRect(QStringLiteral("1888.81")).width());
    solution.SetAcceptPending(true);
    const QSizeF pending = solution.LayoutLine(&element, QStringLiteral("λ:"), origin, font);
    EXPECT_EQ(pending.width(),
              plain.width() + 25 + SpecCoordinatesToolWavelengthLineRenderer::AcceptClearance);
    const QRectF unitNow = solution.UnitLabel()->geometry();
    EXPECT_EQ(solution.AcceptControl()->geometry(),
              QRectF(unitNow.right() - 6, origin.y() - 4, 32, 32));
}

// A value typed in a type larger than the box's own (the entry's type is set apart from the
// box's, which the snapshot's layout and another machine's fonts change): the field grows to
// the value's line, the box's line with it, and the value stands whole in the middle of the
// field.
TEST_F(EntryLine, TheValueStandsWholeInTheMiddleOfItsField)
{
    SpecCoordinatesToolWavelengthLineRenderer line(box, 0);
    SpecIndependentEdit* editor = line.Editor();
    ZTextElement element(box);
    const QPointF origin(0, 10);
    for (const int labelPixels : {12, 24, 40}) {
        SCOPED_TRACE(labelPixels);
        QFont font;
        font.setPixelSize(labelPixels);
        editor->ShowPrompt();
        editor->SetShowingPrompt(true);
        const QSizeF prompting = line.LayoutLine(&element, QStringLiteral("λ:"), origin, font);
        EXPECT_GE(prompting.height(), element.rect().height());
        editor->ClearForEntry();
        editor->SetShowingPrompt(false);
        editor->setPlainText(QStringLiteral("656.3"));
        const QSizeF typed = line.LayoutLine(&element, QStringLiteral("λ:"), origin, font);
        // The tool writes the value again once the line is laid out (a new reading, a step).
        editor->setPlainText(QStringLiteral("656.4"));
        const QRectF field = editor->geometry();
        EXPECT_GE(field.height(), QFontMetricsF(editor->font()).height() - 0.5);
        EXPECT_GE(typed.height(), field.height());

        // The value's ink, painted as the editor paints itself: inside the field's frame, and
        // as far from its top as from its bottom, to a couple of pixels.
        QImage image(field.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        editor->paint(&painter, nullptr, nullptr);
        painter.end();
        int top = image.height();
        int bottom = -1;
        for (int row = 1; row < image.height() - 1; ++row)
            for (int column = 2; column < image.width() - 2; ++column)
                if (qGray(image.pixel(column, row)) < 128) {
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
        ASSERT_GE(bottom, top) << "no value painted";
        EXPECT_GE(top, 2);
        EXPECT_LE(bottom, image.height() - 3);
        const QFontMetricsF metrics(editor->font());
        // The digits' ink spans the ascent above the baseline less the font's own room above
        // them: its middle lies at most that room's half from the field's middle.
        const double room = metrics.ascent() - metrics.capHeight() + metrics.descent();
        EXPECT_NEAR((top + bottom) / 2.0, image.height() / 2.0, room / 2.0 + 2.0);
    }
}

TEST_F(EntryLine, EscapeEnterAndFocusLossMoveBetweenPromptEntryAndValue)
{
    SpecCoordinatesToolWavelengthLineRenderer line(box, 0);
    SpecIndependentEdit* editor = line.Editor();
    QList<double> entered;
    int cancelled = 0;
    QObject::connect(&line, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingFinished,
                     [&](double value) { entered << value; });
    QObject::connect(&line, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingCanceled,
                     [&] { ++cancelled; });
    EXPECT_EQ(editor->toPlainText(), editor->PromptText());

    // Focus clears the prompt for entry; losing it on an empty entry brings the prompt back.
    editor->setFocus();
    EXPECT_EQ(editor->toPlainText(), QString());
    EXPECT_EQ(FontSize(editor), SpecIndependentEdit::EntryFontSize);
    editor->clearFocus();
    EXPECT_EQ(editor->toPlainText(), editor->PromptText());
    EXPECT_EQ(FontSize(editor), SpecIndependentEdit::PromptFontSize);
    EXPECT_TRUE(entered.isEmpty());

    // Before anything was accepted Escape empties the entry, even after typing; Enter on an
    // empty entry only clears it.
    editor->setFocus();
    Type(editor, QStringLiteral("53"));
    Press(editor, Qt::Key_Escape);
    EXPECT_EQ(editor->toPlainText(), QString());
    Press(editor, Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText(), QString());
    EXPECT_TRUE(entered.isEmpty());
    EXPECT_EQ(cancelled, 0);

    // Enter with typed text accepts it.
    Type(editor, QStringLiteral("532.5"));
    Press(editor, Qt::Key_Enter);
    ASSERT_EQ(entered, QList<double>{532.5});
    EXPECT_FALSE(editor->IsShowingPrompt());
    EXPECT_EQ(line.LastAcceptedText(), QStringLiteral("532.5"));

    // Afterwards Escape and an emptied entry go back to the accepted text.
    Type(editor, QStringLiteral("9"));
    Press(editor, Qt::Key_Escape);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("532.5"));
    EXPECT_EQ(cancelled, 1);
    editor->setPlainText(QString());
    editor->clearFocus();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("532.5"));
    EXPECT_EQ(cancelled, 2);

    // Losing the focus after typing accepts what was typed.
    editor->setFocus();
    editor->setPlainText(QString());
    Type(editor, QStringLiteral("610"));
    editor->clearFocus();
    EXPECT_EQ(entered, (QList<double>{532.5, 610.0}));
    EXPECT_EQ(line.LastAcceptedText(), QStringLiteral("610"));
}

// The tool on the "Analyze Solution" page with the entry line in its box.
class SolutionTool : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        area = MakeSpectrumArea(&layerer, QSizeF(800.0, 500.0), 399.0, 410.0, 0.0, 10.0);
        renderer = ShowRun(area.get(), intensityRuns[0], 10);
        ASSERT_NE(renderer, nullptr);
        auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
        ASSERT_NE(bundle, nullptr);
        bundle->inputDataSets[1] = intensityRuns[0];
    }

    ZGraphVisualLayerer layerer;
    std::unique_ptr<SpectrometerPlotArea> area;
    SpectrometerTwoDimensionDataRender* renderer = nullptr;
};

TEST_F(SolutionTool, TheAcceptControlOffersAWavelengthOtherThanTheRunsAndPublishesIt)
{
    controller.wavelengths[1] = 404.0;
    SpecCoordinatesTool tool(area->GetDataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(1);
    SpecCoordinatesToolWavelengthLineRenderer* line = tool.LineRenderer();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(tool.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 404.0, false,
                                 QString()));
    // On the run's own wavelength there is nothing to accept.
    tool.SlotRightArrowPressed();
    tool.SlotLeftArrowPressed();
    EXPECT_FALSE(line->IsAcceptPending());
    EXPECT_FALSE(line->AcceptControl()->isVisible());

    // A typed wavelength moves the tool and offers the accept control.
    SpecIndependentEdit* editor = line->Editor();
    editor->setFocus();
    editor->setPlainText(QString());
    for (const QChar c : QStringLiteral("406")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        scene.sendEvent(editor, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    scene.sendEvent(editor, &enter);
    EXPECT_EQ(tool.PointIndex(), 6);
    EXPECT_EQ(tool.SavedIndependentText(), QStringLiteral("406"));
    EXPECT_TRUE(line->IsAcceptPending());
    ZVisualControlElement* accept = line->AcceptControl();
    EXPECT_TRUE(accept->isVisible());

    // Clicking it publishes the typed text for the spectrum and takes the control away.
    QStringList published;
    QObject::connect(&tool, &SpecCoordinatesTool::SignalWavelengthChanged,
                     [&](const QString& text, SpectrometerTwoDimensionDataRender* on) {
                         published << text;
                         EXPECT_EQ(on, renderer);
                     });
    const QPointF centre = accept->rect().center();
    TestSupport::SendSceneMouse(scene, accept, QEvent::GraphicsSceneMousePress, centre,
                                Qt::LeftButton, Qt::LeftButton);
    TestSupport::SendSceneMouse(scene, accept, QEvent::GraphicsSceneMouseRelease, centre,
                                Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(published, QStringList{QStringLiteral("406")});
    EXPECT_FALSE(line->IsAcceptPending());
    EXPECT_FALSE(accept->isVisible());
}

TEST_F(SolutionTool, AFreeToolStaysOnTheGraphWhenTheTypedNumberIsTooLargeForADouble)
{
    SpecCoordinatesTool tool(area->GetDataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(0);
    SpecIndependentEdit* editor = tool.LineRenderer()->Editor();
    editor->setPlainText(QStringLiteral("405"));
    emit editor->EnterPressed();
    EXPECT_DOUBLE_EQ(tool.Point().x(), 405.0);
    editor->setPlainText(QString(400, QLatin1Char('9')));
    emit editor->EnterPressed();
    EXPECT_DOUBLE_EQ(tool.Point().x(), 405.0);
    EXPECT_TRUE(std::isfinite(tool.Annotation()->GetBoxCenterInUnits().x()));
}

// A document whose read-out was saved beside numbers the run no longer holds at its point (saved
// while a calibration moved the run's wavelengths): reopened, the box reads the run's point it
// sits on, as the box of a value typed now does, not numbers no file of the run has.
TEST_F(SolutionTool, AReopenedReadOutShowsThePointOfTheRunItSitsOn)
{
    const struct {
        const char* name;
        const char* typed;
        bool stepped;
    } cases[] = {
        {"typed within the run", "405", false},
        {"typed before its first point", "398.5", false},
        {"typed beyond its last point", "412", false},
        {"stepped to with the arrows", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpecCoordinatesTool tool(area->GetDataArea(), area.get(), &layerer, 0);
        tool.SetUpForPageType(1);
        ASSERT_TRUE(tool.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 402.0, false,
                                     QString()));
        if (c.typed) {
            tool.LineRenderer()->Editor()->setPlainText(QString::fromLatin1(c.typed));
            emit tool.LineRenderer()->Editor()->EnterPressed();
        } else {
            tool.SlotRightArrowPressed();
        }
        QDomDocument document;
        QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
        tool.Save(parent);
        QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
        ASSERT_FALSE(saved.isNull());
        // What the box showed then, and where.
        saved.setAttribute(QStringLiteral("TargetYValue"), QStringLiteral("-1.2724268177190852"));
        if (c.stepped)
            saved.setAttribute(QStringLiteral("TargetXValue"), QStringLiteral("401.9"));

        SpecCoordinatesTool reopened(area->GetDataArea(), area.get(), &layerer, 1);
        reopened.Restore(saved);
        EXPECT_EQ(reopened.PointIndex(), tool.PointIndex());
        EXPECT_EQ(reopened.Point(), tool.Point());
        EXPECT_EQ(reopened.Annotation()->GetBoxCenterInUnits(), tool.Point());
        // The wavelength as the live box's entry line shows it, and the value there.
        const auto after = [](const QString& line) {
            return line.mid(line.indexOf(QStringLiteral(": ")));
        };
        ASSERT_EQ(reopened.ReadOutLines().size(), 2);
        EXPECT_EQ(after(reopened.ReadOutLines().at(0)),
                  QStringLiteral(": %1 ").arg(tool.LineRenderer()->Editor()->toPlainText()));
        EXPECT_EQ(after(reopened.ReadOutLines().at(1)), after(tool.ReadOutLines().value(1)));
    }
}

TEST_F(SolutionTool, AReopenedToolShowsItsTypedTextAndAnUnplacedOneItsPrompt)
{
    SpecCoordinatesTool tool(area->GetDataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(1);
    ASSERT_TRUE(tool.AttachToRun(QUuid(), intensityRuns[0]->token.DataSetID(), 402.0, false,
                                 QString()));
    tool.LineRenderer()->Editor()->setPlainText(QStringLiteral("405"));
    emit tool.LineRenderer()->Editor()->EnterPressed();
    EXPECT_EQ(tool.PointIndex(), 5);
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("PlotArea"));
    tool.Save(parent);
    const QDomElement saved = parent.firstChildElement(QStringLiteral("CoordinatesTool"));
    EXPECT_EQ(saved.attribute(QStringLiteral("SavedIndependentText")), QStringLiteral("405"));

    SpecCoordinatesTool reopened(area->GetDataArea(), area.get(), &layerer, 1);
    reopened.Restore(saved);
    ASSERT_NE(reopened.LineRenderer(), nullptr);
    EXPECT_EQ(reopened.LineRenderer()->Editor()->toPlainText(), QStringLiteral("405"));
    EXPECT_DOUBLE_EQ(reopened.Point().x(), 405.0);

    SpecCoordinatesTool unplaced(area->GetDataArea(), area.get(), &layerer, 2);
    unplaced.SetUpForPageType(1);
    QDomElement empty = document.createElement(QStringLiteral("PlotArea"));
    unplaced.Save(empty);
    SpecCoordinatesTool again(area->GetDataArea(), area.get(), &layerer, 3);
    again.Restore(empty.firstChildElement(QStringLiteral("CoordinatesTool")));
    EXPECT_TRUE(again.LineRenderer()->Editor()->IsShowingPrompt());
    EXPECT_EQ(again.LineRenderer()->Editor()->toPlainText(),
              again.LineRenderer()->Editor()->PromptText());
}

// A free tool's field shows the marker's wavelength to a tenth; left without a change (as when a
// document opens and the field loses the focus), it leaves the marker at the wavelength it
// stands at. A number typed moves it there.
TEST_F(SolutionTool, AFreeToolsFieldLeftUnchangedKeepsTheMarkersWavelength)
{
    SpecCoordinatesTool tool(area->GetDataArea(), area.get(), &layerer, 0);
    tool.SetUpForPageType(0);
    SpecIndependentEdit* editor = tool.LineRenderer()->Editor();
    editor->setPlainText(QStringLiteral("405"));
    emit editor->EnterPressed();
    ASSERT_DOUBLE_EQ(tool.Point().x(), 405.0);
    ZAttachableAnnotation* annotation = tool.Annotation();
    annotation->SetBoxCenterInUnits(QPointF(406.437, annotation->GetBoxCenterInUnits().y()));
    tool.UpdateReadOut();
    ASSERT_EQ(editor->toPlainText(), QStringLiteral("406.4"));

    for (const bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter" : "focus lost");
        if (enter)
            emit editor->EnterPressed();
        else
            emit editor->EditingFinished();
        EXPECT_DOUBLE_EQ(annotation->GetBoxCenterInUnits().x(), 406.437);
    }

    // Saved and opened again, it stands where it stood, and saves the same again.
    QDomDocument first;
    QDomElement firstTools = first.createElement(QStringLiteral("Tools"));
    first.appendChild(firstTools);
    tool.Save(firstTools);
    SpecCoordinatesTool opened(area->GetDataArea(), area.get(), &layerer, 1);
    opened.Restore(first.documentElement().firstChildElement(QStringLiteral("CoordinatesTool")));
    EXPECT_DOUBLE_EQ(opened.Annotation()->GetBoxCenterInUnits().x(), 406.437);
    EXPECT_EQ(opened.LineRenderer()->Editor()->toPlainText(), QStringLiteral("406.4"));
    QDomDocument second;
    QDomElement secondTools = second.createElement(QStringLiteral("Tools"));
    second.appendChild(secondTools);
    opened.Save(secondTools);
    const QDomElement saved =
        first.documentElement().firstChildElement(QStringLiteral("CoordinatesTool"));
    const QDomElement savedAgain =
        second.documentElement().firstChildElement(QStringLiteral("CoordinatesTool"));
    EXPECT_EQ(savedAgain.attribute(QStringLiteral("TargetXValue")),
              saved.attribute(QStringLiteral("TargetXValue")));

    editor->setPlainText(QStringLiteral("407.2"));
    emit editor->EnterPressed();
    EXPECT_DOUBLE_EQ(annotation->GetBoxCenterInUnits().x(), 407.2);
    EXPECT_DOUBLE_EQ(tool.Point().x(), 407.2);
}

} // namespace
} // namespace GraphTest
