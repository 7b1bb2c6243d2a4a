#pragma once
// Native controls and labels under test: a parameter held as raw text that records what widgets set
// on it, a GUI-pin delegate that records a pin's values, and a button listener that records values.

#include "GuiKit.h"
#include "gui/ButtonListener.h"
#include "gui/GuiPin.h"
#include "patch/GenericParameter.h"
#include "platform/win/StandardControls.h"

#include <vector>

namespace ks::test
{
class FakeParameter : public generic_parameter
{
public:
    FakeParameter(int32_t kind, CString raw, CString list = {})
        : kind_(kind), raw_(std::move(raw)), list_(std::move(list))
    {
    }
    CString GetReservedText() override { return {}; }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return true; }
    bool IsEditable() override { return editable_; }
    CString GetValueText() override { return raw_; }
    void SetValueText(const CString& text) override
    {
        texts.push_back(text);
        if (text == raw_) return;
        raw_ = text;
        NotifyValueChanged();
    }
    void SetNormalized(float x) override
    {
        positions.push_back(x);
        generic_parameter::SetNormalized(x);
    }
    CString GetName() override { return u"Fake"; }
    void SetName(const CString&) override {}
    int32_t GetKind() override { return kind_; }
    CString GetEnumList() override { return list_; }
    CString GetHint() override { return {}; }
    CString GetExtraText() override { return {}; }
    bool GetExtraFlag() override { return false; }

    /// Changes the raw value as another editor would (the watchers hear it).
    void Change(const CString& raw)
    {
        raw_ = raw;
        NotifyValueChanged();
    }
    void SetEditable(bool on)
    {
        editable_ = on;
        Notify(38, 0);
    }

    /// Every SetValueText and SetNormalized, in order.
    std::vector<CString> texts;
    std::vector<float> positions;

private:
    int32_t kind_;
    CString raw_;
    CString list_;
    bool editable_ = true;
};

/// Records the value of an output pin each time it changes.
template <class T> class PinRecorder : public IGuiPinUpdateDelegate
{
public:
    PinRecorder(GuiPinOut<T>& pin, std::vector<T>& seen) : pin_(pin), seen_(seen) {}
    void OnUpdate(int) override { seen_.push_back(pin_.Get()); }

private:
    GuiPinOut<T>& pin_;
    std::vector<T>& seen_;
};

class RecordingListener : public IButtonListener
{
public:
    explicit RecordingListener(std::vector<float>& seen) : seen_(seen) {}
    void OnValueChanged(float value) override { seen_.push_back(value); }

private:
    std::vector<float>& seen_;
};

/// A panel with native controls: clicks at the centre of a node, in screen coordinates.
class NativePanelTest : public PanelTest
{
protected:
    /// Clicks further apart than a double click.
    void clickNode(CVisualOb& node)
    {
        screen.Advance(300);
        const CPoint p = node.LocalToScreen(node.GetRect().Width() / 2, node.GetRect().Height() / 2);
        screen.Click(p.x, p.y);
    }
    /// Clicks the item `index` of an open drop-down list.
    void clickDroppedItem(CListBox& dropped, int index)
    {
        CRect item;
        dropped.GetItemRect(index, &item);
        dropped.ClientToScreen(&item);
        screen.Click(item.CenterPoint().x, item.CenterPoint().y);
    }
    template <class T> T* place(T* node)
    {
        panel->AddOwnedChild(node);
        node->Open();
        return node;
    }
    /// The panel's children of class T.
    template <class T> std::vector<T*> childrenOf()
    {
        std::vector<T*> out;
        for (CVisualOb* c : panel->children())
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }
};
} // namespace ks::test
