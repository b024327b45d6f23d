// The catalogue of sensors, interfaces, outputs, units and generic measurements read from
// "datasheets.xml": sensor entries, group memberships, the queries over the document and the
// developer reports.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class ZDatasheetStrings;

// One kept "Sensor" element of the catalogue.
struct DatasheetSensorEntry {
    int Id = 0;
    int IconId = 0;
    int SecondIconId = 0;
    int NumInputs = 1;
    QString Name;
    QString FileName;
    // Shares the element with the catalogue's document.
    QDomElement Element;
};

class ZDatasheetCatalog {
public:
    // (display text, ID) pairs of group listings.
    using NameIdList = QList<QPair<QString, int>>;

    // The process-wide catalogue; its names come from the process-wide datasheet strings.
    static ZDatasheetCatalog& Instance();

    // Names come from the given strings object (null: the process-wide one).
    explicit ZDatasheetCatalog(ZDatasheetStrings* strings = nullptr);
    ZDatasheetCatalog(const ZDatasheetCatalog&) = delete;
    ZDatasheetCatalog& operator=(const ZDatasheetCatalog&) = delete;

    ZDatasheetStrings& Strings() const;

    // Reads "datasheets.xml" when no document is held yet, then rebuilds the sensor table;
    // returns the number of entries.
    int Load();

    const QDomDocument& Document() const { return m_document; }
    bool HasDocument() const { return !m_document.documentElement().isNull(); }
    // Changes whenever the document is replaced, so that memoised answers can be dropped.
    quint64 DocumentGeneration() const { return m_documentGeneration; }
    const QString& LocaleCode() const { return m_localeCode; }
    const QString& DatasheetPath() const { return m_datasheetPath; }
    const QVector<DatasheetSensorEntry>& SensorTable() const { return m_sensors; }

    // Sensor entries and the elements handed to the hardware model.
    const DatasheetSensorEntry* FindSensorEntry(int sensorId) const;
    int IconId(int sensorId) const;
    int SecondIconId(int sensorId) const;
    bool SensorElement(int sensorId, QDomElement& element) const;
    bool InterfaceElement(int interfaceKind, QDomElement& element) const;
    bool OutputElement(int outputId, QDomElement& element) const;

    // Numbered groups of sensors and of interface kinds.
    bool IsSensorInGroup(int sensorId, int group) const;
    bool IsEntryInGroup(const DatasheetSensorEntry* entry, int group) const;
    void SensorsOfGroup(int group, QVector<DatasheetSensorEntry>& entries) const;
    void SensorNamesOfGroup(int group, NameIdList& names) const;
    bool IsInterfaceInGroup(int interfaceKind, int group) const;
    void InterfacesOfGroup(int group, NameIdList& interfaces) const;

    // Tags of sensors and measurements.
    QString SensorTag(int sensorId) const;
    QString SensorListNameTag(int sensorId) const;
    QString MeasurementNameTag(int sensorId, int measurementId) const;
    QString MeasurementUnitType(int sensorId, int measurementId) const;

    // Units.
    int UnitCodeOfTag(const QString& unitTag) const;
    QString UnitTagOfCode(int unitCode) const;
    int UnitGroupIdOfTag(const QString& groupTag) const;
    int UnitGroupIdOfUnitTag(const QString& unitTag) const;
    bool UnitsOfGroup(const QString& groupTag, QStringList& unitTags,
                      QVector<int>& unitCodes) const;
    bool UnitChoices(const QString& unitTag, const QString& subGroupTag, QVector<int>& unitCodes,
                     int& defaultCode) const;
    bool DefaultUnitOfMeasurement(int sensorId, int measurementId, int& defaultCode,
                                  int& usDefaultCode) const;
    bool UnitConversion(int fromCode, int toCode, double& scale, double& offset) const;

    // Generic measurements.
    int GenericMeasurementIdOfTag(const QString& tag) const;
    QString GenericMeasurementTagOfId(int id) const;
    bool AllGenericMeasurements(QStringList& tags, QVector<int>& ids) const;
    bool GenericMeasurementsByUnitGroup(QVector<int>& ids, QStringList& unitGroupTags,
                                        bool all) const;

    // Developer reports written to the log.
    bool ValidateDatasheets() const;
    bool DumpMeasurements() const;
    bool DumpUnitTable() const;
    // Writes the compact form of every sensor that has a "FileName" into the folder.
    bool BuildCompactDatasheets(const QString& outputFolder) const;
    // The whole catalogue document as an ordered XML file.
    bool SaveCatalogue(const QString& path) const;

    // Lists over a sensor's measurements and over interfaces, for developer tools.
    bool MeasurementNames(int sensorId, QString& sensorName, QStringList& names,
                          QVector<bool>& visible, QStringList& constantNames,
                          QVector<double>& constantValues) const;
    bool TimingMeasurementNames(int sensorId, int timingBit, int kindMask, QString& sensorName,
                                QStringList& names, QVector<bool>& visible,
                                QStringList& constantNames, QVector<double>& constantValues) const;
    bool ConstantMeasurements(int sensorId, QVector<int>& ids, QStringList& names,
                              QStringList& unitNames, QVector<double>& values) const;
    bool CombinedSensorIds(const QVector<int>& sensorIds, QVector<int>& combined) const;
    int InterfaceChannelCode(int interfaceKind) const;

    // A compact datasheet read from a sensor (or a .sds file at path) written into sensor in
    // the catalogue's vocabulary. Uses only its arguments, so device threads may call it.
    static bool RawDatasheetToDom(const QString& path, const QByteArray& bytes,
                                  QDomElement& sensor);

private:
    using GroupRanges = QVector<int>;

    // Built whenever a document is read and only read afterwards, so threads may look up names
    // at the same time.
    struct LookupIndex {
        QHash<int, QString> sensorTags;
        QHash<int, QString> sensorListNameTags;
        QHash<QPair<int, int>, QString> measurementNameTags;
        QHash<QPair<int, int>, QString> measurementUnitTypes;
        QHash<QPair<int, int>, QString> unitTags;
        QHash<QString, int> unitCodes;
        QHash<int, QString> genericTags;
        QHash<QString, int> genericIds;
        QHash<int, QDomElement> interfaces;
        QHash<int, QDomElement> outputs;
    };

    void ReadDocument();
    const LookupIndex& Index() const { return m_index; }
    static LookupIndex BuildIndex(const QDomDocument& document);
    const GroupRanges* ResolveGroup(QList<GroupRanges>& cache, const QString& sectionName,
                                    const QString& listAttribute, int group, bool report) const;
    void SortGroup(int group, QVector<DatasheetSensorEntry>& entries) const;

    ZDatasheetStrings* m_strings = nullptr;
    QString m_localeCode = QStringLiteral("enu");
    QString m_datasheetPath;
    QDomDocument m_document;
    QVector<DatasheetSensorEntry> m_sensors;
    mutable QList<GroupRanges> m_sensorGroupCache;
    mutable QList<GroupRanges> m_interfaceGroupCache;
    // Groups the catalogue lacks, named in the log once per catalogue read: components ask
    // about them on every connection.
    mutable QList<int> m_missingGroupsReported;
    mutable quint64 m_missingGroupsGeneration = 0;
    quint64 m_documentGeneration = 1;
    LookupIndex m_index;
};
