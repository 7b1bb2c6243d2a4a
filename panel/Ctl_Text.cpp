/*
 * Holds one text in the value variable and keeps it in step with the patch parameter behind the
 * link. Text set from outside is stored, announced and then pushed to the link, while text
 * arriving through the link is stored and announced only. Building the panel creates the edit box,
 * wraps it with a browse button when the wiring asks for one, and connects the link last in both
 * layouts. Under one particular title the class also reports its stored values as a list with a
 * matching maximum.
 */
#include "panel/Ctl_Text.h"

#include "catalogue/NamedDocumentFactory.h"
#include "document/CContainer.h"
#include "document/DocIterators.h"
#include "document/IPlug.h"
#include "gui/Groups.h"
#include "gui/NativeButtons.h"
#include "gui/NativeEdits.h"
#include "patch/PatchParameter.h"

IMPLEMENT_SERIAL(Ctl_Text, CControl, 1)
IMPLEMENT_SERIAL(Ctl_PushButton, CControl, 1)

namespace
{
const ks::NamedDocumentFactoryRegistration textDocumentRegistration("Ctl_Text",
                                                                    &ks::documentFactory<Ctl_Text>);

constexpr uint32_t kTextParentFlags = 0x22;
constexpr uint32_t kTextGroupFlags = 0x110;
} // namespace

Ctl_Text::Ctl_Text()
{
    init();
}

Ctl_Text::Ctl_Text(Module_Info* info) : CControl(info)
{
    init();
}

Ctl_Text::~Ctl_Text() = default;

void Ctl_Text::init()
{
    SetDatatype(kText);
    value_.SetOwner(this);
    // There is deliberately no Push in this callback: the text has just come from the parameter,
    // and sending it back would start another round.
    link_.onParameterChanged = [this](const CString& text)
    {
        value_.Set(text);
        NotifyParameterChanged(true);
    };
}

void Ctl_Text::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == kValuePlugId) record.variable = &value_;
}

void Ctl_Text::SetValueFromText(int, const CString& text)
{
    value_.Set(text);
    NotifyParameterChanged(true);
    link_.Push(text);
}

void Ctl_Text::SetMetadataText(const CString& text)
{
    // Equal text stops here, so the parent is not notified and the panel is not rebuilt for
    // nothing.
    if (text == metadata_) return;
    metadata_ = text;
    if (parent_) parent_->Notify(kChildChanged, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
    Rebuild();
}

int32_t Ctl_Text::GetMaximum()
{
    // The highest index, not the count: 128 kept values give 127, matching the indexes 0 to 127
    // that GetEnumList walks.
    return isProgramName() ? GetPatchValueCount() - 1 : CControl::GetMaximum();
}

CString Ctl_Text::GetEnumList()
{
    if (!isProgramName()) return CControl::GetEnumList();
    CString list(u"=0,");
    const int32_t count = GetPatchValueCount();
    for (int32_t voice = 0; voice < count; ++voice)
    {
        // The prefix already ends in a comma, so the first entry gets none. Values A, B and C give
        // "=0,A,B,C"; with no values the list stays "=0,".
        if (voice > 0) list += u",";
        list += GetValueText(voice);
    }
    return list;
}

bool Ctl_Text::WantsBrowseButton()
{
    IPlug* out = GetPlugByName(CString(u"Text Out"));
    if (!out) return false;
    it_plug_destinations it(out);
    it.First();
    // An unwired plug leaves the iterator done at once, which gives false. CreatePanelControls
    // asks once per build, so new wiring shows only after a rebuild.
    return !it.IsDone() && it.CurrentItem() && it.CurrentItem()->IsFilename();
}

void Ctl_Text::CreatePanelControls(void* parentVisual, void*)
{
    auto* parent = static_cast<CVisualOb*>(parentVisual);
    if (!parent) return;
    auto* edit = new CMyEdit(CRect(), kText);
    edit->SetFlags(CVisualOb::kOwned, true);
    parent->SetFlags(kTextParentFlags, true);
    ks::panel::watchParameter(*edit, *this);
    if (!WantsBrowseButton())
    {
        parent->AddChild(edit);
        link_.Connect(*this, parent);
        return;
    }
    auto* group = new CGroup();
    group->SetSpacing(0, 0);
    group->AddItem(edit, 0, 0);
    group->SetFlags(kTextGroupFlags, true);
    auto* browse = new CMyBrowseButton2();
    browse->SetFlags(CVisualOb::kOwned, true);
    // The path pin is tied to the same value field that the typed text uses, so a picked file
    // replaces the text; the second pin supplies the file extension.
    ks::panel::connectControlPin(*this, parent, browse->GetPin(CMyBrowseButton2::kPath), kFieldValue);
    ks::panel::connectControlPin(*this, parent, browse->GetPin(CMyBrowseButton2::kExtension),
                                 kFieldFileExtension);
    group->AddItem(browse, 0, 1);
    parent->AddChild(group);
    link_.Connect(*this, parent);
}
