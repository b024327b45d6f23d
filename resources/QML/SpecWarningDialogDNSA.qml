// A warning with the check box "Do not warn me again", whose state the dialog's check-box
// data object keeps for the caller.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // OK answers Return.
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
        property string dnsaText: ""
        property string okText: ""
        property string cancelText: ""
        property bool cancelButtonVisible: false

        onVisibleChanged: {
            if (!visible)
                return
            var content = Math.max(600, Math.ceil((measure.implicitWidth) / 4) + 40,
                                   okButton.implicitWidth + (cancelButton.visible ? cancelButton.implicitWidth + buttonRow.spacing : 0))
            label.Layout.preferredWidth = content
            desiredWidth = 36 + content + 10 + 10 + 5
            var height = measure.height * 4 + 5 + 35 + 10 + 1 + okButton.implicitHeight
                    + 3 * column.spacing + dnsaBox.implicitHeight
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
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    CheckBox {
                        id: dnsaBox
                        objectName: "dnsaCheckBox"
                        checked: false
                        style: CheckBoxStyle {
                            label: Text {
                                text: control.text
                                color: "white"
                                font.pointSize: frame.bodyFontSize
                                // Where the keyboard focus is, as on the buttons; drawn around
                                // the text so that nothing moves.
                                Rectangle {
                                    objectName: "focusMark"
                                    anchors.fill: parent
                                    anchors.margins: -2
                                    color: "transparent"
                                    border.width: 2
                                    border.color: "#FFF100"
                                    visible: control.activeFocus
                                }
                            }
                        }
                        text: frame.dnsaText
                        onClicked: {
                            if (checked)
                                CheckBoxData.SetChecked()
                            else
                                CheckBoxData.SetUnchecked()
                        }
                    }
                }

                RowLayout {
                    id: buttonRow
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Item { Layout.fillWidth: true }
                    Button {
                        id: okButton
                        objectName: "okButton"
                        text: frame.okText
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                        }
                        onClicked: frame.close(1)
                    }
                    Button {
                        id: cancelButton
                        visible: frame.cancelButtonVisible
                        objectName: "cancelButton"
                        text: frame.cancelText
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
