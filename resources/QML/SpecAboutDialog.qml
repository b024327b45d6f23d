// The About dialog: the maker's logo, the program's name, its icon and its version. Clicking the
// icon closes the dialog with 2.
import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

ZAppOverLay {
    ZAppDialog {
        id: frame
        // Return closes the box.
        defaultButton: closeButtonItem
        color: "#0066b0"
        clip: true
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: FVPushButtonStyle {
            borderRadius: 32
            imageWidth: 18
            imageHeight: 18
        }
        property string applicationName: ""
        property string versionText: ""

        onVisibleChanged: {
            if (!visible)
                return
            desiredWidth = iconButton.width + 100
            var height = logo.height + nameText.height + iconButton.height + version.height + 64
            desiredHeight = Math.ceil(height / 2) * 2
            startOpenAnimation()
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 35
            color: "#4385ba"
            clip: true

            Image {
                id: logo
                objectName: "logo"
                source: "/Resources/Images/VarnicLogo.png"
                cache: false
                y: 10
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                id: nameText
                objectName: "applicationName"
                text: frame.applicationName
                color: "white"
                font.pointSize: 24
                font.italic: true
                y: 30 + logo.height
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Button {
                id: iconButton
                objectName: "iconButton"
                iconSource: "qrc:/Resources/Images/Spectrometer.ico"
                anchors.top: nameText.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                style: FVPushButtonStyle {
                    borderColor: "#4385ba"
                    autoRaise: true
                    imageWidth: 256
                    imageHeight: 256
                }
                onClicked: frame.close(2)
            }
            Text {
                id: version
                objectName: "versionText"
                text: frame.versionText
                color: "white"
                font.pointSize: 14
                anchors.top: iconButton.bottom
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
