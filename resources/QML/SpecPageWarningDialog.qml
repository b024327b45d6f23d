// A warning that sends the user to another page with its one button.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // "Go to page" answers Return.
        defaultButton: okButton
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
        property string okText: ""

        onVisibleChanged: {
            if (!visible)
                return
            var content = Math.max(300, Math.ceil((measure.implicitWidth) / 4) + 100,
                                   pageIcon.width + buttonRow.spacing + okButton.implicitWidth)
            label.Layout.preferredWidth = content
            desiredWidth = 36 + content + 10 + 10 + 5
            var height = measure.height * 4 + 5 + 35 + 10 + 1 + okButton.implicitHeight
                    + 2 * column.spacing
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
                id: column
                anchors.fill: parent
                anchors.topMargin: 5
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                spacing: 5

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
                        horizontalAlignment: frame.mirrored ? Text.AlignRight : Text.AlignLeft
                        Layout.fillHeight: true
                    }
                }

                RowLayout {
                    id: buttonRow
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Item { Layout.fillWidth: true }
                    Image {
                        id: pageIcon
                        source: "qrc:/Resources/Images/AnalyzeSolution.ico"
                        cache: false
                        width: 36
                        height: 36
                        sourceSize.width: 36
                        sourceSize.height: 36
                    }
                    Button {
                        id: okButton
                        objectName: "okButton"
                        text: frame.okText
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: frame.close(1)
                    }
                }
            }
        }
    }
}
