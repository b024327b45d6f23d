// The connection warning: the warning sign beside the message and, when no spectrometer was
// found, a button that leads to the choice of a wireless one. The program closes it with 1 as
// soon as a spectrometer connects.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // Return chooses a wireless interface where the warning offers it, else closes it.
        defaultButton: buttonVisible ? chooseButton : closeButtonItem
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }
        readonly property bool mirrored: Qt.application.layoutDirection === Qt.RightToLeft
        property string message: ""
        property string buttonText: ""
        property bool buttonVisible: false

        onVisibleChanged: {
            if (!visible)
                return
            var content = Math.max(300, Math.ceil(measure.implicitWidth / 4) + 100)
            label.Layout.preferredWidth = content
            desiredWidth = 36 + content + 5 + 10 + 10 + 10
            var height = Math.max(measure.height * 4, 36) + 10 + 35 + 10
                    + chooseButton.implicitHeight + 1 + 20
            desiredHeight = Math.ceil(height / 2) * 2
            startOpenAnimation()
        }

        Text {
            id: measure
            visible: false
            text: frame.message
            font.pointSize: frame.bodyFontSize
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 35
            color: "#4385ba"

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 10
                anchors.leftMargin: 5
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                spacing: 10

                RowLayout {
                    spacing: 10
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Image {
                        source: "qrc:/Resources/Images/AppWarning.ico"
                        cache: false
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        sourceSize.width: 36
                        sourceSize.height: 36
                        Layout.alignment: Qt.AlignTop
                    }
                    Text {
                        id: label
                        objectName: "messageText"
                        text: frame.message
                        color: "white"
                        clip: true
                        wrapMode: Text.WordWrap
                        maximumLineCount: 4
                        font.pointSize: frame.bodyFontSize
                        Layout.fillHeight: true
                    }
                }

                RowLayout {
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Item { Layout.fillWidth: true }
                    Button {
                        id: chooseButton
                        objectName: "chooseButton"
                        text: frame.buttonText
                        visible: frame.buttonVisible
                        Layout.maximumWidth: implicitWidth
                        Layout.maximumHeight: implicitHeight
                        // Room beside the label, as the other dialogs' buttons have it: the
                        // label stays clear of the rounded border.
                        style: FVPushButtonStyle {
                            borderColor: "white"
                            padding.left: 15
                            padding.right: 15
                        }
                        onClicked: frame.close(123409825)
                    }
                }
            }
        }
    }
}
