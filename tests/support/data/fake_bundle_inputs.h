// The input side every test bundle answers: per input a token, a unit, a source and the
// adapter options it was given, the bundle-wide configuration calls, and a saved form of the
// bindings. Mixed into a bundle interface: FakeBundleInputs<ZData::IDataBundle2D>.
#pragma once

#include "data/bundles/data_bundle.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"

#include <QDomDocument>
#include <QDomElement>

#include <vector>

namespace TestSupport {

template <typename Base>
class FakeBundleInputs : public Base {
public:
    struct Input {
        ZDataToken token;
        int unit = -1;
        ZData::IDataSource* source = nullptr;
        bool dataSetLocked = false;
        std::vector<AdapterChangeRequest> adapters;
    };

    std::vector<Input> inputs = std::vector<Input>(2);
    int option = 1;
    bool statisticsDisabled = false;

    void Save(QDomElement& element) const override
    {
        QDomDocument document = element.ownerDocument();
        for (const Input& input : inputs) {
            QDomElement child = document.createElement(QStringLiteral("FakeBundleInput"));
            input.token.Save(child);
            child.setAttribute(QStringLiteral("Unit"), input.unit);
            element.appendChild(child);
        }
    }
    void Load(const QDomElement& element) override
    {
        QDomElement child = element.firstChildElement(QStringLiteral("FakeBundleInput"));
        for (Input& input : inputs) {
            if (child.isNull())
                break;
            input.token.Load(child);
            input.unit = child.attribute(QStringLiteral("Unit"), QStringLiteral("-1")).toInt();
            child = child.nextSiblingElement(QStringLiteral("FakeBundleInput"));
        }
    }

    void SetOption(int value) override { option = value; }
    void SetInputToken(int i, const ZDataToken& token) override
    {
        if (!Valid(i))
            return;
        inputs[i].token = token;
        if (token.UnitType() != -1)
            inputs[i].unit = token.UnitType();
    }
    bool SetInputAdapterOption(int i, const AdapterChangeRequest& adapter) override
    {
        if (!Valid(i))
            return false;
        inputs[i].adapters.push_back(adapter);
        return true;
    }
    void LockInputDataSet(int i) override
    {
        if (Valid(i))
            inputs[i].dataSetLocked = true;
    }
    void GetInputToken(ZDataToken& token, int i) const override
    {
        token = Valid(i) ? inputs[i].token : ZDataToken();
    }
    int SetInputUnit(int i, int unit) override
    {
        if (!Valid(i))
            return 6;
        inputs[i].unit = unit;
        return 0;
    }
    int GetInputUnit(int i) const override { return Valid(i) ? inputs[i].unit : -1; }
    void DisableStatistics() override { statisticsDisabled = true; }
    ZData::IDataSource* GetInputSource(int i) const override
    {
        return Valid(i) ? inputs[i].source : nullptr;
    }
    // Neutral answers; a test bundle that holds more overrides them.
    int GetInputCount() const override { return int(inputs.size()); }
    bool HasSelections() const override { return false; }
    int GetSelectionCount(int) const override { return 0; }
    void GetSelections(std::vector<ZSelection>& out, int) const override { out.clear(); }
    bool IsInputDateTimeSource(int) const override { return false; }
    double GetInputTimeOffset(int) const override { return 0.0; }
    double GetInputErrorAt(int, int, int) const override { return 0.0; }

private:
    bool Valid(int i) const { return i >= 0 && i < int(inputs.size()); }
};

} // namespace TestSupport
