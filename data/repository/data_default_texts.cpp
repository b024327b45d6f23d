// The replaceable display texts of data.
#include "data/repository/data_default_texts.h"

#include <array>

namespace {

// Keeps replaceable display texts in function-local statics, built on first use, so static
// initialisers elsewhere can already call in. Setters assign through the returned reference;
// getters return copies, so a text fetched earlier keeps its old wording.
QString& CalibrationRunPattern()
{
    static QString pattern = QStringLiteral("!CalibrationRun!");
    return pattern;
}

std::array<QString, ZDataDefaultTexts::Range + 1>& MeasurementTexts()
{
    // The order must match the MeasurementText values, which index this array directly; Range is
    // the last valid index, hence the size Range + 1.
    static std::array<QString, ZDataDefaultTexts::Range + 1> texts = {
        QStringLiteral("!Auto!"), QStringLiteral("!Run %1!"),    QStringLiteral("!Time!"),
        QStringLiteral("!Time!"), QStringLiteral("!Time!"),      QStringLiteral("!Time!"),
        QStringLiteral("!t!"),    QStringLiteral("!Frequency!"), QStringLiteral("!Model!"),
        QStringLiteral("!Set!"),  QStringLiteral("!Range!"),
    };
    return texts;
}

} // namespace

namespace ZDataDefaultTexts {

QString CalibrationRunName()
{
    return CalibrationRunPattern();
}

void SetCalibrationRunName(const QString& pattern)
{
    CalibrationRunPattern() = pattern;
}

QString Text(MeasurementText which)
{
    return MeasurementTexts()[which];
}

void SetText(MeasurementText which, const QString& text)
{
    MeasurementTexts()[which] = text;
}

} // namespace ZDataDefaultTexts
