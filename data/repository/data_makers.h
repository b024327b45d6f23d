// The one table through which the repository creates data sources and bundles whose classes
// live above it: each class registers a maker under its source type or bundle kind. Without a
// maker the repository's creation slots answer null or the empty token.
#pragma once

#include <QUuid>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>

class IBundleDetail;
class ZDataSource;

namespace Kestrom {
class IVideoSensor;
}

namespace ZData {
class IDataBundleOwner;
class IDataSource;
class IVideoDataSource;
} // namespace ZData

// What a creation slot hands to a source maker: the new source's identifier and what the slot
// passes through unchanged to the class, in the order of the class's constructor.
struct ZSourceRecipe {
    QUuid id;
    // The second identifier a constructor takes (a snapshot's origin), null otherwise.
    QUuid relatedId;
    QVector<qint32> values;
    // The model range: begin and end; values then holds the step count.
    double begin = 0.0;
    double end = 0.0;
    // A video analysis: the video sensor and the video source its values come from.
    Kestrom::IVideoSensor* videoSensor = nullptr;
    ZData::IVideoDataSource* videoSource = nullptr;
};

enum class ZBundleKind { Bundle1D, Bundle2D, BundlenD, BundleFFT, BundleHistogram, BundleCurveFit };

class ZDataMakers {
public:
    using SourceMaker = std::function<std::unique_ptr<ZDataSource>(const ZSourceRecipe&)>;
    // The implementation object behind a source's face; the face alone cannot tell it.
    using SourceConverter = ZDataSource* (*)(ZData::IDataSource*);
    using BundleMaker = std::function<std::unique_ptr<IBundleDetail>(ZData::IDataBundleOwner*)>;

    // Registers the class of a source type; T derives from ZDataSource and from its face.
    template <class T>
    static void RegisterSourceClass(qint32 sourceType, SourceMaker maker)
    {
        RegisterSource(sourceType, std::move(maker), [](ZData::IDataSource* face) -> ZDataSource* {
            return static_cast<T*>(face);
        });
    }
    static void RegisterSource(qint32 sourceType, SourceMaker maker, SourceConverter converter);
    static void UnregisterSource(qint32 sourceType);
    static void RegisterBundle(ZBundleKind kind, BundleMaker maker);
    static void UnregisterBundle(ZBundleKind kind);

    // Null when no class of that type or kind is registered (or the maker made none).
    static std::unique_ptr<ZDataSource> MakeSource(qint32 sourceType, const ZSourceRecipe& recipe);
    static ZDataSource* ConvertSource(qint32 sourceType, ZData::IDataSource* face);
    static std::unique_ptr<IBundleDetail> MakeBundle(ZBundleKind kind,
                                                     ZData::IDataBundleOwner* owner);
};
