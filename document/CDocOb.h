#pragma once
// CDocOb: the base of every object of a design (placed modules, containers, wires).
//
// A document object has a run-time class and an archive record, observers (views, labels, parents)
// told of its changes by code, editable parameters, embedded values, and a handle by which messages
// from the DSP side reach it. It points at its module type's catalogue record (not owned; null for a
// wire) and at the container that holds it (not owned; null for the root). Every record reads the base
// record first and gates its fields on the document version. GUI side only.
//
// Notification codes: 7 a child changed its structure, 8 being removed (listeners detach), 9 selection
// changed, 10 title changed, 17 child added, 19 excluded toggled, 20 skin changed, 28 patches changed,
// 35 rectangle changed / wire highlighted, 36 wire highlighted, 44 panel byte changed, 60 "sdk" data.

#include "document/DesignLoad.h"
#include "document/Iterators.h"
#include "engine/MessageTarget.h"
#include "engine/Notifier.h"
#include "patch/Variable.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"

#include <cstdint>

class CContainer;
class CKestruneDocBase;
class CPatchManager;
class HandleRegistry;
class Module_Info;
class generic_parameter;

/// View kinds.
namespace ks
{
inline constexpr int32_t kViewPanel = 128;
inline constexpr int32_t kViewStructure = 256;
inline constexpr int32_t kViewProperties = 512;
} // namespace ks

class CDocOb : public CObject,
               public Notifier,
               public HasParameters,
               public has_features,
               public ui_msg_target,
               public ks::LoadedLinks
{
    DECLARE_SERIAL(CDocOb)

public:
    enum Code : int32_t
    {
        kChildChanged = 7,
        kRemoving = 8,
        kSelectionChanged = 9,
        kTitleChanged = 10,
        kChildAdded = 17,
        kExcludedToggled = 19,
        kSkinChanged = 20,
        kPatchesChanged = 28,
        kRectChanged = 35,
        kHighlighted = 36,
        kPanelByteChanged = 44,
        kSdkData = 60,
    };

    explicit CDocOb(Module_Info* info = nullptr) : moduleInfo_(info) {}
    ~CDocOb() override;

    /// Loads the record: from version 110001 the module description and the handle; below 59 a former
    /// parent link that is dropped. A handle outside 0..2^31-1 (the engine's reserved ones, -1, -2)
    /// is taken as no handle: the object gets a fresh one when it is registered.
    void Serialize(CArchive& ar) override;

    /// Enters the object's handle into the registry (a fresh one on a clash or when it has none).
    virtual void RegisterHandles(HandleRegistry& registry);
    /// Called once after the object exists and is linked to its parent.
    virtual void OnCreate(bool loaded);
    virtual void ModuleInfoHook(Module_Info*) {}
    virtual void BroadcastHook(int32_t) {}
    /// The parent's document; null without a parent.
    virtual CKestruneDocBase* GetDocument();
    /// The document of this system opens no views; this only builds the title it would have.
    virtual void OpenPropertiesView() {}
    virtual void OnMenuCommand(int32_t, int32_t) {}
    virtual CRect GetViewWindowRect(int32_t) { return CRect(); }
    virtual void SetViewWindowRect(int32_t, const RECT&) {}
    virtual void PopulateView(void*) {}
    virtual void CreateVisual(void*, void*) {}
    virtual void EmptyHook14(intptr_t) {}
    virtual void BuildContextMenu(void*, int32_t, int32_t, intptr_t) {}
    /// Removes the object from its parent (after code 8) and destroys it.
    virtual void Delete();
    virtual void OpenStructureView() {}
    virtual void SetParent(CContainer* parent) { parent_ = parent; }
    virtual void SetParentDeep(CContainer* parent) { parent_ = parent; }
    virtual CRect GetRect(int32_t) { return CRect(); }
    virtual void SetRect(int32_t, const RECT&) {}
    virtual CString GetTitle() { return CString(); }
    virtual void SetTitle(const CString&) {}
    /// One idle call; true asks for more. Called for objects that asked for idle calls (WantIdle).
    virtual bool OnIdle() { return false; }
    virtual void EmptyHook25(intptr_t) {}
    virtual void SetSelectionOfOthers(bool, CDocOb*) {}
    /// When exclusive, the siblings are deselected first; a change of value sends code 9.
    virtual void SetSelected(bool selected, bool exclusive);
    virtual int32_t GetModuleFlags();
    virtual CPoint GetViewOrigin(int32_t) { return CPoint(0, 0); }
    virtual CPatchManager* GetPatchManager();

    /// The objects this one owns as children (a container's); none for others. Used when a load
    /// commits to know what the tree reaches.
    virtual void CollectChildren(std::vector<CDocOb*>&) {}

    GenericIterator<generic_parameter>* CreateParameterIterator() override;
    void ForgetLoadedLinks() override { parent_ = nullptr; }

    /// "<module name>" or "<module name> '<title>'" when the title differs from the module name.
    CString GetPropertiesTitle();
    /// Marks the document modified (the document of this system ignores it).
    void SetModified() {}
    /// Asks the application of the object's document to call OnIdle on each of its idle turns (until
    /// OnIdle answers false or CancelIdle); nothing for an object outside a document.
    void WantIdle();
    /// Takes the object off its application's idle list (also done when the object goes).
    void CancelIdle();

    Module_Info* GetModuleInfo() const { return moduleInfo_; }
    void SetModuleInfo(Module_Info* info) { moduleInfo_ = info; }
    CContainer* GetParent() const { return parent_; }
    bool IsSelected() const { return selected_; }
    bool GetMark() const { return mark_; }
    void SetMark(bool mark) { mark_ = mark; }

protected:
    bool mark_ = false;
    bool selected_ = false;
    Module_Info* moduleInfo_ = nullptr; // not owned
    CContainer* parent_ = nullptr;      // not owned

private:
    CKestruneDocBase* idleDocument_ = nullptr; // the document whose application was asked for idle calls
};
