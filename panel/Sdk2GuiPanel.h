#pragma once
// The drawn GUI of an older-interface external module (CPlugin2) on a panel: the module's drawing
// (an owner-drawn owner) whose visuals forward painting, the mouse, opening and closing to the
// module's GUI object, and which answers the GUI object's calls about those visuals.
//
// Painting hands the GUI object a cairo context whose origin is the visual's top-left corner,
// clipped to the visual and restored after the call. Mouse calls carry the point in the visual's
// coordinates and the mouse flags as the bits of a float. Every call points to a block of the
// visual's width, height and the visual itself; a visual the GUI object names in its calls must be
// one of the drawing's visuals or one of their ancestors, anything else is answered with 0 and
// touched nowhere. GUI side only.

#include "document/CPlugin2.h"
#include "gui/OwnerDrawn.h"

class Sdk2GuiPanel : public Sdk2GuiDrawing, public hasOwnerDrawn
{
public:
    explicit Sdk2GuiPanel(CPlugin2& module);

    /// The drawing of `module`, made on first use.
    static Sdk2GuiPanel& Of(CPlugin2& module);

    // Sdk2GuiDrawing.
    intptr_t VisualCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer) override;

    // hasOwnerDrawn: host opcodes 2 to 5, 8 and 9.
    CSize GetPreferredSize() override;
    void OnPaint(CVisualOb* host, CDC& dc) override;
    void OnLButtonDown(CVisualOb* host, UINT flags, int x, int y) override;
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override;
    void OnMouseMove(CVisualOb* host, UINT flags, int x, int y) override;
    void OnOpen(CVisualOb* host) override;
    void OnClose(CVisualOb* host) override;

private:
    /// `word` when it is one of the drawing's visuals or an ancestor of one, else null.
    CVisualOb* KnownVisual(const void* word) const;
    void Mouse(int32_t opcode, CVisualOb* host, UINT flags, int x, int y);

    CPlugin2& module_;
};
