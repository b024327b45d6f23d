// Display texts of datasheet tags in the user's language, read from the datasheet strings
// files, with the folders of the datasheet library and the lookups that start from an ID.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <mutex>

class ZDatasheetCatalog;

// Where a channel of an interface picture can be clicked, in picture pixels.
struct ChannelHitArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int channelId = 0;
};

struct InterfacePicture {
    int interfaceId = 0;
    QString picturePath;
    QList<ChannelHitArea> hitAreas;
};

class ZDatasheetStrings {
public:
    // (unit code, generic measurement ID) of a localized name.
    using NameIndex = QMap<QString, QPair<int, int>>;

    // The process-wide instance; its ID lookups ask the process-wide catalogue.
    static ZDatasheetStrings& Instance();

    ZDatasheetStrings();
    // Reads this file instead of the language's strings file.
    explicit ZDatasheetStrings(const QString& stringsFileOverride);
    ZDatasheetStrings(const ZDatasheetStrings&) = delete;
    ZDatasheetStrings& operator=(const ZDatasheetStrings&) = delete;

    // The catalogue that ID lookups and the generic measurement tags come from; null means the
    // process-wide catalogue.
    void SetCatalog(ZDatasheetCatalog* catalog);
    ZDatasheetCatalog& Catalog() const;

    // The interface kinds that are named through the interface strings, with their tags, in
    // the order the names are filled.
    static QVector<QPair<int, QString>> InterfaceKindTags();

    // Empties every table and reads the strings files of the current language again.
    void Reload();
    // The same for the language with this abbreviation.
    void Reload(const QString& languageAbbreviation);

    // Texts by tag.
    QString UnitNameForTag(const QString& tag) const;
    QString EnglishUnitNameForTag(const QString& tag) const;
    QString SensorNameForTag(const QString& tag) const;
    QString EnglishSensorNameForTag(const QString& tag) const;
    QString MeasurementNameForTag(const QString& tag) const;
    QString EnglishMeasurementNameForTag(const QString& tag) const;
    QString SymbolName(const QString& tag) const;
    QString GenericMeasurementNameForTag(const QString& tag) const;
    QString DescriptionForTag(const QString& tag) const;
    QString InterfaceStringForTag(const QString& tag) const;
    QString InterfaceName(int interfaceKind) const;

    // Folders of the datasheet library, each ending with "/".
    QString DatasheetFolder() const;
    QString FirmwareFolder() const;
    QString HardwareImagesFolder() const;
    QString InterfaceOdtIconPath(int number) const;

    // Texts by ID, through the catalogue's tags.
    QString UnitName(int unitCode) const;
    QString SensorName(int sensorId) const;
    QString SensorListName(int sensorId) const;
    QString MeasurementName(int sensorId, int measurementId) const;
    QString GenericMeasurementNameById(int id) const;

    // Sensor icons and interface pictures.
    QString SensorIconPath(int sensorId) const;
    QString SensorAltIconPath(int sensorId) const;
    bool GetInterfacePicture(int interfaceId, InterfacePicture& picture) const;

    // Reverse lookups from localized names.
    bool GenericMeasurementIdForTag(const QString& tag, int& id) const;
    bool DefaultUnitOfGenericMeasurement(int genericId, int& unitCode);
    bool UnitCodeOfMeasurement(int sensorId, int measurementId, int& unitCode);
    const NameIndex& UnitNameIndex();
    const NameIndex& GenericNameIndex();

    // The tables as read, for reports over the catalogue.
    const QMap<QString, QString>& UnitStrings() const { return m_unitStrings; }
    const QMap<QString, QString>& SensorStrings() const { return m_sensorStrings; }
    const QMap<QString, QString>& MeasurementStrings() const { return m_measurementStrings; }
    const QMap<QString, QString>& GenericMeasurementStrings() const
    {
        return m_genericMeasurementStrings;
    }
    const QMap<QString, QString>& SymbolStrings() const { return m_symbolStrings; }
    const QMap<QString, QString>& InterfaceStrings() const { return m_interfaceStrings; }
    const QMap<QString, QString>& DescriptionStrings() const { return m_descriptionStrings; }
    const QMap<int, QString>& GenericMeasurementTags() const { return m_genericMeasurementTags; }

private:
    void Clear();
    void Load(const QString& languageAbbreviation);
    bool ReadStringsFile(const QString& path, bool fillSections, bool fillEnglish);
    void StoreEntry(int section, const QString& tag, const QString& text, bool fillSections,
                    bool fillEnglish);
    QString Wrap(const QString& text) const { return m_missingMarker + text + m_missingMarker; }
    // The table's text for the tag; a tag without one comes back marked as missing, except the
    // empty tag and `blankTag`, which stand for no text at all.
    QString TextOrMarkedTag(const QMap<QString, QString>& table, const QString& tag,
                            QLatin1String blankTag = QLatin1String()) const;
    // The sensor text of a tag the catalogue gave for the sensor; without a tag, the sensor's
    // number marked as missing.
    QString SensorTextOrMarked(const QString& tag, int sensorId) const;
    QString CommonResourceFolderNormalised() const;
    // With m_unitNameMutex held.
    void DropStaleNamesLocked() const;

    ZDatasheetCatalog* m_catalog = nullptr;

    QMap<int, QString> m_interfaceKindNames;
    QMap<int, QString> m_genericMeasurementTags;
    QMap<QString, QString> m_englishUnitStrings;
    QMap<QString, QString> m_englishSensorStrings;
    QMap<QString, QString> m_englishMeasurementStrings;
    QMap<QString, QString> m_unitStrings;
    QMap<QString, QString> m_sensorStrings;
    QMap<QString, QString> m_measurementStrings;
    QMap<QString, QString> m_genericMeasurementStrings;
    QMap<QString, QString> m_symbolStrings;
    QMap<QString, QString> m_interfaceStrings;
    QMap<QString, QString> m_descriptionStrings;
    NameIndex m_unitNameIndex;
    NameIndex m_genericNameIndex;
    QString m_datasheetFolderName = QStringLiteral("Sensors");
    QString m_missingMarker = QStringLiteral("?");
    QString m_stringsFileOverride;

    // Unit names are asked for at every repaint of axes and tables: keep the answers of one
    // strings load and one catalogue document. Any thread may ask for them, so the answers are
    // kept under a lock.
    mutable std::mutex m_unitNameMutex;
    mutable QHash<int, QString> m_unitNameCache;
    mutable quint64 m_cachedDocumentGeneration = 0;
};
