// A two-entry confirmation popup (confirm, cancel) over a dimmed background, opened at a point of
// its parent; it keeps the keyboard focus while shown and hands it back, to what had it before,
// when it hides. Return confirms and Escape cancels.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import QtQuick.Window 2.2

Rectangle {
    id: confirmationPrompt
    objectName: "confirmationPrompt"
    anchors.fill: parent
    color: "#44000000"
    focus: visible

    property point attachPoint: Qt.point(0, 0)
    property int menuItemFontSize: 14
    property string confirmText: "!Delete!"
    property string cancelText: "!Cancel!"
    property alias menuWidth: popup.width
    property alias menuHeight: popup.height

    signal confirmed()
    signal canceled()

    function placePopup() {
        var left = attachPoint.x
        if (left + popup.width > width)
            left = width - popup.width
        popup.x = left
        popup.y = attachPoint.y
    }

    // What had the keyboard focus when the popup opened (the button that asked): it gets it back.
    property Item focusBefore: null

    onVisibleChanged: {
        if (visible) {
            placePopup()
            fadeIn.start()
            focusBefore = Window.activeFocusItem
            forceActiveFocus()
        } else if (focusBefore && focusBefore.visible && focusBefore.enabled) {
            focusBefore.forceActiveFocus()
        } else if (parent) {
            parent.forceActiveFocus()
        }
    }

    Keys.onEscapePressed: {
        event.accepted = true
        visible = false
    }

    // The popup asks to confirm what the user has just chosen: Return confirms it.
    Keys.onReturnPressed: {
        event.accepted = true
        confirmed()
    }

    Keys.onEnterPressed: {
        event.accepted = true
        confirmed()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: confirmationPrompt.visible = false
    }

    Rectangle {
        id: popupBackground
        x: popup.x - 2
        y: popup.y - 2
        width: popup.width + 4
        height: popup.height + 4
        color: "#CC093C63"
        opacity: popup.opacity
    }

    ColumnLayout {
        id: popup
        spacing: 0
        width: Math.max(confirmLabel.implicitWidth, cancelLabel.implicitWidth) + 40
        height: confirmLabel.implicitHeight + cancelLabel.implicitHeight + 40
        opacity: 0

        Rectangle {
            id: confirmEntry
            objectName: "confirmEntry"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: confirmArea.containsMouse ? "#4385ba" : "#005596"
            onVisibleChanged: if (visible) implicitHeight = confirmLabel.implicitHeight + 10
            Text {
                id: confirmLabel
                anchors.centerIn: parent
                text: confirmationPrompt.confirmText
                color: "white"
                font.pointSize: confirmationPrompt.menuItemFontSize
            }
            MouseArea {
                id: confirmArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: confirmationPrompt.confirmed()
            }
        }

        Rectangle {
            id: cancelEntry
            objectName: "cancelEntry"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: cancelArea.containsMouse ? "#4385ba" : "#005596"
            onVisibleChanged: if (visible) implicitHeight = cancelLabel.implicitHeight + 10
            Text {
                id: cancelLabel
                anchors.centerIn: parent
                text: confirmationPrompt.cancelText
                color: "white"
                font.pointSize: confirmationPrompt.menuItemFontSize
            }
            MouseArea {
                id: cancelArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: confirmationPrompt.canceled()
            }
        }
    }

    NumberAnimation {
        id: fadeIn
        target: popup
        property: "opacity"
        from: 0
        to: 1
        duration: 400
    }
}
