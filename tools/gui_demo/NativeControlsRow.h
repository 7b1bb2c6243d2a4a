#pragma once
// The demo panel's row of native controls and labels, each bound to a value of its own: an edit box
// and a label on a text, a drop list on a choice, a track bar and a label on a level, an edit box with
// its up-down control on a number, a push button, an editable label and a list entry.
//
// The row's values live in a NativeControlsRow that must outlive the panel's nodes (the nodes are
// owned children of the panel).

#include "gui/EditableLabels.h"
#include "gui/NativeButtons.h"
#include "gui/NativeComboBoxes.h"
#include "gui/NativeEdits.h"
#include "gui/NativeTrackControls.h"
#include "gui/TextLabels.h"
#include "patch/GenericParameter.h"

#include <memory>
#include <vector>

namespace ks::demo
{
/// A value held as text, of one kind, with an enumeration list.
class DemoParameter : public generic_parameter
{
public:
    DemoParameter(CString name, int32_t kind, CString value, CString list = {})
        : name_(std::move(name)), kind_(kind), value_(std::move(value)), list_(std::move(list))
    {
    }
    CString GetReservedText() override { return {}; }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return true; }
    bool IsEditable() override { return true; }
    CString GetValueText() override { return value_; }
    void SetValueText(const CString& text) override
    {
        if (text == value_) return;
        value_ = text;
        NotifyValueChanged();
    }
    CString GetName() override { return name_; }
    void SetName(const CString&) override {}
    int32_t GetKind() override { return kind_; }
    CString GetEnumList() override { return list_; }
    CString GetHint() override { return name_; }
    CString GetExtraText() override { return {}; }
    bool GetExtraFlag() override { return false; }

private:
    CString name_;
    int32_t kind_;
    CString value_;
    CString list_;
};

struct NativeControlsRow
{
    DemoParameter name{u"Name", generic_parameter::kText, u"Pad"};
    DemoParameter wave{u"Wave", generic_parameter::kEnum, u"1", u"Sine=0,Saw=1,Square=2"};
    DemoParameter level{u"Level", generic_parameter::kFloat10, u"7.5"};
    DemoParameter voices{u"Voices", generic_parameter::kInt, u"8", u"range 1,32"};
    DemoParameter hold{u"Hold", generic_parameter::kBool, u"0"};
    variable<CString, MetaData_none> caption{CString(u"Click to edit")};
    variable<short, MetaData_enum> shape;

    /// Adds the row to `panel` with its top edge at `top` (the panel's coordinates) and opens it.
    void AddTo(CVisualOb& panel, int top)
    {
        shape.SetEnumList(CString(u"Up,Down,Up and down"));
        int x = 8;
        auto next = [&](int width, int height = 22)
        {
            const CRect r(x, top, x + width, top + height);
            x += width + 8;
            return r;
        };
        auto* nameEdit = new CMyEdit(next(80));
        nameEdit->Attach(&name);
        auto* nameLabel = new CMyTextLabel(u"", next(60));
        nameLabel->Attach(&name);
        auto* waveList = new CMyCombobox(next(80));
        waveList->Attach(&wave);
        auto* levelBar = new CMySliderCtrl(next(30, 56));
        levelBar->Attach(&level);
        auto* levelLabel = new CMyTextLabel(u"", next(40));
        levelLabel->Attach(&level);
        auto* voicesEdit = new CMyEdit(next(40), generic_parameter::kInt);
        voicesEdit->Attach(&voices);
        auto* voicesSpin = new CMySpinButtonCtrl(next(18));
        voicesSpin->Attach(&voices);
        voicesSpin->SetBuddyEdit(voicesEdit);
        auto* holdButton = new CMyButton(next(50), u"Hold");
        holdButton->Attach(&hold);
        auto* captionLabel = new CMyTextLabel2(next(100));
        captionLabel->text.Attach(&caption);
        auto* shapeEntry = new CMyListEntry(next(100));
        shapeEntry->list.Attach(&shape);
        int tab = 0;
        for (CVisualOb* node :
             std::vector<CVisualOb*>{nameEdit, nameLabel, waveList, levelBar, levelLabel, voicesEdit,
                                     voicesSpin, holdButton, captionLabel, shapeEntry})
        {
            node->SetTabIndex(tab++);
            panel.AddOwnedChild(node);
            node->Open();
        }
    }
};
} // namespace ks::demo
