// The choice of a wireless spectrometer: the spectrometers in range, refreshed every 1.5 s while
// the dialog is open, the remembered one first; Connect connects the chosen one and closes the
// dialog with whether that worked. From the keyboard: Tab to the list, the arrow keys choose and
// Return connects.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import com.Farvole.WispletDialogData 1.0
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // Return connects the chosen device.
        defaultButton: connectButton
        // Until a device is chosen the arrow keys choose one.
        initialFocusItem: deviceList
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }
        readonly property bool mirrored: Qt.application.layoutDirection === Qt.RightToLeft
        property string deviceColumnText: ""
        property string connectButtonText: ""

        WispletDialogData {
            id: wispletData
            objectName: "wispletData"
            Component.onCompleted: {
                frame.updateDeviceList()
                connectButton.text = wispletData.GetConnetButtonString()
                frame.deviceColumnText = wispletData.GetTitleString()
            }
        }

        function updateDeviceList() {
            var current = deviceList.currentIndex
            deviceModel.clear()
            wispletData.UpdateDeviceList()
            var count = wispletData.GetDeviceCount()
            for (var i = 0; i < count; ++i)
                deviceModel.append({ "deviceName": wispletData.GetDevicePortName(i) })
            deviceList.currentIndex = current < count ? current : -1
            connectButton.enabled = deviceList.currentIndex >= 0
            noDevicesText.text = count === 0 ? wispletData.GetNoDevicesString() : ""
        }

        Timer {
            objectName: "refreshTimer"
            interval: 1500
            repeat: true
            running: true
            onTriggered: frame.updateDeviceList()
        }

        onVisibleChanged: {
            if (!visible)
                return
            desiredWidth = Math.max(360, titleWidth + closeButtonWidth + 25)
            desiredHeight = 400
            startOpenAnimation()
        }

        ListModel {
            id: deviceModel
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 35
            color: "#4385ba"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 10

                Rectangle {
                    color: "white"
                    clip: true
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    // Why the list stays empty, when nothing can come into it.
                    Text {
                        id: noDevicesText
                        objectName: "noDevicesText"
                        visible: text !== ""
                        anchors.centerIn: parent
                        width: parent.width - 20
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        color: "#3B5C96"
                        font.pointSize: frame.bodyFontSize
                    }

                    ListView {
                        id: deviceList
                        objectName: "deviceList"
                        anchors.fill: parent
                        clip: true
                        currentIndex: -1
                        model: deviceModel
                        activeFocusOnTab: true
                        // A row chosen with the arrow keys can be connected like a clicked one.
                        onCurrentIndexChanged: connectButton.enabled = currentIndex >= 0
                        headerPositioning: ListView.OverlayHeader
                        header: Rectangle {
                            width: deviceList.width
                            height: headerText.height + 4 + 10
                            color: "white"
                            z: 2
                            Text {
                                id: headerText
                                objectName: "deviceColumnHeader"
                                text: frame.deviceColumnText
                                color: "#395B95"
                                font.pointSize: 15
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 5
                                LayoutMirroring.enabled: frame.mirrored
                            }
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 4
                                color: "#F8AA45"
                            }
                        }
                        delegate: Rectangle {
                            objectName: "deviceRow" + index
                            width: deviceList.width
                            height: rowText.height + 10
                            color: ListView.isCurrentItem ? "#F8A945" : "#FFE7C4"
                            Text {
                                id: rowText
                                objectName: "deviceName"
                                text: deviceName
                                color: "#3B5C96"
                                font.pointSize: frame.bodyFontSize
                                anchors.centerIn: parent
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    if (deviceList.currentIndex === index) {
                                        deviceList.currentIndex = -1
                                        connectButton.enabled = false
                                    } else {
                                        deviceList.currentIndex = index
                                        connectButton.enabled = true
                                    }
                                }
                            }
                        }
                    }

                    // Where the keyboard focus is, as on the buttons: the arrow keys then choose.
                    Rectangle {
                        objectName: "deviceListFocusMark"
                        anchors.fill: parent
                        z: 3
                        color: "transparent"
                        border.width: 2
                        border.color: "#FFF100"
                        visible: deviceList.activeFocus
                    }
                }

                Button {
                    id: connectButton
                    objectName: "connectButton"
                    text: frame.connectButtonText
                    enabled: false
                    Layout.alignment: Qt.AlignHCenter
                    style: FVPushButtonStyle {
                        borderColor: "white"
                        padding.left: 15
                        padding.right: 15
                    }
                    onClicked: {
                        if (wispletData.ConnectToWisplet(deviceList.currentIndex))
                            frame.close(WispletDialogData.ConnectionPassed)
                        else
                            frame.close(WispletDialogData.ConnectionFailed)
                    }
                }
            }
        }
    }
}
