// Unsaved changes: Cancel, Discard or Save.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // Save answers Return: the answer that loses nothing.
        defaultButton: saveButton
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
        property string saveText: ""
        property string cancelText: ""
        property string discardText: ""

        onVisibleChanged: {
            if (!visible)
                return
            var content = Math.max(0, Math.ceil((measure.implicitWidth) / 3) + 0,
                                   cancelButton.implicitWidth + discardButton.implicitWidth + saveButton.implicitWidth + 2 * buttonRow.spacing)
            label.Layout.preferredWidth = content
            desiredWidth = 36 + content + 10 + 10 + 5
            var height = measure.height * 3 + 5 + 35 + 10 + 1 + cancelButton.implicitHeight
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
                        maximumLineCount: 3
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
                    Button {
                        id: cancelButton
                        objectName: "cancelButton"
                        text: frame.cancelText
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: frame.close(-1)
                    }
                    Button {
                        id: discardButton
                        objectName: "discardButton"
                        text: frame.discardText
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: frame.close(0)
                    }
                    Button {
                        id: saveButton
                        objectName: "saveButton"
                        text: frame.saveText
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
