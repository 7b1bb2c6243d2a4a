#pragma once
// The patch selector of a module with patches, drawn on its panel (and on the structure view of a
// container that holds the patch automator): the current program's number and name in the skin's
// "tty" style, "EDIT" right-aligned to x 126 below it, and a green triangle at the top right. A click
// on the triangle pops the program list up as a menu whose entries select the programs; a click on
// "EDIT" asks the module for its panel view. The module's own menu command handling is not used
// (a container's does nothing): a chosen entry sets the program here.
//
// One selector per module, made at the first build and kept until the module goes; every view that
// shows the module has a host of its own. GUI side only.

#include "gui/OwnerDrawn.h"

class CUG_with_patches;

namespace ks::panel
{
class PatchSelector final : public hasOwnerDrawn, public Notifiable
{
public:
    /// The menu command of the first program's entry; the entry of program n is this + n.
    static constexpr int kFirstProgramCommand = 34928;
    static constexpr int kLastProgramCommand = 35055;
    /// The triangle's corners: (118, 2), (126, 2), (122, 6).
    static constexpr int kTriangleLeft = 118;
    static constexpr int kTriangleRight = 126;
    static constexpr int kTriangleTop = 2;
    static constexpr int kTriangleBottom = 6;
    /// Where "EDIT" ends and starts.
    static constexpr int kEditRight = 126;
    static constexpr int kEditTop = 20;

    /// The selector of `module`, made at the first call.
    static PatchSelector& Of(CUG_with_patches& module);

    /// A host as every owner-drawn module makes it; the selector then stands last among the module's
    /// listeners, so that the hosts hear of the module's end (their parents delete them) first.
    CVisualOb* CreateVisual(CVisualOb* parent, void* pinMap) override;
    /// "%3d %s" (current program + 1, its name), "EDIT" (remembered as the edit spot), the triangle.
    void OnPaint(CVisualOb* host, CDC& dc) override;
    /// Released on the edit spot: the module's panel view; on the triangle: the program list as a
    /// menu at (118, 2) of the drawing.
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override;
    /// 34928 + n selects program n (the host is redrawn); others are not taken.
    bool OnMenuCommand(CVisualOb* host, int id) override;
    /// 128 x 50.
    CSize GetPreferredSize() override { return CSize(128, 50); }
    /// The module going away (code 8) takes the selector with it.
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;

    /// The rectangle of "EDIT" at the last paint (empty before the first).
    CRect GetEditSpot() const { return editSpot_; }

private:
    explicit PatchSelector(CUG_with_patches& module);
    ~PatchSelector() override;

    CUG_with_patches& module_;
    CRect editSpot_;
};
} // namespace ks::panel
