// What the curve-fit display tests share: the repository with its bundle classes and the
// calculator's manager (so that items get real fit bundles and user formulas parse), the item
// with the six look operations a subclass supplies, a user that records what it is told, and an
// owner that records the item's notices. Items built without a fit line keep their fit bundle,
// which the fixture hands back as the fit observer does.
#pragma once

#include "calculator/expressions/calc_manager.h"
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/tools/curve_fit_display_item.h"
#include "tests/support/data/gated_line.h"
#include "tests/support/data/plain_measurement.h"
#include "tests/support/data/test_units.h"
#include "tests/support/worker_sync.h"
#include "tests/support/working_folder.h"

#include <QGraphicsScene>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace CurveFitTest {

// A measurement whose data sets are runs, of the repository's class for its type.
class RunSource : public TestSupport::PlainMeasurement {
public:
    explicit RunSource(const QUuid& id = QUuid::createUuid()) : PlainMeasurement(id)
    {
        SetDataGroup(1);
    }
};

class TestCurveFitItem : public ZCurveFitDisplayItem {
public:
    using ZCurveFitDisplayItem::ZCurveFitDisplayItem;
    // Made public for the tests that play the fit bundle's reports.
    using ZCurveFitDisplayItem::UpdateResults;

    QColor GetAnnotationFillColor() const override { return fill; }
    void SetAnnotationFillColor(const QColor& colour) override { fill = colour; }
    QColor GetAnnotationTextColor() const override { return text; }
    void SetAnnotationTextColor(const QColor& colour) override { text = colour; }
    bool IsAnnotationBorderShown() const override { return border; }
    void SetAnnotationBorderShown(bool shown) override { border = shown; }
    void OnCurveFitStatus(int status) override { statuses.push_back(status); }

    QColor fill;
    QColor text;
    bool border = false;
    std::vector<int> statuses;
};

using TestSupport::GatedLine;

class RecordingUser : public ICurveFitUser {
public:
    explicit RecordingUser(QString name, QStringList* log, bool answer = false)
        : name(std::move(name)), log(log), answer(answer)
    {
    }
    void OnCurveFitUpdated() override { *log << name + " updated"; }
    void OnCurveFitControlsDeleted() override { *log << name + " deleted"; }
    void OnCurveFitExpressionChanged() override { *log << name + " expression"; }
    bool AnswerQuery(int value) override
    {
        *log << name + " asked " + QString::number(value);
        return answer;
    }

    QString name;
    QStringList* log;
    bool answer;
};

class RecordingItemOwner : public ICurveFitDisplayItemOwner {
public:
    void CurveFitItemNotice1(ICurveFitDisplayItem*, int value) override
    {
        notices << QStringLiteral("activated %1").arg(value);
    }
    void CurveFitItemNotice2(ICurveFitDisplayItem*, int value) override
    {
        notices << QStringLiteral("created %1").arg(value);
    }
    void CurveFitItemNotice3(ICurveFitDisplayItem*, int value) override
    {
        notices << QStringLiteral("shown %1").arg(value);
    }
    void CurveFitItemNotice4(ICurveFitDisplayItem*, int) override
    {
        notices << QStringLiteral("destroyed");
    }
    QStringList notices;
};

// Values of runs live in files of a temporary working folder.
class CurveFitFixture : public TestSupport::WorkingFolderTest {
protected:
    CurveFitFixture()
    {
        TestUnits::Install();
        ZDataMakers::RegisterSourceClass<RunSource>(RunSourceType, [](const ZSourceRecipe& recipe) {
            return std::make_unique<RunSource>(recipe.id);
        });
        RegisterDataBundleClasses();
        ZDataRepository::Initialize();
        repository = ZDataRepository::Instance();
        ZCalcManager::CreateInstance();
        ZCurveFitDisplayItem::SetUserFormulaTemplate(QStringLiteral("D*%1 + K"));
    }
    ~CurveFitFixture() override
    {
        for (auto& made : items) {
            if (made)
                Destroy(made.release());
        }
        ZCurveFitDisplayItem::SetUserFormulaTemplate(QStringLiteral("D*%1 + K"));
        ZCalcManager::DestroyInstance();
        ZDataRepository::Shutdown();
        UnregisterDataBundleClasses();
        ZDataMakers::UnregisterSource(RunSourceType);
    }

    static constexpr qint32 RunSourceType = 1011;

    // An item without plot area or axis: no fit line, not started.
    TestCurveFitItem* Make(int type, bool loading = false,
                           ICurveFitDisplayItemOwner* owner = nullptr)
    {
        items.push_back(std::make_unique<TestCurveFitItem>(nullptr, nullptr, nullptr, nullptr,
                                                           owner, nullptr, nullptr, type, loading));
        return items.back().get();
    }
    // Destroys the item and hands back the fit bundle an item without a fit line keeps.
    void Destroy(TestCurveFitItem* item)
    {
        ZData::IDataBundleCurveFit* bundle = item->GetCurveFitBundle();
        const bool hasLine = item->GetRenderer() != nullptr;
        for (auto& made : items) {
            if (made.get() == item)
                made.release();
        }
        delete item;
        if (bundle && !hasLine)
            repository->DeleteDataBundle(bundle);
    }
    static QStringList Abbreviations(const ZCurveFitDisplayItem& item)
    {
        QStringList names;
        for (const CurveFitParameterDescription& row : item.GetParameterDescriptions())
            names << row.abbreviation;
        return names;
    }
    static QStringList ResultNames(const ZCurveFitDisplayItem& item)
    {
        QStringList names;
        for (int i = 0; i < item.GetResultCount(); ++i)
            names << item.GetResultName(i);
        return names;
    }

    // The fit worker posts its reports to this thread's queue.
    TestSupport::CurrentThreadQueue queue;
    ZDataRepository* repository = nullptr;
    std::vector<std::unique_ptr<TestCurveFitItem>> items;
};

} // namespace CurveFitTest
