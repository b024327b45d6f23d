// The look of the dialogs' combo boxes: the current text in white over a transparent, rounded,
// white-bordered background.
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

ComboBoxStyle {
    id: comboBoxStyle
    objectName: "comboBoxStyle"

    property int fontSize: 12

    label: Text {
        text: control.currentText
        color: "white"
        font.pointSize: comboBoxStyle.fontSize
        verticalAlignment: Text.AlignVCenter
        clip: true
    }

    background: Rectangle {
        color: "transparent"
        border.width: 1
        border.color: "white"
        radius: 10
    }
}
