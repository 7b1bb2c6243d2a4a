/*
 * Turns a module's notifications into the look of its title label: the selection sets caption
 * colours, and two style bits decide which small icon is painted over the label. Notifications and
 * opening change this state, while measuring and painting just read it. The module pointer becomes
 * null once the module announces its destruction.
 */
#include "gui/CUGWndTitle.h"

#include "document/CUG.h"
#include "platform/win/CDC.h"
#include "platform/win/Pictures.h"

namespace
{
constexpr int kStructureView = ks::kViewStructure;
} // namespace

CUGWndTitle::CUGWndTitle(CUG* module) : module_(module)
{
    SetFlags(kInitialFlags, true);
    SetDocObject(module);
    if (module_) module_->Attach(this);
}

CUGWndTitle::~CUGWndTitle()
{
    // Null when the module was destroyed first, so a dead module is not called.
    if (module_) module_->Detach(this);
}

void CUGWndTitle::OnNotify(Notifier* notifier, int32_t code, intptr_t data)
{
    switch (code)
    {
    case kSelectionCode:
    {
        if (GetViewMode() != kStructureView) return;
        const bool selected = module_ && module_->IsSelected();
        SetTextColour(GetSysColor(selected ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        SetBackgroundColour(GetSysColor(selected ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        return;
    }
    case kIconCode:
        setStyleBit(kIconFlag, uint8_t(data) != 0);
        return;
    case kMarkCode:
        setStyleBit(kMarkFlag, uint8_t(data) != 0);
        return;
    default:
        // Cleared before the base class acts, because handling this code may delete the title,
        // whose destructor tests module_.
        if (code == Notifier::kDestroying && notifier == module_) module_ = nullptr;
        CMyTextLabel::OnNotify(notifier, code, data);
        return;
    }
}

void CUGWndTitle::Open()
{
    CMyTextLabel::Open();
    // Sends itself the selection code, since the module may have been selected before now; the
    // handler asks the module and ignores the data.
    OnNotify(module_, kSelectionCode, module_ && module_->IsSelected() ? 1 : 0);
}

CSize CUGWndTitle::GetPreferredSize()
{
    CSize size(10, 10);
    if (iconId_ != 0 || (GetStyleBits() & kIconFlag)) size.cx += GetSystemMetrics(SM_CXSMICON);
    return size;
}

int CUGWndTitle::GetShownIcon() const
{
    if (GetStyleBits() & kIconFlag) return int(IDI_EXCLUDED);
    if (GetStyleBits() & kMarkFlag) return int(IDI_TITLE_MARK);
    return iconId_;
}

void CUGWndTitle::OnPaint(CDC& dc)
{
    CMyTextLabel::OnPaint(dc);
    const int id = GetShownIcon();
    if (id == 0) return;
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    const HICON icon = LoadIcon(UINT(id), cx, cy);
    // An icon without picture draws nothing.
    if (!icon) return;
    // For a parent 200 wide and a 16-pixel icon, the left edge is 184.
    const int width = GetParent() ? GetParent()->GetClientRect().Width() : GetClientRect().Width();
    dc.DrawIconEx(width - cx, 0, icon, cx, cy, 0, nullptr, DI_NORMAL);
}
