/*
 * Presents one facet of another parameter as a parameter in its own right. The kind given at
 * construction steers nearly every method: text reads and writes go through to the watched
 * parameter, while its notifications come back through the nested watcher, which passes on only
 * the matching code. Once the watched parameter is gone, value text reads come back empty and
 * writes are dropped.
 */
#include "panel/ParamMsgMap.h"

#include "gui/EditableLabels.h"
#include "patch/MidiControllers.h"
#include "platform/afx/Number.h"

namespace
{
constexpr int32_t kGoing = 8;
constexpr short kListEntryStyle = 4;
constexpr const char16_t* kRangeList = u"range 0,16383";
} // namespace

ParamMsgMap::ParamMsgMap(generic_parameter* watched, int32_t kind) : watched_(watched), kind_(kind)
{
    SetFlags(kOwned, true);
    if (watched_) watched_->Attach(&watch_);
    SetRect(CRect(-1, -1, -1, -1));
    if (kind_ == kController)
    {
        style.Store(kListEntryStyle);
        controller.SetEnumList(MidiControllerListText());
        controller.Store(short(watched_ ? watched_->GetReservedNumber1() : -1));
    }
}

ParamMsgMap::~ParamMsgMap()
{
    // Our own watchers hear code 8 from the generic_parameter base.
    if (watched_) watched_->Detach(&watch_);
}

void ParamMsgMap::Watch::OnNotify(Notifier* notifier, int32_t code, intptr_t)
{
    if (notifier != owner_.watched_) return;
    if (code == kGoing)
    {
        // Detach while the notifier still exists, then clear the pointer: the destructor tests it
        // and would otherwise detach from a parameter that is gone.
        notifier->Detach(this);
        owner_.watched_ = nullptr;
    }
    else if (code == owner_.kind_)
    {
        // Kind values double as notification codes: a kName map (30) reacts to code 30 and ignores
        // 31.
        owner_.NotifyValueChanged();
    }
}

CVisualOb* ParamMsgMap::CreateListEntry()
{
    if (kind_ != kController) return nullptr;
    auto* entry = new CMyListEntry();
    // The entry works on this object's own variables, which the constructor fills for kController
    // only; other kinds therefore get no entry.
    entry->style.Attach(&style);
    entry->list.Attach(&controller);
    return entry;
}

bool ParamMsgMap::IsEditable()
{
    switch (kind_)
    {
    case kName:
        // A name is editable only while a panel control is watched. The two number kinds answer
        // true even when unbound, but SetValueText then changes nothing.
        return watched_ && watched_->IsPanelControl();
    case kController:
    case kNrpn:
        return true;
    default:
        return false;
    }
}

CString ParamMsgMap::GetValueText()
{
    if (!watched_) return CString();
    switch (kind_)
    {
    case kName:
        return watched_->GetName();
    case kDisplayText:
        return watched_->GetDisplayText();
    case kController:
        return CString(ks::formatIntWide(watched_->GetReservedNumber1()));
    case kNrpn:
        return CString(ks::formatIntWide(watched_->GetReservedNumber2()));
    default:
        return CString();
    }
}

void ParamMsgMap::SetValueText(const CString& text)
{
    if (!watched_) return;
    switch (kind_)
    {
    case kName:
        watched_->SetName(text);
        break;
    case kController:
        watched_->SetReservedNumber1(ks::parseInt32(text.str()));
        break;
    case kNrpn:
        watched_->SetReservedNumber2(ks::parseInt32(text.str()));
        break;
    default:
        break;
    }
}

int32_t ParamMsgMap::GetKind()
{
    return kind_ == kController || kind_ == kNrpn ? kEnum : kText;
}

CString ParamMsgMap::GetEnumList()
{
    return kind_ == kController ? MidiControllerListText() : CString(kRangeList);
}

CString ParamMsgMap::GetHint()
{
    switch (kind_)
    {
    case kName:
        return u"Parameter Name";
    case kDisplayText:
        return watched_ ? watched_->GetHint() : CString();
    case kController:
        return u"Controller";
    case kNrpn:
        return u"Non Registered Parameter Number";
    default:
        return CString();
    }
}

bool ParamMsgMap::GetFeatureInfo(int index, feature_descriptor& out)
{
    if (index != 0) return false;
    out.name = u"AUTO_ID";
    out.datatype = 0;
    out.variable = &controller;
    return true;
}
