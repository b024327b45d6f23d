// The native host of the application's QML dialogs: a frameless window lying over a parent
// widget, following its moves and resizes, whose scene holds a panel named "zAppDialog". exec()
// runs a nested event loop until the panel reports its result through its done(int) signal.
#pragma once

#include <QPointer>
#include <QQuickView>

class QEventLoop;
class QQmlEngine;
class QWidget;

class ZAppDialog : public QQuickView {
    Q_OBJECT

public:
    ZAppDialog(const QString& source, QQmlEngine* engine, QWidget* parentWidget);
    // Window set-up only: the subclass sets its context properties, calls setSource, sets its
    // texts and then calls ScaleFontSizes, ScaleChildrenProperty and ConnectDone itself.
    ZAppDialog(QQmlEngine* engine, QWidget* parentWidget);

    // Wires the panel: ForceClose reaches its done signal, and its done signal reaches done()
    // through the event loop, after the QML handler that emitted it has returned.
    void ConnectDone();
    // The panel's "titleFontSize" and "bodyFontSize" times the language's font scale.
    void ScaleFontSizes();
    // The int property of every descendant of that object name times the language's font scale.
    void ScaleChildrenProperty(const char* objectName, const char* property);

    // Where no OpenGL context can be made (a display or remote session without OpenGL, the
    // offscreen platform), Qt Quick would end the whole program at the first dialog: the
    // dialogs are drawn by Qt Quick's software renderer instead. So they are where OpenGL is
    // only emulated by the processor (a virtual display, many remote sessions): its first
    // frame of a dialog and each frame of the dialog's opening cost far more there, and on a
    // busy computer the user waits before a question with the window dimmed and empty. Chosen
    // once, before the first dialog; a backend the environment names is left as it is. True
    // when software is used.
    static bool ChooseSceneGraphBackend();
    // Whether an OpenGL renderer of that name draws on the processor.
    static bool IsSoftwareOpenGl(const QString& renderer);

    bool IsInitialized() const { return m_initialized; }
    QWidget* ParentWidget() const { return m_parentWidget; }

    // Shows the dialog and returns its result; -1 when the scene has no panel or an exec of this
    // dialog is already running.
    virtual int exec();

signals:
    void ForceClose(int result = -1);

public slots:
    void done(int result);
    void DrawBackground();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpWindow();
    // While exec runs: a window of the program shown over the dialog (a progress window, a file
    // chooser) that closes leaves no window active where no window manager steps in; the dialog
    // takes the keys back then.
    void OnFocusWindowChanged(QWindow* focused);
    QQuickItem* Panel() const;
    // Whether the keyboard focus of the scene lies on the panel or an item inside it.
    bool PanelHoldsFocus() const;
    // Gives the layer a picture of the covered window to dim, or takes it away.
    void ShowBackdrop(bool shown = true);

    bool m_initialized = false;
    QEventLoop* m_nestedLoop = nullptr;
    QWidget* m_parentWidget = nullptr;
    // A window of the program other than the dialog and the covered window had the keys last
    // (null once it is gone).
    bool m_otherWindowHadFocus = false;
    QPointer<QWindow> m_otherFocusWindow;
};
