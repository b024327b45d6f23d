// The About Spectrometer dialog: the connected spectrometer's name, device type, connection and
// firmware version, and for a wireless one a Disconnect button that closes the dialog with -2.
import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // Return closes the box; Disconnect only when pressed.
        defaultButton: closeButtonItem
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }
        readonly property bool mirrored: Qt.application.layoutDirection === Qt.RightToLeft
        property string hardwareNameText: ""
        property string deviceTypeText: ""
        property string connectionText: ""
        property string versionText: ""
        property bool versionTextVisible: false
        property string disconnectText: ""
        property bool disconnectButtonVisible: false

        function placeTexts() {
            var texts = [nameLine, typeLine, connectionLine, versionLine]
            for (var i = 0; i < texts.length; ++i)
                texts[i].x = mirrored ? width - texts[i].width - border.width - 10 : 10
        }

        onWidthChanged: placeTexts()

        onVisibleChanged: {
            if (!visible)
                return
            var widest = Math.max(typeLine.width, nameLine.width,
                                  versionLine.visible ? versionLine.width : 0)
            desiredWidth = Math.max(titleWidth + closeButtonWidth + 25, widest) + 32
            var height = nameLine.height + typeLine.height + connectionLine.height
                    + (versionLine.visible ? versionLine.height : 0)
                    + (disconnectButton.visible ? disconnectButton.height : 0) + 64
            desiredHeight = Math.ceil(height / 2) * 2
            startOpenAnimation()
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 35
            color: "#4385ba"
            clip: true

            Column {
                id: lines
                y: 10
                width: parent.width
                Text {
                    id: nameLine
                    objectName: "hardwareNameText"
                    text: frame.hardwareNameText
                    color: "white"
                    font.pointSize: frame.bodyFontSize
                    x: 10
                }
                Text {
                    id: typeLine
                    objectName: "deviceTypeText"
                    text: frame.deviceTypeText
                    color: "white"
                    font.pointSize: frame.bodyFontSize
                    x: 10
                }
                Text {
                    id: connectionLine
                    objectName: "connectionText"
                    text: frame.connectionText
                    color: "white"
                    font.pointSize: frame.bodyFontSize
                    x: 10
                }
                Text {
                    id: versionLine
                    objectName: "versionText"
                    text: frame.versionText
                    visible: frame.versionTextVisible
                    color: "white"
                    font.pointSize: frame.bodyFontSize
                    x: 10
                }
            }

            Button {
                id: disconnectButton
                objectName: "disconnectButton"
                text: frame.disconnectText
                visible: frame.disconnectButtonVisible
                anchors.top: lines.bottom
                anchors.topMargin: 15
                anchors.horizontalCenter: parent.horizontalCenter
                style: FVPushButtonStyle {
                    borderColor: "white"
                    padding.left: 15
                    padding.right: 15
                    fontSize: frame.bodyFontSize
                }
                onClicked: frame.close(-2)
            }
        }
    }
}
