// The QML dialog host: its result through the panel's close button, Escape and ForceClose, the
// failures of exec, following the covered window, font scaling, and the component library.
#include "resources/resources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/fake_appearance.h"
#include "widgets/app_dialog.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestSupport::LogCapture;
using TestSupport::WaitUntil;

// A dialog as the application writes one: the overlay as root, the panel inside, sizes set
// when it becomes visible; two nested objects of one name carry a font size to scale.
const char* const kDialogScene = R"(
import QtQuick 2.4
import "qrc:/Resources/QML"
ZAppOverLay {
    ZAppDialog {
        title: "Journal"
        onVisibleChanged: {
            if (visible) {
                desiredWidth = 300
                desiredHeight = 200
                startOpenAnimation()
            }
        }
        Rectangle {
            objectName: "pushButtonStyle"
            property int fontSize: 10
            Item {
                objectName: "pushButtonStyle"
                property int fontSize: 20
            }
        }
        Item {
            objectName: "otherStyle"
            property int fontSize: 10
        }
    }
}
)";

const char* const kSceneWithoutPanel = R"(
import QtQuick 2.4
Rectangle { color: "red" }
)";

class AppDialogTest : public ::testing::Test {
protected:
    AppDialogTest()
    {
        InitLumetraResources();
        window.setGeometry(100, 80, 640, 480);
        window.show();
        folder.Write(QStringLiteral("dialog.qml"), kDialogScene);
        folder.Write(QStringLiteral("bare.qml"), kSceneWithoutPanel);
    }

    QString Source(const QString& name) const
    {
        return QUrl::fromLocalFile(folder.FilePath(name)).toString();
    }

    std::unique_ptr<ZAppDialog> MakeDialog(const QString& name = QStringLiteral("dialog.qml"))
    {
        return std::make_unique<ZAppDialog>(Source(name), &engine, &window);
    }

    static QQuickItem* Find(ZAppDialog& dialog, const char* name)
    {
        return dialog.rootObject() ? dialog.rootObject()->findChild<QQuickItem*>(name) : nullptr;
    }

    // Runs `action` from inside exec once the panel has reached its opened size.
    static void WhenOpened(ZAppDialog& dialog, std::function<void()> action)
    {
        QQuickItem* panel = Find(dialog, "zAppDialog");
        auto* timer = new QTimer(&dialog);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [panel, timer, action] {
            if (panel->width() != panel->property("desiredWidth").toReal() ||
                panel->height() != panel->property("desiredHeight").toReal())
                return;
            timer->stop();
            action();
        });
        timer->start();
    }

    static void Click(ZAppDialog& dialog, QQuickItem* item)
    {
        const QPointF local = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QPointF global = dialog.mapToGlobal(local.toPoint());
        QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &release);
    }

    static void PressEscape(ZAppDialog& dialog)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &release);
    }

    TestSupport::TempFolder folder;
    QMainWindow window;
    QQmlEngine engine;
};

