// The QML dialog host: window set-up over the parent widget, font scaling, the nested loop.
#include "widgets/app_dialog.h"

#include "widgets/gui_appearance.h"

#include <QEventLoop>
#include <QImage>
#include <QMoveEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QResizeEvent>
#include <QSGRendererInterface>
#include <QWidget>

namespace {

const QString kPanelName = QStringLiteral("zAppDialog");
const QString kBackdropProvider = QStringLiteral("zappbackdrop");

// The pictures of covered windows the dialogs dim; each picture is asked for by a new number, so
// that none comes from a cache. Only the newest is kept.
class BackdropImages : public QQuickImageProvider {
public:
    BackdropImages() : QQuickImageProvider(QQuickImageProvider::Image) {}
    int Keep(const QImage& image)
    {
        m_image = image;
        return ++m_number;
    }
    QImage requestImage(const QString&, QSize* size, const QSize& requested) override
    {
        if (size)
            *size = m_image.size();
        return requested.isValid() ? m_image.scaled(requested) : m_image;
    }

private:
    QImage m_image;
    int m_number = 0;
};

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
    // The window is opaque and its layer dims a picture of the covered window: a translucent
    // window comes out black on a desktop that composes no windows (many X11 desktops and
    // remote sessions), and whether one does cannot be asked through Qt's public interface.
    setColor(Qt::gray);
    setFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

QQuickItem* ZAppDialog::Panel() const
{
    QQuickItem* root = rootObject();
    if (!root)
        return nullptr;
    return root->findChild<QQuickItem*>(kPanelName);
}

void ZAppDialog::ShowBackdrop()
{
    QQuickItem* root = rootObject();
    QQmlEngine* owner = engine();
    if (!root || !owner || !m_parentWidget)
        return;
    auto* images = dynamic_cast<BackdropImages*>(owner->imageProvider(kBackdropProvider));
    if (!images) {
        images = new BackdropImages;
        owner->addImageProvider(kBackdropProvider, images);
    }
    const int id = images->Keep(m_parentWidget->grab().toImage());
    root->setProperty("backdrop", QStringLiteral("image://%1/%2").arg(kBackdropProvider).arg(id));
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
    // The covered window as it is now, not as it was when the dialog was made.
    ShowBackdrop();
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
            if (isVisible())
                ShowBackdrop();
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
