// The number field of the tool panels: its number type fixes the validator (positive,
// non-negative or any integer; real numbers in standard or scientific notation), and its range
// and value setters show numbers through the program's number formatter.
#pragma once

#include "widgets/line_edit.h"

class ZNumberFormatter;

class ZNumberEdit : public ZLineEdit {
public:
    enum NumberType {
        PositiveInteger = 0,
        NonNegativeInteger = 1,
        AnyInteger = 2,
        StandardReal = 3,
        ScientificReal = 4
    };

    explicit ZNumberEdit(QWidget* parent = nullptr);
    ZNumberEdit(int numberType, double value, QWidget* parent = nullptr);

    void SetNumberType(int type);
    int GetNumberType() const { return m_numberType; }

    virtual bool SetDoubleRange(double min, double max);
    virtual bool SetIntRange(int min, int max);
    virtual bool SetIntValue(int value);
    virtual bool SetFormattedValue(double value, const ZNumberFormatter& formatter);
    virtual bool SetDoubleValue(double value);

    bool GetIntRange(int& min, int& max) const;
    bool GetDoubleRange(double& min, double& max) const;
    double Value() const;
    int IntValue() const { return static_cast<int>(Value()); }
    void SetDigits(int digits) { m_digits = digits; }
    int Digits() const { return m_digits; }
    void SetDecimals(int decimals);
    void SetClampToRange(bool clamp) { m_clampToRange = clamp; }

    // The decimals a real field shows unless told otherwise.
    static constexpr int DefaultDigits = 6;
    static QString FormatValue(double value, int digits);

private:
    bool IsIntegerType() const { return m_numberType >= 0 && m_numberType <= 2; }
    bool IsRealType() const { return m_numberType == 3 || m_numberType == 4; }
    // Shared by the two real-value setters: the text comes from `format`.
    template <typename Format>
    bool SetRealValue(double value, Format format);

    bool m_clampToRange = false;
    int m_numberType = 0;
    int m_digits = DefaultDigits;
};