TEST_F(AppDialogTest, AClickOnTheCloseButtonRunsTheCloseAnimationAndEndsExecWithMinusOne)
{
    auto dialog = MakeDialog();
    ASSERT_TRUE(dialog->IsInitialized());
    EXPECT_EQ(dialog->geometry(), window.geometry());
    EXPECT_EQ(dialog->flags(), Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(dialog->modality(), Qt::ApplicationModal);

    QQuickItem* panel = Find(*dialog, "zAppDialog");
    QQuickItem* overlay = dialog->rootObject();
    QQuickItem* button = Find(*dialog, "closeButton");
    ASSERT_NE(button, nullptr);
    QRectF openedPanel;
    QSizeF overlaySize;
    WhenOpened(*dialog, [&] {
        openedPanel = QRectF(panel->x(), panel->y(), panel->width(), panel->height());
        overlaySize = overlay->size();
        Click(*dialog, button);
    });
    EXPECT_EQ(dialog->exec(), -1);
    EXPECT_EQ(overlaySize, QSizeF(640, 480));
    EXPECT_EQ(openedPanel, QRectF(170, 140, 300, 200));
    EXPECT_EQ(panel->property("finalResult").toInt(), -1);
    // The close animation has run before the result arrived.
    EXPECT_EQ(panel->width(), 1);
    EXPECT_EQ(panel->height(), 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AppDialogTest, EscapeEndsTheDialogUnlessThePanelIgnoresIt)
{
    struct Case {
        bool ignoring;
        int expected;
    };
    for (const Case& c : {Case{false, -1}, Case{true, 7}}) {
        SCOPED_TRACE(c.ignoring);
        auto dialog = MakeDialog();
        QQuickItem* panel = Find(*dialog, "zAppDialog");
        panel->setProperty("isIgnoringEscapeKey", c.ignoring);
        WhenOpened(*dialog, [&] {
            panel->forceActiveFocus();
            // A close request would overwrite it.
            panel->setProperty("finalResult", 9);
            PressEscape(*dialog);
            if (c.ignoring) {
                EXPECT_EQ(panel->property("finalResult").toInt(), 9);
                emit dialog->ForceClose(7);
            }
        });
        EXPECT_EQ(dialog->exec(), c.expected);
    }
}

TEST_F(AppDialogTest, ForceCloseEndsExecAtOnceWithItsResult)
{
    struct Case {
        bool withResult;
        int expected;
    };
    for (const Case& c : {Case{false, -1}, Case{true, 5}}) {
        SCOPED_TRACE(c.expected);
        auto dialog = MakeDialog();
        QQuickItem* panel = Find(*dialog, "zAppDialog");
        QTimer::singleShot(0, dialog.get(), [&] {
            if (c.withResult)
                emit dialog->ForceClose(5);
            else
                emit dialog->ForceClose();
        });
        EXPECT_EQ(dialog->exec(), c.expected);
        // Straight to done, past the panel's close request and its animation.
        EXPECT_EQ(panel->property("finalResult").toInt(), -1);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(AppDialogTest, ExecOfASceneWithoutPanelOrOfAMissingFileFailsWithoutShowing)
{
    for (const QString& name : {QStringLiteral("bare.qml"), QStringLiteral("missing.qml")}) {
        SCOPED_TRACE(name.toStdString());
        LogCapture log;
        auto dialog = MakeDialog(name);
        EXPECT_FALSE(dialog->IsInitialized());
        EXPECT_EQ(dialog->exec(), -1);
        EXPECT_TRUE(log.Has(QStringLiteral("ZAppDialog failed to initialize")));
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(AppDialogTest, ARecursiveExecFailsAndLeavesTheRunningOneAlone)
{
    LogCapture log;
    auto dialog = MakeDialog();
    int inner = 0;
    QTimer::singleShot(0, dialog.get(), [&] {
        inner = dialog->exec();
        EXPECT_TRUE(dialog->isVisible());
        emit dialog->ForceClose(3);
    });
    EXPECT_EQ(dialog->exec(), 3);
    EXPECT_EQ(inner, -1);
    EXPECT_TRUE(log.Has(QStringLiteral("ZAppDialog::exec: Recursive call detected")));
    // The host would run again; only the QML panel keeps its state.
    QTimer::singleShot(0, dialog.get(), [&] { emit dialog->ForceClose(4); });
    EXPECT_EQ(dialog->exec(), 4);
}

TEST_F(AppDialogTest, TheWindowFollowsTheCoveredWidgetAndThePanelStaysCentred)
{
    auto dialog = MakeDialog();
    QQuickItem* panel = Find(*dialog, "zAppDialog");
    panel->setSize(QSizeF(300, 200));
    dialog->show();

    window.move(150, 120);
    EXPECT_TRUE(WaitUntil([&] { return dialog->position() == window.pos(); }));
    window.resize(800, 600);
    EXPECT_TRUE(WaitUntil([&] { return dialog->size() == QSize(800, 600); }));
    EXPECT_TRUE(WaitUntil([&] { return dialog->rootObject()->width() == 800; }));
    EXPECT_EQ(QPointF(panel->x(), panel->y()), QPointF(250, 200));
    dialog->close();
}

// OpenGL that the processor draws is passed over for Qt Quick's own software renderer; a
// graphics card's driver is used, also one that names its LLVM shader compiler.
TEST(AppDialogRendererTest, OnlyOpenGlDrawnByTheProcessorIsPassedOver)
{
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Mesa Intel(R) UHD Graphics 620)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZAppDialog::IsSoftwareOpenGl(QString::fromLatin1(c.renderer)), c.software)
            << c.renderer;
}

TEST_F(AppDialogTest, FontSizesGrowByTheLanguagesFontScale)
{
    struct Case {
        bool appearance;
        double scale;
        int title;
        int pushButton;
        int nestedPushButton;
    };
    for (const Case& c :
         {Case{false, 0, 12, 10, 20}, Case{true, 1.0, 12, 10, 20}, Case{true, 1.2, 14, 12, 24}}) {
        SCOPED_TRACE(c.scale);
        std::unique_ptr<TestSupport::FakeAppearance> appearance;
        if (c.appearance) {
            appearance = std::make_unique<TestSupport::FakeAppearance>();
            appearance->languageFontScale = c.scale;
        }
        auto dialog = MakeDialog();
        dialog->ScaleChildrenProperty("pushButtonStyle", "fontSize");
        QQuickItem* panel = Find(*dialog, "zAppDialog");
        EXPECT_EQ(panel->property("titleFontSize").toInt(), c.title);
        EXPECT_EQ(panel->property("bodyFontSize").toInt(), c.title);
        const QList<QObject*> styles =
            dialog->rootObject()->findChildren<QObject*>(QStringLiteral("pushButtonStyle"));
        ASSERT_EQ(styles.size(), 2);
        EXPECT_EQ(styles[0]->property("fontSize").toInt(), c.pushButton);
        EXPECT_EQ(styles[1]->property("fontSize").toInt(), c.nestedPushButton);
        QObject* other = dialog->rootObject()->findChild<QObject*>(QStringLiteral("otherStyle"));
        EXPECT_EQ(other->property("fontSize").toInt(), 10);
    }
}

// A component that does not load (a missing module, a typo) fails here rather than in front of a
// user.
TEST_F(AppDialogTest, EveryComponentOfTheLibraryLoads)
{
    InitLumetraResources();
    const QStringList files = QDir(QStringLiteral(":/Resources/QML")).entryList(QDir::Files);
    ASSERT_GE(files.size(), 3);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // The application's dialogs beside the library import modules that the application
        // registers; its own tests load them.
        QFile source(QStringLiteral(":/Resources/QML/") + file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        if (source.readAll().contains("import com.Farvole."))
            continue;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Resources/QML/") + file));
        ASSERT_EQ(component.status(), QQmlComponent::Ready)
            << component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.create());
        EXPECT_NE(object, nullptr);
    }
}

} // namespace
