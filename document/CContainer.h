#pragma once
// CContainer: a sub-patch of the design, holding modules, sub-containers and the wires between them.
//
// THE MINIMAL PART ONLY: the child list (owned), adding and removing children, the IO module lookup
// and the selection of siblings, which modules, wires and container IO plugs need. The archive record,
// views, patches, skin and the DSP and panel builds come with the rest of the class (it is not yet a
// serialisable class of the archive). GUI side only.

#include "document/CUG.h"
#include "platform/afx/Collections.h"

class CContainer : public CUG
{
    DECLARE_DYNAMIC(CContainer)

public:
    CContainer() = default;
    explicit CContainer(Module_Info* info) : CUG(info) {}
    /// Deletes the children from the back of the list.
    ~CContainer() override;

    /// Front of the list; a wire goes to the end. Sets the parent and sends code 17.
    void AddChild(CDocOb* child);
    /// The child sends code 8 until its listeners detach, then leaves the list (not deleted).
    void RemoveChild(CDocOb* child);
    /// A new wire between the plugs, added as a child.
    CLine2* AddLine(IPlug* a, IPlug* b);
    /// The child module with the IO-module flag; one "IO Mod" from the catalogue is made when none
    /// exists (null when the catalogue has none).
    CUG* EnsureIoModule();
    CUG* FindIoModule();

    void SetSelectionOfOthers(bool selected, CDocOb* except) override;
    void CollectChildren(std::vector<CDocOb*>& out) override;
    void ForgetLoadedLinks() override;
    bool ShowsControlsOnParent() override { return controlsOnParent_; }
    void SetControlsOnParent(bool on) { controlsOnParent_ = on; }

    const CList<CDocOb*, CDocOb*>& GetChildren() const { return children_; }

private:
    CList<CDocOb*, CDocOb*> children_;
    bool controlsOnParent_ = false;
};
