#include "vsthost/CControlClient.h"

#include "document/CUG.h"
#include "document/Iterator.h"
#include "gui/EditableLabels.h"
#include "gui/TextLabels.h"
#include "panel/ParamMsgMap.h"
#include "patch/GenericParameter.h"
#include "vsthost/VST_Wrapper.h"
#include "vsthost/VstListedParameter.h"
#include "vsthost/parameter_vst.h"

#include <memory>

namespace
{
constexpr COLORREF kControlClientHeaderColour = 0;
constexpr const char16_t* kControlClientHeaders[] = {u"Name", u"Value", u"Units"};

// A label of the table, owned by it; transparent (style 1) in black.
CMyTextLabel* controlClientLabel(const CString& text)
{
    auto* label = new CMyTextLabel(text, CRect(), true);
    label->SetTextColour(kControlClientHeaderColour);
    label->SetFlags(CVisualOb::kOwned, true);
    return label;
}

// The program and its name are the patch selector's, above the table.
bool controlClientSkips(const CString& name)
{
    return name == CString(u"Program") || name == CString(u"Program Name");
}
} // namespace

// ---- The editor window ------------------------------------------------------------------------------

CControlClient_vst2::CControlClient_vst2(VST_Wrapper* wrapper) : wrapper_(wrapper)
{
    SetFlags(kOwned, true);
}

CControlClient_vst2::~CControlClient_vst2()
{
    closeEditor();
    CWndOb::Close();
    ReleaseChildren();
    DestroyWindow();
}

bool CControlClient_vst2::inRealWindow()
{
    auto* root = dynamic_cast<CWndOb*>(GetRoot());
    CWnd* window = root ? root->GetWnd() : nullptr;
    return window && window->GetSafeHwnd();
}

CSize CControlClient_vst2::Measure(int, int)
{
    CRect r(0, 0, kDefaultSize, kDefaultSize);
    if (wrapper_ && wrapper_->IsLoaded() && inRealWindow()) r = wrapper_->EditGetRect();
    const int width = r.Width(), height = r.Height();
    return StoreMeasuredSize(width, height, width, height, width, height);
}

void CControlClient_vst2::Open()
{
    // One editor per plug-in: a second panel built before the first opened stays closed.
    if (GetSafeHwnd() || !wrapper_ || !wrapper_->IsLoaded() || wrapper_->IsEditorOpen()) return;
    CWndOb* host = GetParentWndOb();
    CWnd* parent = host ? host->GetWnd() : nullptr;
    if (!parent || !parent->GetSafeHwnd()) return;
    if (!CNativeWnd::Create(WS_CHILD | WS_VISIBLE, GetRectInHostWindow(), parent, kWindowId)) return;
    CVisualOb::Open();
    wrapper_->EditOpen(reinterpret_cast<void*>(GetNativeId()));
    editorOpen_ = true;
}

void CControlClient_vst2::Close()
{
    closeEditor();
    CWndOb::Close();
}

void CControlClient_vst2::OnDestroy()
{
    closeEditor();
    CNativeWnd::OnDestroy();
}

void CControlClient_vst2::closeEditor()
{
    if (!editorOpen_) return;
    editorOpen_ = false;
    // A plug-in reloaded meanwhile closed that editor with the old instance: the new one opened none.
    if (wrapper_ && wrapper_->IsEditorOpen()) wrapper_->EditClose();
}

// ---- The parameter table ------------------------------------------------------------------------------

CControlClient_vst1::CControlClient_vst1(CUG* module)
{
    SetFlags(kOwned, true);
    SetLines(true, true);
    for (int column = 0; column < 3; ++column)
        AddItem(controlClientLabel(kControlClientHeaders[column]), 0, column);
    if (!module) return;
    int row = 1;
    int tabIndex = 0;
    std::unique_ptr<GenericIterator<generic_parameter>> it(module->CreateParameterIterator());
    for (it->First(); !it->IsDone(); it->Next())
    {
        generic_parameter* parameter = it->CurrentItem();
        if (!parameter || !parameter->IsPanelControl() || controlClientSkips(parameter->GetName())) continue;
        if (CVisualOb* value = parameter->CreateListEntry())
        {
            // The widget takes its whole cell: on a plug-in's panel it would measure only a few pixels.
            value->SetFlags(kOwned | kFillColumn | kFillRow, true);
            value->SetTabIndex(tabIndex++);
            AddItem(value, row, 1);
            AddItem(controlClientLabel(parameter->GetHint()), row, 2);
        }
        else if (!parameter->HasPerPatchValues())
        {
            continue;
        }
        auto* name = new ParamMsgMap(parameter, ParamMsgMap::kName);
        AddOwnedChild(name);
        CVisualOb* nameEntry = name->CreateListEntry();
        // A name map makes no widget of its own: the row shows the name as a label.
        if (!nameEntry) nameEntry = controlClientLabel(parameter->GetName());
        nameEntry->SetFlags(kOwned, true);
        AddItem(nameEntry, row, 0);
        ++row;
    }
}

void CControlClient_vst1::OnPaint(CDC& dc)
{
    FillTileWithWindowColour(dc);
    CGroup::OnPaint(dc);
}

// ---- A listed parameter -------------------------------------------------------------------------------

VstListedParameter::VstListedParameter(parameter_vst& parameter, VST_Wrapper& wrapper)
    : parameter_(parameter), wrapper_(wrapper)
{
    shown_.Store(parameter_.GetDisplayText());
}

CVisualOb* VstListedParameter::CreateListEntry()
{
    auto* label = new CMyTextLabel2();
    label->text.Attach(&shown_);
    return label;
}

CString VstListedParameter::GetValueText()
{
    return parameter_.GetDisplayText();
}

void VstListedParameter::SetValueText(const CString& text)
{
    parameter_.SetFromText(text);
    Refresh();
}

CString VstListedParameter::GetName()
{
    return parameter_.GetName();
}

CString VstListedParameter::GetHint()
{
    return wrapper_.IsLoaded() ? wrapper_.GetParameterLabel(parameter_.Index()) : CString();
}

void VstListedParameter::OnVariableChanged(generic_feature*)
{
    // Inside the label's change: the plug-in takes the text, the label keeps what was typed until the
    // next refresh.
    parameter_.SetFromText(shown_.Get());
    NotifyValueChanged();
}

int32_t VstListedParameter::Index() const
{
    return parameter_.Index();
}

void VstListedParameter::Refresh()
{
    shown_.Set(parameter_.GetDisplayText());
    NotifyValueChanged();
}
