#pragma once
// Hosts of the fixture GUI library's modules ("gui.ksp") for tests: made by their descriptions, with
// GUI pins as the panel build binds them.

#include "catalogue/Module_Info3.h"
#include "gui/CVisualOb.h"
#include "panel/GuiPin.h"
#include "panel/ui_plugin3.h"
#include "panel/ui_plugin3_hwnd.h"
#include "support/PanelKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ks::test
{
/// A panel container whose skin a test chooses.
class GuiHostSkinnedNode : public TestNode
{
public:
    using TestNode::TestNode;
    SkinInfo* GetSkin() override { return skin ? skin : TestNode::GetSkin(); }
    SkinInfo* skin = nullptr;
};

/// A GUI pin of `datatype` entered under `pinId` (owned by the host), its changes reaching the host.
inline IGuiPin* addHostPin(GmpiGuiHost& host, int pinId, int datatype, bool output = false)
{
    IGuiPin* pin = GetGuiPinFactory(datatype)->Create(output ? 1 : 0, false);
    host.AddPin(pinId, pin, true);
    if (auto* withDelegates = dynamic_cast<GuiPin*>(pin))
        withDelegates->AddUpdateDelegate(new GuiPinUpdateDelegate_C(&host, pinId));
    // An input takes a value of its own, as an unconnected pin of a panel does.
    if (!output) pin->SetValueFromText(u"0");
    return pin;
}

inline void setIntPin(IGuiPin* pin, int32_t value)
{
    pin->SetRawValue(&value, 4, 0);
}

inline int32_t intPin(IGuiPin* pin)
{
    void* data = nullptr;
    int size = 0;
    pin->GetRawValue(&data, &size, 0);
    int32_t value = -1;
    if (size == 4) std::memcpy(&value, data, 4);
    std::free(data);
    return value;
}

/// The host the description makes, as `Host`; null (and a failure) when it makes another.
template <class Host> Host* makeHost(Module_Info3* record)
{
    if (!record) return nullptr;
    CVisualOb* made = record->CreateGuiObject();
    auto* host = dynamic_cast<Host*>(made);
    EXPECT_NE(host, nullptr);
    if (!host) delete made;
    return host;
}
} // namespace ks::test
