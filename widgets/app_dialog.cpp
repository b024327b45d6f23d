// The QML dialog host: window set-up over the parent widget, font scaling, the nested loop.
#include "widgets/app_dialog.h"

#include "widgets/gui_appearance.h"

#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMoveEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickItem>
#include <QResizeEvent>
#include <QSGRendererInterface>
#include <QWidget>

namespace {

const QString kPanelName = QStringLiteral("zAppDialog");
const QString kBackdropName = QStringLiteral("zAppBackdrop");

// A picture of the covered window, drawn over the whole layer under its dimming colour.
class Backdrop : public QQuickPaintedItem {
public:
    explicit Backdrop(QQuickItem* layer) : QQuickPaintedItem(layer)
    {
        setObjectName(kBackdropName);
        // Below the layer's own colour, which dims it.
        setZ(-1);
        setOpaquePainting(true);
        Follow(layer);
        connect(layer, &QQuickItem::widthChanged, this, [this, layer] { Follow(layer); });
        connect(layer, &QQuickItem::heightChanged, this, [this, layer] { Follow(layer); });
    }
    void SetPicture(const QImage& picture)
    {
        m_picture = picture;
        setVisible(!picture.isNull());
        update();
    }
    const QImage& Picture() const { return m_picture; }
    void paint(QPainter* painter) override
    {
        painter->drawImage(QRectF(0, 0, width(), height()), m_picture);
    }

private:
    void Follow(QQuickItem* layer) { setSize(QSizeF(layer->width(), layer->height())); }

    QImage m_picture;
};

// The name of the OpenGL renderer a context draws with; empty when no context can be made.
QString OpenGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return QString();
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return QString();
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // A context that names no renderer still draws.
    const QString renderer = name && *name ? QString::fromLatin1(name) : QStringLiteral("?");
    context.doneCurrent();
    return renderer;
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
        const QString renderer = OpenGlRenderer();
        if (!renderer.isEmpty() && !IsSoftwareOpenGl(renderer))
            return false;
        if (renderer.isEmpty())
            qInfo("No OpenGL context can be made: the dialogs are drawn by Qt Quick's software "
                  "renderer");
        else
            qInfo("OpenGL is drawn by the processor (%s): the dialogs are drawn by Qt Quick's "
                  "software renderer",
                  qPrintable(renderer));
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        return true;
    }();
    return software;
}

bool ZAppDialog::IsSoftwareOpenGl(const QString& renderer)
{
    // Mesa's renderers that run on the processor; a graphics card's driver may name LLVM too
    // (its shader compiler), but never these.
    for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
        if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
            return true;
    return false;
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

bool ZAppDialog::PanelHoldsFocus() const
{
    QQuickItem* panel = Panel();
    QQuickItem* focused = contentItem() ? contentItem()->scopedFocusItem() : nullptr;
    return panel && focused && (focused == panel || panel->isAncestorOf(focused));
}

void ZAppDialog::ShowBackdrop(bool shown)
{
    QQuickItem* root = rootObject();
    if (!root || !m_parentWidget)
        return;
    auto* backdrop = root->findChild<Backdrop*>(kBackdropName, Qt::FindDirectChildrenOnly);
    if (!backdrop && !shown)
        return;
    if (!backdrop)
        backdrop = new Backdrop(root);
    // A closed dialog holds no picture: the window may be large, and dialogs are many.
    backdrop->SetPicture(shown ? m_parentWidget->grab().toImage() : QImage());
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
    // The dialog's keys (Return, Escape, Tab) reach it only as the active window: without a
    // window manager to activate it, or when a closing menu hands the focus back to the covered
    // window, they would go to that window, which the dialog blocks.
    requestActivate();
    m_otherWindowHadFocus = false;
    const QMetaObject::Connection focusWatch = connect(
        qApp, &QGuiApplication::focusWindowChanged, this, &ZAppDialog::OnFocusWindowChanged);
    QEventLoop loop;
    m_nestedLoop = &loop;
    const int result = loop.exec();
    m_nestedLoop = nullptr;
    disconnect(focusWatch);
    return result;
}

void ZAppDialog::done(int result)
{
    const bool hadKeyboard = isActive();
    close();
    ShowBackdrop(false);
    // The keys go back to the covered window, as from any dialog: a closed window hands them to
    // no one where no window manager steps in.
    if (hadKeyboard && m_parentWidget && m_parentWidget->isVisible())
        m_parentWidget->activateWindow();
    if (m_nestedLoop)
        m_nestedLoop->exit(result);
}

void ZAppDialog::OnFocusWindowChanged(QWindow* focused)
{
    // Only a window of the program that has closed hands the keys back: another program taking
    // them from the dialog, or from a window still shown over it, is left alone.
    const bool otherClosed =
        m_otherWindowHadFocus && (!m_otherFocusWindow || !m_otherFocusWindow->isVisible());
    const QWindow* covered =
        m_parentWidget && m_parentWidget->window() ? m_parentWidget->window()->windowHandle()
                                                   : nullptr;
    m_otherWindowHadFocus = focused && focused != this && focused != covered;
    m_otherFocusWindow = m_otherWindowHadFocus ? focused : nullptr;
    if (!focused && otherClosed && isVisible())
        requestActivate();
}

void ZAppDialog::DrawBackground() {}

bool ZAppDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parentWidget) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            raise();
            // The covered window is blocked while the dialog shows: the keys belong here.
            if (isVisible())
                requestActivate();
            // The item the user moved the focus to keeps it; the root hands it on to the panel.
            if (QQuickItem* root = rootObject(); root && !PanelHoldsFocus())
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

void ZAppDialog::focusInEvent(QFocusEvent* event)
{
    QQuickView::focusInEvent(event);
    // A window activated while a menu still had the focus (a dialog opened from a menu entry)
    // gets it for the popup's sake: Qt Quick then leaves its scene without focus, and the
    // dialog's keys would reach no item. The dialog takes the focus as any window does.
    if (QQuickItem* content = contentItem(); content && !content->hasFocus())
        content->setFocus(true);
}

void ZAppDialog::resizeEvent(QResizeEvent* event)
{
    QQuickView::resizeEvent(event);
}
