// The dialog panel of every QML dialog: a titled, clipped rectangle with a close button that
// grows open in the centre of its parent and shrinks closed before it reports its result through
// done(). The native host finds it by its object name and waits for done().
// Keys as in any dialog of push buttons: Escape answers -1 (Cancel, No or the close button),
// Return and Enter press the button that has the keyboard focus, else the dialog's default button,
// and Tab moves the focus between the buttons.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import QtQuick.Layouts 1.1
import QtQuick.Window 2.2

Rectangle {
    id: zAppDialog
    objectName: "zAppDialog"
    visible: false
    width: 1
    height: 1
    focus: true
    clip: true
    border.width: 0
    color: "#F2F2F2"

    property int titleFontSize: 12
    property int bodyFontSize: 12
    property int finalResult: -1
    property bool isIgnoringEscapeKey: false
    property int minimumSpacingBetweenTitleAndButton: 20
    // The button Return presses while no button has the keyboard focus, and the one that has it
    // when the dialog opens; null when Return is to press nothing but a focused button.
    property Item defaultButton: null
    // What takes the keyboard focus when the dialog opens while the default button cannot.
    property Item initialFocusItem: null
    // The size the dialog asked for when it opened. The panel takes at most its window's size
    // less this margin on every side, so that a dialog larger than a small window (800x600)
    // still shows its title, close button and buttons: its content has the rest.
    property real requestedWidth: 0
    property real requestedHeight: 0
    property int windowMargin: 10

    property alias desiredWidth: openWidth.to
    property alias desiredHeight: openHeight.to
    property alias title: titleText.text
    property alias titleWidth: titleText.width
    property alias titleHeight: titleText.height
    property alias closeButtonStyle: closeButton.style
    property alias closeButtonIcon: closeButton.iconSource
    property alias closeButtonWidth: closeButton.width
    property alias closeButtonVisible: closeButton.visible
    property alias closeButtonEnabled: closeButton.enabled
    // For a dialog whose default answer is to close it.
    readonly property Item closeButtonItem: closeButton

    signal done(int result)
    signal close(int result)
    signal startOpenAnimation()
    signal openAnimationStarted()
    signal openAnimationStopped()
    signal closeAnimationStarted()
    signal closeAnimationStopped()

    function rightToLeft() {
        return Qt.application.layoutDirection === Qt.RightToLeft
    }

    function centreInParent() {
        if (!parent)
            return
        x = parent.width / 2 - width / 2
        y = parent.height / 2 - height / 2
    }

    // A window not laid out yet (no room at all) leaves the size as asked; it is fitted once the
    // window has its size.
    function fitted(requested, room) {
        if (room <= 2 * windowMargin)
            return requested
        return Math.min(requested, room - 2 * windowMargin)
    }

    // Follows a window made smaller or larger while the dialog is open.
    function fitToParent() {
        if (!parent || requestedWidth <= 0 || openAnimation.running || closeAnimation.running
                || height <= 1)
            return
        desiredWidth = fitted(requestedWidth, parent.width)
        desiredHeight = fitted(requestedHeight, parent.height)
        width = desiredWidth
        height = desiredHeight
    }

    function isPushButton(item) {
        return item !== null && item !== undefined && item.isDefault !== undefined
                && typeof item.clicked === "function"
    }

    function canPress(button) {
        return isPushButton(button) && button.visible && button.enabled
    }

    // The keyboard focus goes to the default button (else to the item named for it, else to the
    // panel itself), so that the dialog's keys work from the moment it shows.
    function takeFocus() {
        if (canPress(defaultButton))
            defaultButton.forceActiveFocus(Qt.ActiveWindowFocusReason)
        else if (initialFocusItem && initialFocusItem.visible && initialFocusItem.enabled)
            initialFocusItem.forceActiveFocus(Qt.ActiveWindowFocusReason)
        else
            forceActiveFocus(Qt.ActiveWindowFocusReason)
    }

    function pressFocusedOrDefault() {
        var focused = Window.activeFocusItem
        if (canPress(focused))
            focused.clicked()
        else if (canPress(defaultButton))
            defaultButton.clicked()
    }

    function placeTitleAndCloseButton() {
        if (rightToLeft()) {
            closeButton.x = border.width + 2
            titleText.x = width - titleText.width - border.width - 10
        } else {
            titleText.x = 10
            closeButton.x = width - closeButton.implicitWidth - border.width - 2
        }
    }

    onWidthChanged: {
        centreInParent()
        placeTitleAndCloseButton()
    }
    onHeightChanged: centreInParent()

    // The host sizes the scene's root to the window, which follows the covered widget.
    Connections {
        target: zAppDialog.parent
        function onWidthChanged() {
            zAppDialog.fitToParent()
            zAppDialog.centreInParent()
        }
        function onHeightChanged() {
            zAppDialog.fitToParent()
            zAppDialog.centreInParent()
        }
    }

    onStartOpenAnimation: {
        if (openAnimation.running)
            return
        var needed = titleText.implicitWidth + closeButton.implicitWidth + 12
        if (desiredWidth < needed)
            desiredWidth = needed + minimumSpacingBetweenTitleAndButton
        requestedWidth = desiredWidth
        requestedHeight = desiredHeight
        if (parent) {
            desiredWidth = fitted(requestedWidth, parent.width)
            desiredHeight = fitted(requestedHeight, parent.height)
        }
        openAnimation.start()
    }

    onClose: {
        // The first answer stands: a key held down, or a second key pressed while the panel
        // shrinks, must not change it.
        if (closeAnimation.running)
            return
        finalResult = result
        closeAnimation.start()
    }

    onVisibleChanged: {
        if (visible)
            takeFocus()
    }

    Keys.onEscapePressed: {
        event.accepted = true
        if (!isIgnoringEscapeKey)
            close(-1)
    }

    Keys.onReturnPressed: {
        event.accepted = true
        pressFocusedOrDefault()
    }

    Keys.onEnterPressed: {
        event.accepted = true
        pressFocusedOrDefault()
    }

    SequentialAnimation {
        id: openAnimation
        NumberAnimation {
            id: openWidth
            target: zAppDialog
            property: "width"
            from: 1
            to: 1
            duration: 250
        }
        NumberAnimation {
            id: openHeight
            target: zAppDialog
            property: "height"
            from: 1
            to: 1
            duration: 250
        }
        onStarted: zAppDialog.openAnimationStarted()
        onStopped: {
            // The window may have changed its size while the panel grew.
            zAppDialog.fitToParent()
            zAppDialog.openAnimationStopped()
        }
    }

    SequentialAnimation {
        id: closeAnimation
        NumberAnimation {
            target: zAppDialog
            property: "height"
            to: 1
            duration: 250
        }
        NumberAnimation {
            target: zAppDialog
            property: "width"
            to: 1
            duration: 250
        }
        onStarted: zAppDialog.closeAnimationStarted()
        onStopped: {
            zAppDialog.closeAnimationStopped()
            zAppDialog.done(zAppDialog.finalResult)
        }
    }

    Text {
        id: titleText
        objectName: "title"
        y: 0
        color: "white"
        font.bold: true
        font.pointSize: zAppDialog.titleFontSize
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        height: closeButton.visible ? closeButton.implicitHeight : implicitHeight
        visible: text !== ""
    }

    Button {
        id: closeButton
        objectName: "closeButton"
        y: zAppDialog.border.width + 2
        // The cross stands in for a close icon only while the dialog gives none.
        text: iconSource == "" ? "\u2715" : ""
        style: ButtonStyle {
            background: Rectangle {
                implicitWidth: 28
                implicitHeight: 28
                radius: 2
                color: control.pressed ? "#4385ba" : (control.hovered ? "#1f6aa6" : "#005596")
            }
            label: Text {
                text: control.text
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        onClicked: zAppDialog.close(-1)
    }
}
