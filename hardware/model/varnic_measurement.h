// One measured quantity of a sensor: its description read from the datasheet, the macro that
// produces its points, and the data stream through which the points reach the data layer.
#pragma once

#include "hardware/kestrom/i_sensor.h"
#include "hardware/macros/measurement_output_buffer.h"
#include "hardware/model/varnic_sensor.h"

#include <QStringList>
#include <QUuid>
#include <QVector>

#include <memory>

class PolynomialCalSet;
class QDomElement;
class VarnicInterface;
class VarnicMacroSimpleCal;
class VarnicMeasurementMacro;

class VarnicMeasurement : public Kestrom::IMeasurement,
                          public Kestrom::IDataStreamProvider,
                          public Kestrom::ICalibration {
public:
    // Measurement types and units with a meaning of their own.
    static constexpr int CustomMeasType = 1000;
    static constexpr int CustomUnit = 0x8000;
    // Constant kinds ("ConstType").
    static constexpr int ConstNone = 0;
    static constexpr int ConstSpeedOfSound = 1;
    static constexpr int ConstDeclination = 2;
    static constexpr int ConstRMSLinear = 3;
    static constexpr int ConstRMSResolution = 4;
    static constexpr int ConstTDS = 5;
    // Calibration kinds.
    static constexpr int CalibrationUserTwoPoint = 1;
    static constexpr int CalibrationFactoryTwoPoint = 8;
    static constexpr int CalibrationPolynomial = 48;
    static constexpr int CalibrationSensorOwn = 128;
    static constexpr int CalibrationConstant = 256;

    explicit VarnicMeasurement(VarnicSensor* sensor = nullptr);
    // Deletes the macro.
    ~VarnicMeasurement() override;

    // ---- Kestrom::IMeasurement ----
    QString GetName() const override { return m_name; }
    QString GetShortName() const override { return m_shortName; }
    QString GetSymbol() const override { return m_symbol; }
    QString GetChannelLabel() const override;
    QString GetDescription() const override { return m_description; }
    QString GetDisplayName() const override;
    bool IsChannelFlagSet() const override;
    int GetMeasurementId() const override { return m_measurementId; }
    int GetMeasType() const override { return m_measType; }
    QString GetMeasTypeName() const override;
    QUuid GetUuid() const override { return m_euid; }
    Kestrom::IDataStreamProvider* AsDataStreamProvider() override { return this; }
    // Raises MeasurementRenamed when the name changes.
    void SetName(const QString& name) override;
    VarnicSensor* GetSensor() const override { return m_sensor; }
    int GetUnitType() const override { return m_unitType; }
    int GetIndUnitType() const override { return m_indUnitType; }
    int GetDefaultUnit() const override { return m_defaultUnit; }
    bool GetUnits(QVector<int>& units) const override;
    bool IsVisible() const override { return m_visible; }
    bool IsAvailable() const override { return m_available; }
    int GetIndependentKind() const override;
    bool IsPeriodic() const override;
    double GetSamplePeriod() const override;
    bool IsInstantaneous() const override;
    double GetPeriodHundredth() const override;
    double GetMinimum() const override { return m_minimum; }
    double GetMaximum() const override { return m_maximum; }
    double GetTypicalMin() const override { return m_typicalMin; }
    double GetTypicalMax() const override { return m_typicalMax; }
    double GetResolution() const override { return m_resolution; }
    double GetPrecision() const override { return m_precision; }
    double GetAccuracy() const override { return m_accuracy; }
    int GetOutputFormatMode() const override { return m_outputFormatMode; }
    void SetConstant(double value) override;
    double GetConstant() const override;
    int GetConstType() const override { return m_constType; }
    void ReloadConstant() override;
    bool GetValueList(QStringList& names, QVector<double>& values, bool& hasCustom) const override;
    bool IsUsable() const override;
    bool SetAveraging(int count) override;
    void SetDataSuppressed(bool suppressed) override { m_suppressed = suppressed; }
    bool IsDataEnabled() const override { return !m_suppressed; }
    bool IsInternal() const override { return m_internal; }
    bool IsISE() const override { return m_isISE; }
    bool IsDefaultMeas() const override { return m_isDefault; }
    bool IsPreferredMeas() const override { return m_isPreferred; }
    bool UsesPreferredColor() const override { return m_usePreferredColor; }
    quint32 GetPreferredColor() const override { return m_preferredColor; }
    int GetMacroKind() const override;
    double GetCurrentValue() const override;
    Kestrom::IMeasurement* GetFirstInputMeasurement() const override;
    Kestrom::ICalibrationInfo* AsCalibrationInfo() override { return this; }
    bool IsHidden() const override { return m_hidden; }

    // ---- the model's own operations ----
    // Reads the datasheet's "Measurement" element and builds the macro; the sensor is set
    // before. Always true.
    bool LoadDefinition(const QDomElement& measurementElement);
    // Passes points on to the subscribers of newData unless the measurement is internal,
    // unavailable or suppressed, data is muted, or nobody listens. The points are the caller's
    // and valid only during the call.
    void RaiseNewData(const Kestrom::DataPoint* points, int count);
    // Takes the root's sampling option as the process-wide mute of new data; true.
    bool PrepareForRun();
    // Each raises preferredColorChanged, also when nothing changed.
    void SetUsePreferredColor(bool use);
    void SetPreferredColor(quint32 color);
    void SetPreferredColorAndUse(bool use, quint32 color);
    // The position of the current value in the value list of a range setting; -1 otherwise.
    int GetRangeSettingIndex() const;
    // Takes the digit count for the setting's position when this measurement follows it.
    void ApplyRangeSetting(const VarnicMeasurement* setting, int index);
    double GetOffsetZero() const;
    bool SetOffsetZero(double offset);
    void SetMacroEnabled(bool on);
    // The user's settings of the measurement in a document's "Measurement" element.
    bool Save(QDomElement& element) const;
    bool Load(const QDomElement& element);
    // ---- Kestrom::ICalibration ----
    // The calibration kind offered: one of the Calibration* values, 0 for none.
    int GetCalibrationKinds() const override;
    int GetTwoPointState() const override;
    bool GetPoint1(double& raw, double& value) const override;
    bool GetPoint2(double& raw, double& value) const override;
    bool GetFactoryPoints(double& raw1, double& value1, double& raw2,
                          double& value2) const override;
    bool CanCalibrate() const override;
    Kestrom::IMeasurement* AsMeasurement() override { return this; }
    void GetUnitName(QString& out, bool ofFirstInput) const override;
    int GetActivePolynomialId() const override;
    bool GetUseRawValues() const override;
    int GetSensorCalibrationKeys(QList<int>& out) const override;
    int GetUserCalibrationKeys(QList<int>& out) const override;
    bool GetPolynomialName(int key, QString& out) const override;
    bool GetPolynomialCoefficients(int key, QList<double>& out) const override;
    bool GetPolynomialUnits(int key, int& indUnits, int& depUnits) const override;
    bool GetPolynomialDateTime(int key, QDateTime& out) const override;
    bool SetPoint1(double raw, double value) override;
    bool SetPoint2(double raw, double value) override;
    bool RestoreFactoryCalibration() override;
    bool SaveCalibrationToSensor() override;
    bool ClearSensorCalibration() override;
    bool SetUseRawValues() override;
    bool ClearUseRawValues() override;
    int AddPolynomialCalibration(const QString& name, const QList<double>& coefficients,
                                 int indUnits, int depUnits, const QDateTime& dateTime,
                                 bool activate, int requestedKey) override;
    bool ActivatePolynomialCalibration(int key) override;
    bool RenamePolynomialCalibration(int key, const QString& name) override;
    bool DeletePolynomialCalibration(int key) override;
    // A source key that names no record changes nothing and answers false.
    bool CopyPolynomialToSensorSlot(int sourceKey, int slot) override;
    // The measurement type (with the user's name for a custom one) and unit the user chose.
    void SetCustomText(int code, const QString& text) override;
    void SetUnitCode(int unit) override;
    void SetCustomUnitText(const QString& text) override;
    // Reloads the calibrations the sensor keeps in its own memory into the macro's polynomial
    // set. False without a set, a sensor with an interface and a channel, or when the read
    // fails; true, loading nothing, when the sensor stores none.
    bool LoadSensorCalibrations();
    // Writes the set's four sensor slots (and, for the sensor that keeps them there, its two
    // calibration points) into the sensor's memory; the interface's answer.
    bool StoreSensorCalibrations();

    VarnicSensor* GetVarnicSensor() const { return m_sensor; }
    void SetSensor(VarnicSensor* sensor) { m_sensor = sensor; }
    VarnicMeasurementMacro* GetMacro() const { return m_macro.get(); }
    // Takes ownership; the macro's output reaches this measurement.
    void SetMacro(VarnicMeasurementMacro* macro);
    void SetMeasurementId(int id) { m_measurementId = id; }
    void SetMeasType(int type) { m_measType = type; }
    void SetUnitType(int unit) { m_unitType = unit; }
    void SetDefaultUnit(int unit) { m_defaultUnit = unit; }
    void SetInternal(bool internal) { m_internal = internal; }
    void SetVisible(bool visible) { m_visible = visible; }
    void SetAvailable(bool available) { m_available = available; }
    void SetDefaultMeas(bool isDefault) { m_isDefault = isDefault; }
    void SetPreferredMeas(bool isPreferred) { m_isPreferred = isPreferred; }
    // Replaces the name without announcing it, while the measurement is being built.
    void AssignName(const QString& name) { m_name = name; }
    int GetOrdinal() const { return m_ordinal; }
    bool IsRange() const { return m_isRange; }
    bool HasOffsetZero() const { return m_offsetZero; }
    bool IsPhotogateSpacing() const { return m_photogateSpacing; }
    bool StoresValueOnSensor() const { return m_storeValueOnSensor; }
    bool IsYsiCalibration() const { return m_ysiCalibration; }
    bool IsConstantCalibration() const { return m_constantCalibration; }
    int GetCalibrationId() const { return m_calibrationId; }
    int GetRangeSettingId() const { return m_rangeSettingId; }
    const QVector<int>& GetDigitsCounts() const { return m_digitsCounts; }
    int GetIndMeasType() const { return m_indMeasType; }
    QString GetCustomName() const { return m_customName; }

    // Set by the measurement's macro; tests may put a buffer of their own in its place.
    IMeasurementOutputBuffer* OutputBuffer() const { return m_outputBuffer; }
    void SetOutputBuffer(IMeasurementOutputBuffer* buffer) { m_outputBuffer = buffer; }

    // While set no measurement raises new data.
    static bool IsDataMuted();

private:
    // The steps of LoadDefinition, in the order it takes them: identity, names and description;
    // flags and ordinal; the macro with its sign, offset-zero and user calibrations; the "%1" of
    // the names replaced by the ordinal; units; limits, value names and digit counts; and the
    // rest of what the display reads.
    void ReadDefinitionNames(const QDomElement& m);
    void ReadDefinitionFlags(const QDomElement& m);
    void ReadDefinitionMacro(const QDomElement& m);
    void NumberNamesByOrdinal();
    void ReadDefinitionUnits(const QDomElement& m);
    void ReadDefinitionLimits(const QDomElement& m);
    void ReadDefinitionDisplay(const QDomElement& m);
    PolynomialCalSet* PolynomialSet() const;
    VarnicMacroSimpleCal* TwoPoint() const;
    // The sensor's interface when the measurement has a sensor on a channel; null otherwise.
    VarnicInterface* SensorInterface(int& channelId) const;
    bool InCalibrationGroup(const VarnicInterface* interface) const;
    bool WriteSensorByte(quint8 byte);
    void AnnouncePolynomialChange(int kind, int key, int other);
    void RaisePreferredColorChanged(bool oldUse, bool newUse, quint32 oldColor, quint32 newColor);

    int m_measurementId = 0;
    int m_measType = 0;
    int m_indMeasType = 1;
    QUuid m_euid;
    QString m_name;
    QString m_shortName;
    QString m_symbol;
    QString m_description;
    QString m_customTypeName;
    QString m_customName;
    VarnicSensor* m_sensor;
    std::unique_ptr<VarnicMeasurementMacro> m_macro;
    int m_ordinal = 0;
    bool m_available = true;
    bool m_isISE = false;
    bool m_isDefault = false;
    bool m_isPreferred = false;
    bool m_internal = false;
    bool m_visible = false;
    bool m_offsetZero = false;
    bool m_suppressed = false;
    bool m_ysiCalibration = false;
    bool m_constantCalibration = false;
    bool m_hidden = false;
    bool m_photogateSpacing = false;
    bool m_storeValueOnSensor = false;
    double m_minimum = -10.0;
    double m_maximum = 10.0;
    double m_typicalMin = -10.0;
    double m_typicalMax = 10.0;
    bool m_isRange = false;
    int m_constType = ConstNone;
    QStringList m_valueNames;
    QVector<double> m_values;
    QVector<int> m_digitsCounts;
    int m_rangeSettingId = -1;
    bool m_hasCustom = false;
    int m_calibrationId = 0;
    double m_resolution = 1e-6;
    double m_accuracy = 1.0;
    int m_precision = 2;
    int m_outputFormatMode = 1;
    int m_unitType = 0;
    int m_indUnitType = 0;
    int m_defaultUnit = -1;
    QVector<int> m_units;
    QString m_customUnitName;
    bool m_usePreferredColor = false;
    quint32 m_preferredColor = 0xFFFFFFFFu;
    IMeasurementOutputBuffer* m_outputBuffer = nullptr;
};
