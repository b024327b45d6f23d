// The look of the dialogs' combo boxes: the current text in white over a transparent, rounded,
// white-bordered background; the border turns yellow while the box has the keyboard focus.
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
        border.width: control.activeFocus ? 2 : 1
        // Yellow where the keyboard focus is, as on the dialogs' buttons.
        border.color: control.activeFocus ? "#FFF100" : "white"
        radius: 10
    }
}
