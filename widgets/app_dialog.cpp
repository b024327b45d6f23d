// The QML dialog host: window set-up over the parent widget, font scaling, the nested loop.
#include "widgets/app_dialog.h"

#include "widgets/gui_appearance.h"

#include <QEventLoop>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSGRendererInterface>
#include <QMoveEvent>
#include <QQuickItem>
#include <QResizeEvent>
#include <QWidget>

namespace {

const QString kPanelName = QStringLiteral("zAppDialog");

bool CanMakeOpenGlContext()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    const bool current = surface.isValid() && context.makeCurrent(&surface);
    if (current)
        context.doneCurrent();
    return current;
}

// The engine, once the scene graph's backend is chosen: the base class's window is made with it.
QQmlEngine* WithSceneGraphChosen(QQmlEngine* engine)
{
    ZAppDialog::ChooseSceneGraphBackend();
    return engine;
}

} // namespace

bool ZAppDialog::ChooseSceneGraphBackend()
{
    static const bool software = [] {
        if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
            qEnvironmentVariableIsSet("QMLSCENE_DEVICE"))
            return qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software") ||
                   qEnvironmentVariable("QMLSCENE_DEVICE") == QLatin1String("softwarecontext");
        if (CanMakeOpenGlContext())
            return false;
        qInfo("No OpenGL context can be made: the dialogs are drawn by Qt Quick's software "
              "renderer");
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        return true;
    }();
    return software;
}

ZAppDialog::ZAppDialog(const QString& source, QQmlEngine* engine, QWidget* parentWidget)
    : QQuickView(WithSceneGraphChosen(engine), nullptr), m_parentWidget(parentWidget)
{
    SetUpWindow();
    setSource(QUrl(source));
    ScaleFontSizes();
    // A scene that failed to load has no panel; ConnectDone leaves the dialog uninitialized and
    // exec() reports it, so the error list itself is not needed.
    errors();
    ConnectDone();
}

ZAppDialog::ZAppDialog(QQmlEngine* engine, QWidget* parentWidget)
    : QQuickView(WithSceneGraphChosen(engine), nullptr), m_parentWidget(parentWidget)
{
    SetUpWindow();
}

void ZAppDialog::SetUpWindow()
{
    setResizeMode(QQuickView::SizeRootObjectToView);
    if (m_parentWidget) {
        setGeometry(m_parentWidget->geometry());
        m_parentWidget->installEventFilter(this);
    }
    setMinimumSize(QSize(0, 0));
    setModality(Qt::ApplicationModal);
    setColor(Qt::transparent);
    setFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

QQuickItem* ZAppDialog::Panel() const
{
    QQuickItem* root = rootObject();
    if (!root)
        return nullptr;
    return root->findChild<QQuickItem*>(kPanelName);
}

void ZAppDialog::ConnectDone()
{
    QQuickItem* panel = Panel();
    if (!panel)
        return;
    m_initialized = true;
    connect(this, SIGNAL(ForceClose(int)), panel, SIGNAL(done(int)));
    connect(panel, SIGNAL(done(int)), this, SLOT(done(int)), Qt::QueuedConnection);
}

void ZAppDialog::ScaleFontSizes()
{
    QQuickItem* panel = Panel();
    if (!panel)
        return;
    const double scale = GUIAppearanceOrDefault::LanguageFontScale();
    for (const char* property : {"titleFontSize", "bodyFontSize"})
        panel->setProperty(property, panel->property(property).toInt() * scale);
}

void ZAppDialog::ScaleChildrenProperty(const char* objectName, const char* property)
{
    QQuickItem* root = rootObject();
    if (!root)
        return;
    const double scale = GUIAppearanceOrDefault::LanguageFontScale();
    const QList<QObject*> children = root->findChildren<QObject*>(QString::fromUtf8(objectName));
    for (QObject* child : children)
        child->setProperty(property, child->property(property).toInt() * scale);
}

int ZAppDialog::exec()
{
    if (!m_initialized) {
        qWarning("ZAppDialog failed to initialize");
        return -1;
    }
    if (m_nestedLoop) {
        qWarning("ZAppDialog::exec: Recursive call detected");
        return -1;
    }
    if (QQuickItem* panel = Panel())
        panel->setVisible(true);
    show();
    QEventLoop loop;
    m_nestedLoop = &loop;
    const int result = loop.exec();
    m_nestedLoop = nullptr;
    return result;
}

void ZAppDialog::done(int result)
{
    close();
    if (m_nestedLoop)
        m_nestedLoop->exit(result);
}

void ZAppDialog::DrawBackground() {}

bool ZAppDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parentWidget) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            raise();
            if (QQuickItem* root = rootObject())
                root->forceActiveFocus();
            break;
        case QEvent::Resize:
            resize(static_cast<QResizeEvent*>(event)->size());
            break;
        case QEvent::Move:
            setPosition(static_cast<QMoveEvent*>(event)->pos());
            break;
        default:
            break;
        }
    }
    return QQuickView::eventFilter(watched, event);
}

void ZAppDialog::resizeEvent(QResizeEvent* event)
{
    QQuickView::resizeEvent(event);
}
