#pragma once
// CUGWndTitle: the title bar of a module's window: a text label whose colours follow the module's
// selection like a window caption (in the structure view, view mode 256) and which can show a small
// icon at the right end of its parent: icon 139 while style bit 0x2 is set, else icon 141 while bit
// 0x20 is set, else an icon of its own.
//
// The module switches the two bits with its notifications 19 (bit 0x2) and 44 (bit 0x20), whose data
// is the byte value (not 0: set). The title listens to the module from construction to destruction;
// the module is not owned. GUI side only.

#include "gui/TextLabels.h"

class CUG;

class CUGWndTitle : public CMyTextLabel
{
public:
    static constexpr uint32_t kInitialFlags = 0x2010;
    static constexpr int32_t kSelectionCode = 9;
    static constexpr int32_t kIconCode = 19;
    static constexpr int32_t kMarkCode = 44;

    /// An empty title for `module` (may be null), listening to it.
    explicit CUGWndTitle(CUG* module);
    ~CUGWndTitle() override;

    /// 9: caption colours by the module's selection (view mode 256 only); 19 and 44: the icon bits;
    /// others as a label.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;
    /// Opens, then takes the colours of the module's selection.
    void Open() override;
    /// 10 x 10, wider by a small icon when one of its own is set or bit 0x2 is.
    CSize GetPreferredSize() override;
    /// The label, then the icon.
    void OnPaint(CDC& dc) override;

    /// The icon of its own (0: none).
    void SetIconId(int id) { iconId_ = id; }
    int GetIconId() const { return iconId_; }
    /// The icon shown now (0: none).
    int GetShownIcon() const;

private:
    CUG* module_; // not owned
    int iconId_ = 0;
};
