// A warning or a question: the warning sign beside the message, and OK and Cancel (or Yes and
// No) below it. The message is wrapped to at most "maxLineCount" lines.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // OK (or Yes) answers Return.
        defaultButton: okButton
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }

        property string message: ""
        property string okText: ""
        property string cancelText: ""
        property int messageTextWidth: 300
        property int maxLineCount: 4
        property bool cancelButtonVisible: true

        onVisibleChanged: {
            if (!visible)
                return
            var buttons = okButton.implicitWidth
                    + (cancelButton.visible ? cancelButton.implicitWidth + buttonRow.spacing : 0)
            var content = Math.max(messageTextWidth,
                                   Math.ceil(measure.implicitWidth / maxLineCount) + 40, buttons)
            label.Layout.preferredWidth = content
            desiredWidth = 36 + content + 10 + 10 + 5
            var height = measure.height * maxLineCount + 5 + 35 + 10 + 1 + okButton.implicitHeight
                    + 2 * column.spacing
            desiredHeight = Math.ceil(height / 2) * 2
            startOpenAnimation()
        }

        Text {
            id: measure
            visible: false
            text: frame.message
            textFormat: Text.PlainText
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
                        // Messages can carry names the user typed; they show as typed.
                        text: frame.message
                        textFormat: Text.PlainText
                        color: "white"
                        clip: true
                        wrapMode: Text.WordWrap
                        // Each paragraph of a message has the lines the box is sized for (a
                        // failure and its reason on lines of their own): the whole is shown.
                        maximumLineCount: frame.maxLineCount * Math.max(1, measure.lineCount)
                        font.pointSize: frame.bodyFontSize
                        Layout.fillHeight: true
                    }
                }

                RowLayout {
                    id: buttonRow
                    Item { Layout.fillWidth: true }
                    Button {
                        id: okButton
                        objectName: "okButton"
                        text: frame.okText
                        Layout.preferredWidth: Math.max(okButton.implicitWidth,
                                                        cancelButton.implicitWidth)
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                        }
                        onClicked: frame.close(1)
                    }
                    Button {
                        id: cancelButton
                        objectName: "cancelButton"
                        text: frame.cancelText
                        visible: frame.cancelButtonVisible
                        Layout.preferredWidth: Math.max(okButton.implicitWidth,
                                                        cancelButton.implicitWidth)
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                        }
                        onClicked: frame.close(-1)
                    }
                }
            }
        }
    }
}
