// The look of every dialog button: white label over a transparent background with a rounded
// white border; an icon, when the button has one, above the text; a yellow ring inside the border
// while the button has the keyboard focus.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

ButtonStyle {
    id: pushButtonStyle
    objectName: "pushButtonStyle"

    property color borderColor: "white"
    property int borderRadius: 10
    property bool autoRaise: false
    property int imageWidth: 32
    property int imageHeight: 32
    property int fontSize: 12
    property color backgroundColor: "transparent"
    property color focusColor: "#FFF100"

    padding.left: 3
    padding.right: 3
    padding.top: 3
    padding.bottom: 3

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: pushButtonStyle.borderRadius
            border.width: 1
            border.color: control.enabled ? pushButtonStyle.borderColor : Qt.rgba(1, 1, 1, 0.4)
            color: control.pressed ? "#005596" : pushButtonStyle.backgroundColor
            visible: !pushButtonStyle.autoRaise || (control.hovered && control.enabled)
                     || (control.checkable && control.checked)
        }
        // Where the keyboard focus is: the button Return and Space press.
        Rectangle {
            objectName: "focusMark"
            anchors.fill: parent
            anchors.margins: 2
            radius: Math.max(0, pushButtonStyle.borderRadius - 2)
            color: "transparent"
            border.width: 2
            border.color: pushButtonStyle.focusColor
            visible: control.activeFocus
        }
    }

    label: Item {
        implicitWidth: Math.max(icon.visible ? icon.width : 0, caption.visible ? caption.implicitWidth : 0)
        implicitHeight: (icon.visible ? icon.height : 0) + (caption.visible ? caption.implicitHeight : 0)
        opacity: control.enabled ? 1.0 : 0.25
        Column {
            anchors.centerIn: parent
            Image {
                id: icon
                anchors.horizontalCenter: parent.horizontalCenter
                source: control.iconSource
                // Kept out of Qt Quick's process-wide pixmap cache, which outlives the dialogs.
                cache: false
                visible: control.iconSource != ""
                width: pushButtonStyle.imageWidth
                height: pushButtonStyle.imageHeight
                sourceSize.width: pushButtonStyle.imageWidth
                sourceSize.height: pushButtonStyle.imageHeight
            }
            Text {
                id: caption
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.text
                visible: control.text !== ""
                wrapMode: Text.NoWrap
                color: control.enabled ? "white" : "#C0D6E8"
                font.pointSize: pushButtonStyle.fontSize
            }
        }
    }
}
