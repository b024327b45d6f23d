// The calibration request: a dark row and a reference row, each with its check mark, icon and
// button. The reference can be taken once the dark spectrum is; the dialog closes with 1 when
// both are done.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // Return takes the next calibration: dark first, then the reference.
        defaultButton: lightButton.enabled ? lightButton : darkButton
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
        property string calDarkText: ""
        property string calLightText: ""

        onVisibleChanged: {
            if (!visible)
                return
            var buttons = 36 + 36 + Math.max(darkButton.implicitWidth, lightButton.implicitWidth)
                    + 2 * darkRow.spacing
            var content = Math.max(Math.ceil((measure.implicitWidth + 20) / 3), buttons)
            label.Layout.preferredWidth = content
            desiredWidth = 36 + content + 10 + 10 + 5
            var height = measure.height * 3 + 5 + 35 + 10 + 1
                    + 2 * Math.max(darkButton.implicitHeight, 36) + 4 * column.spacing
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
                        Layout.fillHeight: true
                    }
                }

                RowLayout {
                    id: darkRow
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Item { Layout.fillWidth: true }
                    Image {
                        id: darkMark
                        objectName: "darkCheckMark"
                        source: "qrc:/Resources/Images/calCheckMark.svg"
                        cache: false
                        sourceSize.width: 36
                        sourceSize.height: 36
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        opacity: CalibrationData.IsDarkCalibrated() ? 1 : 0
                    }
                    Image {
                        source: "qrc:/Resources/Images/CalibrateDark.ico"
                        cache: false
                        sourceSize.width: 36
                        sourceSize.height: 36
                    }
                    Button {
                        id: darkButton
                        objectName: "darkButton"
                        text: frame.calDarkText
                        Layout.preferredWidth: Math.max(darkButton.implicitWidth,
                                                        lightButton.implicitWidth)
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: {
                            // The calibration's progress window takes the keyboard for a while.
                            var keyed = darkButton.activeFocus
                            frame.closeButtonEnabled = false
                            CalibrationData.CalibrateDark()
                            if (!CalibrationData.IsDarkCalibrated())
                                return
                            frame.closeButtonEnabled = true
                            lightButton.enabled = true
                            darkMark.opacity = 1
                            if (CalibrationData.IsLightCalibrated())
                                frame.close(1)
                            else if (keyed)
                                lightButton.forceActiveFocus(Qt.OtherFocusReason)
                        }
                    }
                }

                RowLayout {
                    LayoutMirroring.enabled: frame.mirrored
                    LayoutMirroring.childrenInherit: true
                    Item { Layout.fillWidth: true }
                    Image {
                        id: lightMark
                        objectName: "lightCheckMark"
                        source: "qrc:/Resources/Images/calCheckMark.svg"
                        cache: false
                        sourceSize.width: 36
                        sourceSize.height: 36
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        opacity: CalibrationData.IsLightCalibrated() ? 1 : 0
                    }
                    Image {
                        source: "qrc:/Resources/Images/Calibrate.ico"
                        cache: false
                        sourceSize.width: 36
                        sourceSize.height: 36
                    }
                    Button {
                        id: lightButton
                        objectName: "lightButton"
                        text: frame.calLightText
                        enabled: CalibrationData.IsDarkCalibrated()
                        Layout.preferredWidth: Math.max(darkButton.implicitWidth,
                                                        lightButton.implicitWidth)
                        style: FVPushButtonStyle {
                            padding.left: 15
                            padding.right: 15
                            fontSize: frame.bodyFontSize
                        }
                        onClicked: {
                            frame.closeButtonEnabled = false
                            CalibrationData.CalibrateLight()
                            if (!CalibrationData.IsLightCalibrated())
                                return
                            frame.closeButtonEnabled = true
                            lightMark.opacity = 1
                            frame.close(1)
                        }
                    }
                }
            }
        }
    }
}
