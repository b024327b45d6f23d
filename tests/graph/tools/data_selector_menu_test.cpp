// The data selector under the mouse: which part the pointer names, the menus a click on each
// part opens (recorded by the view, never run) and what their choices request, where the menu
// opens on screen, and drops of data tokens.
#include "tests/graph/tools/selector_fixture.h"
#include "tests/support/log_capture.h"

#include <QAction>
#include <QGraphicsSceneDragDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QWidgetAction>

namespace SelectorTest {
namespace {

using Selector = ZDataSelectorGraphicsItem;

// Triggers the recorded menu's action with that text.
void Choose(const TestSupport::RecordedMenu& menu, const QString& text)
{
    for (QAction* action : menu.menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no action " << text.toStdString();
}

TEST_F(SelectorFixture, ThePointerNamesTheCaptionPartUnderIt)
{
    struct Case {
        const char* what;
        bool withSource;
        bool unitPart;
        bool dataSetMode;
        bool editPrompt;
        bool passive;
        const char* before; // the caption up to the point
        int part;
    };
    const Case cases[] = {
        {"no source: anywhere is the name", false, true, false, true, false, "!Ch", 2},
        {"on the unit", true, true, false, true, false, "Force (N", 1},
        {"on the name", true, true, false, true, false, "Fo", 2},
        {"on the unit of a fixed unit", true, false, false, true, false, "Force (N", 0},
        {"data-set name", true, true, true, true, false, "Ru", 4},
        {"no edit prompt: no regions", true, true, false, false, false, "Fo", 0},
        {"passive", true, true, false, true, true, "Fo", 0},
    };
    TestSupport::FakeDataInfo* run = force.AddDataSet(QStringLiteral("Run 1"));
    for (const Case& c : cases) {
        ZDataSelectorGraphicsItem::EditPromptText = c.editPrompt ? "!Choose!" : "";
        MakeSelector();
        selector->SetUnitEditable(c.unitPart);
        if (c.dataSetMode)
            selector->SetDataSetNameEditable(true);
        selector->SetDisplayOption(c.passive);
        BindInput(c.withSource ? &force : nullptr);
        if (c.dataSetMode)
            bundle.inputs[1].token = run->token;
        selector->SetDataBundle(1, &bundle);
        Hover(AtCaption(CaptionAdvance(QString::fromUtf8(c.before))));
        EXPECT_EQ(selector->HoveredPart(), c.part) << c.what;
        EXPECT_EQ(selector->cursor().shape(), c.part ? Qt::PointingHandCursor : Qt::ArrowCursor)
            << c.what;
        // Beyond the caption nothing is named (unless the whole caption is the name).
        if (c.withSource && !c.dataSetMode && c.editPrompt && !c.passive) {
            Hover(AtCaption(190));
            EXPECT_EQ(selector->HoveredPart(), 0) << c.what;
        }
    }
}

TEST_F(SelectorFixture, TheUnitMenuChecksTheCurrentUnitAndAUnitlessInputOpensNone)
{
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    RecordRequests();
    Click(AtCaption(CaptionAdvance("Force (N")));
    ASSERT_EQ(view.menus.size(), 1);
    const TestSupport::RecordedMenu& menu = view.menus.first();
    EXPECT_EQ(menu.Texts(), QStringList({"N", "kN"}));
    EXPECT_TRUE(menu.actions[0].checked);
    EXPECT_FALSE(menu.actions[1].checked);
    // The menu opens at the unit's lower left corner.
    EXPECT_EQ(menu.item, selector.get());
    EXPECT_EQ(menu.position, selector->UnitRect().bottomLeft());
    EXPECT_EQ(selector->HoveredPart(), 0);
    EXPECT_FALSE(selector->IsMenuOpen());
    Choose(menu, "kN");
    EXPECT_EQ(requests, QStringList({"unit 1025"}));

    // The override's choices stand in for the source's.
    selector->SetUnitChoicesOverride({{7, QStringLiteral("lb&s")}});
    Click(AtCaption(CaptionAdvance("Force (N")));
    ASSERT_EQ(view.menus.size(), 2);
    EXPECT_EQ(view.menus[1].Texts(), QStringList({"lb&&s"}));

    // An input without unit opens no menu.
    bundle.inputs[1].unit = 0;
    Click(AtCaption(CaptionAdvance("Force (N")));
    EXPECT_EQ(view.menus.size(), 2);
}

TEST_F(SelectorFixture, TheDataSetMenuLeavesOutHiddenSetsAndDoublesAmpersands)
{
    TestSupport::FakeDataInfo* run = force.AddDataSet(QStringLiteral("Run 1"));
    force.AddDataSet(QStringLiteral("A&B"));
    force.AddDataSet(QStringLiteral("Hidden"), 1536);
    force.listsNullEntry = true;
    TestSupport::LogCapture log;
    MakeSelector();
    selector->SetDataSetNameEditable(true);
    BindInput(&force);
    bundle.inputs[1].token = run->token;
    selector->SetDataBundle(1, &bundle);
    EXPECT_EQ(selector->Text(), QStringLiteral("Run 1"));
    RecordRequests();
    Click(AtCaption(CaptionAdvance("Ru")));
    ASSERT_EQ(view.menus.size(), 1);
    const TestSupport::RecordedMenu& menu = view.menus.first();
    EXPECT_EQ(menu.Texts(), QStringList({"Run 1", "A&&B"}));
    EXPECT_TRUE(menu.actions[0].checkable && menu.actions[0].checked);
    EXPECT_FALSE(menu.actions[1].checkable);
    EXPECT_EQ(log.Texts(QtWarningMsg).size(), 1);
    EXPECT_TRUE(log.HasFragment(" - Null found in data set list while building menu."));
    Choose(menu, "A&&B");
    EXPECT_EQ(requests, QStringList({"run A&B"}));
}

TEST_F(SelectorFixture, TheMeasurementMenuListsTheQueryAnswerAndRequestsTheChoice)
{
    NamedMeasurement pull(QStringLiteral("Pull & Push"));
    services.AddMeasurement(&pull);
    services.summaryGroups = {{&force}, {&pull}};
    MakeSelector();
    selector->SetRequiredUnit(0x0400);
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    RecordRequests();
    int connectedAsked = 0;
    QObject::connect(selector.get(), &Selector::RequestConnectedDataSources, selector.get(),
                     [&connectedAsked] { ++connectedAsked; });
    QStringList shown;
    QObject::connect(selector.get(), &Selector::AboutToShowMenu, selector.get(),
                     [&shown](Selector*, QMenu* menu) { shown << menu->objectName(); });

    Click(AtCaption(CaptionAdvance("Fo")));
    ASSERT_EQ(view.menus.size(), 1);
    const TestSupport::RecordedMenu& menu = view.menus.first();
    EXPECT_EQ(menu.Texts(), QStringList({"Force (N)", "Pull && Push (N)"}));
    EXPECT_TRUE(menu.actions[0].checked);
    EXPECT_FALSE(menu.actions[1].checked);
    EXPECT_EQ(menu.position, selector->TextLineRect().bottomLeft());
    EXPECT_EQ(connectedAsked, 1);
    EXPECT_EQ(shown, QStringList({"ZDataSelectorMenu"}));
    EXPECT_EQ(services.lastQuery.visibility, 0);
    EXPECT_EQ(services.lastQuery.dataSetFilter, 1);
    EXPECT_EQ(services.lastQuery.genericType, -1);
    EXPECT_EQ(services.lastQuery.unit, 0x0400);
    Choose(menu, "Pull && Push (N)");
    EXPECT_EQ(requests, QStringList({"change Pull & Push"}));

    // Without a query the menu stays empty and nothing opens.
    selector->SetUseOwnQuery(false);
    Click(AtCaption(CaptionAdvance("Fo")));
    EXPECT_EQ(view.menus.size(), 1);
}

TEST_F(SelectorFixture, AnItemAskedToOfferPutsTheAddMeasurementSubmenuAtTheTopOfTheNameMenu)
{
    NamedMeasurement pull(QStringLiteral("Pull"));
    NamedMeasurement other(QStringLiteral("Other kind"));
    other.genericType = 8;
    services.AddMeasurement(&pull);
    services.AddMeasurement(&other);
    services.summaryGroups = {{&force, &pull, &other}};
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    RecordRequests();

    // Not asked: the name menu lists the measurements alone.
    Click(AtCaption(CaptionAdvance("Fo")));
    ASSERT_EQ(view.menus.size(), 1);
    EXPECT_EQ(view.menus.first().Texts(),
              QStringList({"Force (N)", "Pull (N)", "Other kind (N)"}));

    selector->SetOfferAddMeasurementMenu(true);
    Click(AtCaption(CaptionAdvance("Fo")));
    ASSERT_EQ(view.menus.size(), 2);
    QMenu* menu = view.menus.last().menu;
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    QMenu* holder = actions.first()->menu();
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(actions.first()->isEnabled());
    ASSERT_EQ(holder->actions().size(), 1);
    auto* shown = qobject_cast<QWidgetAction*>(holder->actions().first());
    ASSERT_NE(shown, nullptr);
    auto* submenu = qobject_cast<QMenu*>(shown->defaultWidget());
    ASSERT_NE(submenu, nullptr);
    // Measurements of the input's kind with convertible units, the input's own checked.
    QStringList offered;
    for (QAction* action : submenu->actions())
        offered << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
    EXPECT_EQ(offered, QStringList({"Force (N) *", "Pull (N)"}));

    submenu->actions().at(1)->trigger();
    EXPECT_EQ(requests, QStringList({"add Pull"}));

    // The unit part gets no submenu.
    Click(AtCaption(CaptionAdvance("Force (")));
    ASSERT_EQ(view.menus.size(), 3);
    for (QAction* action : view.menus.last().menu->actions())
        EXPECT_EQ(action->menu(), nullptr) << action->text().toStdString();
}

TEST_F(SelectorFixture, TheMenuOpensAboveWhenTheScreensHeightIsShort)
{
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    Click(AtCaption(CaptionAdvance("Force (N")));
    ASSERT_EQ(view.menus.size(), 1);
    const int menuHeight = selector->MainMenu()->sizeHint().height();
    ASSERT_GT(menuHeight, 0);
    const int available = QGuiApplication::primaryScreen()->availableGeometry().height();

    view.move(0, 0);
    QRectF onScreen = view.MapRectToScreen(selector.get(), selector->TextLineRect(), true);
    EXPECT_EQ(selector->MenuPosition(), QPoint(qRound(onScreen.left()), qRound(onScreen.bottom())));

    // The caption sits 10 pixels above the screen's bottom edge.
    view.move(0, available - 50);
    onScreen = view.MapRectToScreen(selector.get(), selector->TextLineRect(), true);
    ASSERT_GT(onScreen.bottom() + menuHeight, available);
    EXPECT_EQ(selector->MenuPosition(),
              QPoint(qRound(onScreen.left()), qRound(onScreen.top()) - menuHeight));
}

// Drag data carrying a token.
std::unique_ptr<QMimeData> TokenData(const ZDataToken& token)
{
    auto mime = std::make_unique<QMimeData>();
    token.ToMimeData(mime.get());
    return mime;
}

TEST_F(SelectorFixture, MediaTokensAreRefusedAndAnAcceptableDropRequestsOnce)
{
    MakeSelector();
    BindInput(nullptr);
    selector->SetDataBundle(1, &bundle);
    RecordRequests();
    auto drag = [this](QEvent::Type type, const QMimeData* mime) {
        QGraphicsSceneDragDropEvent event(type);
        event.setMimeData(mime);
        event.setPos(AtCaption(20));
        event.setAccepted(false);
        scene.sendEvent(selector.get(), &event);
        return event.isAccepted();
    };

    const auto video = TokenData(ZDataToken(QUuid::createUuid(), QUuid(), 200, -1));
    EXPECT_FALSE(drag(QEvent::GraphicsSceneDragEnter, video.get()));
    EXPECT_FALSE(drag(QEvent::GraphicsSceneDrop, video.get()));
    QMimeData text;
    text.setText(QStringLiteral("Force"));
    EXPECT_FALSE(drag(QEvent::GraphicsSceneDragEnter, &text));

    const auto measurement = TokenData(force.GetDataToken());
    selector->SetRequiredGenericType(99);
    EXPECT_FALSE(drag(QEvent::GraphicsSceneDragEnter, measurement.get()));
    selector->SetRequiredGenericType(7);
    EXPECT_TRUE(drag(QEvent::GraphicsSceneDragEnter, measurement.get()));
    EXPECT_TRUE(drag(QEvent::GraphicsSceneDragMove, measurement.get()));
    EXPECT_EQ(selector->HoveredPart(), 2);
    drag(QEvent::GraphicsSceneDragLeave, measurement.get());
    EXPECT_EQ(selector->HoveredPart(), 0);
    EXPECT_TRUE(drag(QEvent::GraphicsSceneDrop, measurement.get()));
    EXPECT_EQ(requests, QStringList({"change Force"}));
}

TEST_F(SelectorFixture, APassiveItemIgnoresHoverAndPress)
{
    MakeSelector();
    BindInput(&force);
    selector->SetDataBundle(1, &bundle);
    selector->SetDisplayOption(true);
    EXPECT_TRUE(selector->IsPassive());
    Click(AtCaption(CaptionAdvance("Force (N")));
    EXPECT_EQ(selector->HoveredPart(), 0);
    EXPECT_TRUE(view.menus.isEmpty());
    selector->SetDisplayOption(false);
    Click(AtCaption(CaptionAdvance("Force (N")));
    EXPECT_EQ(view.menus.size(), 1);
}

} // namespace
} // namespace SelectorTest
