// The validator of real numbers typed by the user: it reads the input token by token in the
// symbols of the current language (decimal point, signs, "E" and the "x10^" and "*10^" power
// forms, digits of any script) rather than in one fixed notation.
#pragma once

#include <QDoubleValidator>

class ZDoubleValidator : public QDoubleValidator {
    Q_OBJECT

public:
    explicit ZDoubleValidator(QObject* parent = nullptr);
    ZDoubleValidator(double bottom, double top, int decimals, QObject* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    // Reads the whole input into the normalised text (the language's own symbols, ASCII digits,
    // power forms as the exponent sign); false when a token is missing or out of place.
    bool ReadInput(const QString& input, QString& normalised) const;
};
