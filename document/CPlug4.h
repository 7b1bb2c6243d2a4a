#pragma once
// CPlug4: the plug of every design written after version 110000; CPlugIO4: the plug at a container
// boundary, paired with its twin on the other side.
//
// A plug belongs to its module, holds the wires that end at it (and deletes them with itself), and is
// the top of its own description chain: decorators in ascending priority, then the shared pin
// description. Decorators (and a self-contained description) belong to the plug; the shared
// description does not, unless the plug keeps a private copy of a description its module type no
// longer has. A spare is a plug of an auto-duplicating pin without wires: its first wire turns it into
// a used plug and makes the next spare; losing its last wire deletes it. GUI side only.

#include "document/DesignLoad.h"
#include "document/IPlug.h"
#include "document/InterfaceObject.h"
#include "document/PlugDecorators.h"
#include "engine/Notifier.h"

#include <memory>

class InterfaceObject;
class Module_Info;

class CPlug4 : public IPlug, public PlugDescriptionDecorator, public Notifier, public ks::LoadedLinks
{
    DECLARE_SERIAL(CPlug4)

public:
    CPlug4() = default;
    CPlug4(CUG* owner, IPlugDescriptionDecorator* description)
        : PlugDescriptionDecorator(description), owner_(owner)
    {
    }
    /// Deletes its wires, sends code 8, lets the chain go (decorators delete themselves).
    ~CPlug4() override;

    /// Loads: the top of the description chain (any description class), then the wire list.
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    bool HasEditableValue() override { return wrapped_->HasEditableValue(this); }
    bool IsRenamable() override { return wrapped_->IsRenamable(this); }
    bool AcceptsAnotherLine() override { return wrapped_->AcceptsAnotherLine(this); }
    bool IsRemovableSpare() override { return wrapped_->IsRemovableSpare(this); }
    bool Query4() override { return wrapped_->Query4(this); }
    bool UsesOwnValue() override { return wrapped_->UsesOwnValue(this); }
    bool IgnoresPatchChange() override { return wrapped_->IgnoresPatchChange(this); }
    bool IsShownOnModule() override { return wrapped_->IsShownOnModule(this); }
    bool IsFilename() override { return wrapped_->IsFilename(this); }
    bool IsSpare() override { return wrapped_->IsSpare(this); }
    bool HasNoDspPin() override { return wrapped_->HasNoDspPin(this); }
    bool IsAutoRename() override { return wrapped_->IsAutoRename(this); }
    bool IsParameterPin() override { return wrapped_->IsParameterPin(this); }
    bool HasHostConnect() override { return wrapped_->HasHostConnect(this); }
    bool IsPolyphonic() override { return wrapped_->IsPolyphonic(this); }
    bool IsAutoConfigureParameter() override { return wrapped_->IsAutoConfigureParameter(this); }
    int32_t GetParameterId() override { return wrapped_->GetParameterId(this); }
    int32_t GetParameterField() override { return wrapped_->GetParameterField(this); }
    CString GetHostConnect() override { return wrapped_->GetHostConnect(this); }
    bool IsGuiPin() override { return wrapped_->IsGuiPin(this); }
    bool IsSdk2Pin() override { return wrapped_->IsSdk2Pin(this); }
    bool IsDualGuiDspPin() override { return wrapped_->IsDualGuiDspPin(this); }
    bool IsMinimised() override { return wrapped_->IsMinimised(this); }
    bool ConfiguresParameterList() override { return wrapped_->ConfiguresParameterList(this); }
    bool IsIoPlug() override { return wrapped_->IsIoPlug(this); }
    bool IsUnroutedIoPlug() override { return wrapped_->IsUnroutedIoPlug(this); }
    bool KeepsOwnValue() override { return wrapped_->KeepsOwnValue(this); }
    uint8_t GetSuppressed() override { return suppressed_; }
    bool IsAutoDuplicate() override { return wrapped_->IsAutoDuplicate(this); }
    bool RequiresMatchingList() override { return wrapped_->RequiresMatchingList(this); }
    bool IsPrivate() override { return wrapped_->IsPrivate(this); }
    bool IsAutoEnumList() override { return wrapped_->IsAutoEnumList(this); }
    bool IsConnectedTo(IPlug* other) override;
    CUG* GetOwner() override { return owner_; }
    IPlug* GetFirstConnectedPlug() override;
    CString GetCurrentValueText() override { return wrapped_->GetCurrentValueText(this); }
    CString GetName() override { return wrapped_->GetName(this); }
    int32_t GetDatatype() override { return wrapped_->GetDatatype(this); }
    CString GetHint() override { return wrapped_->GetHint(this); }
    CString GetFileExtension() override { return wrapped_->GetFileExtension(this); }
    int32_t GetLineCount() override { return lines_.GetCount(); }
    bool IsConnectedToActiveModule() override;
    CString GetValueText() override { return wrapped_->GetDefault(this); }
    void GetLinkedValue(IPlug*& plug, CString& text) override;
    CString GetEnumListText() override;
    int32_t GetDirection() override { return wrapped_->GetDirection(this); }
    UPlug* GetDspPlug() override { return wrapped_->GetDspPlug(this); }
    CString GetHelpText() override { return wrapped_->GetHelpText(this); }
    PinRange GetRange() override { return wrapped_->GetRange(this); }
    CString GetUnits() override { return wrapped_->GetUnits(this); }
    CLineList& GetLines() override { return lines_; }
    CObject* GetObject() override { return this; }
    void SetLinkedValue(IPlug* plug, const CString& text) override;
    void SetSuppressed(uint8_t suppressed) override { suppressed_ = suppressed; }
    void SetValue(const CString& text) override;
    void SetDefault(const CString& text) override;
    void SetName(const CString& name) override { wrapped_->SetName(this, name); }
    void ForwardNotification() override { wrapped_->Notification50(this); }
    void SetOwner(CUG* owner) override { owner_ = owner; }
    void AddLine(CLine2* line) override;
    void Disconnect() override { wrapped_->OnDisconnect(this); }
    void Unlink() override { wrapped_->OnUnlink(this); }
    void OnCreate(bool loaded) override;
    void RemoveLine(CLine2* line) override;
    void OnLineRemoved() override;
    void DeleteAllLines() override;
    void NotifyLines(int32_t code, intptr_t data) override;
    void Operation67() override {}
    void PropagateUpstream(IPlug* origin, int32_t code) override;
    void PropagateDownstream(IPlug* origin, int32_t code) override;
    void NotifyConnectionsChanged() override { wrapped_->OnConnectionsChanged(this); }
    IPlug* DuplicatePlug() override;
    IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator* decorator) override;
    void RemoveDecorator(IPlugDescriptionDecorator* decorator) override;
    void Notify(int32_t code, intptr_t data) override { Notifier::Notify(code, data); }
    int32_t GetId() override { return wrapped_->GetId(this); }
    void SetId(int32_t id) override { wrapped_->SetId(this, id); }
    IPlug* FindInDirection(int32_t direction) override;
    generic_feature* GetValueHolder() override { return wrapped_->GetValueHolder(this); }
    generic_control* GetControlHolder() override { return wrapped_->GetControlHolder(this); }

    /// The head of the chain (the topmost decorator or the description).
    IPlugDescriptionDecorator* GetChainHead() { return wrapped_; }
    /// The innermost description of the chain.
    IPlugDescriptionDecorator* GetDescription();
    /// Makes `description` the innermost element and keeps it for the plug's life.
    void KeepDescription(std::unique_ptr<InterfaceObject> description);
    /// The id of another module's description that the design lists this plug's pin description
    /// under (and its own module's does not), and that pin's name: the plug names a pin of another
    /// module. Empty when it names none; set while the design loads (before the plug binds to its
    /// module's pins, which may give it another name).
    const CString& GetOtherModulesPin() const { return otherModulesPin_; }
    const CString& GetOtherModulesPinName() const { return otherModulesPinName_; }
    void SetOtherModulesPin(const CString& moduleId, const CString& pinName)
    {
        otherModulesPin_ = moduleId;
        otherModulesPinName_ = pinName;
    }

protected:
    /// The plug's own propagation steps, run once per plug and propagation.
    virtual void propagateUpstreamStep(IPlug* origin, int32_t code);
    virtual void propagateDownstreamStep(IPlug* origin, int32_t code);
    void addLineAsPlug(CLine2* line);
    /// The element directly above the innermost description (a decorator or this plug).
    IPlugDescriptionDecorator* elementAboveDescription();
    /// This duplicated patch-memory output's own parameter: a copy of the record `describedId` of
    /// `info` under the next free parameter id, made by the owner's patch manager and bound.
    void TakeOwnParameter(Module_Info* info, int32_t describedId);

    CUG* owner_ = nullptr; // not owned
    CLineList lines_;
    IPlug* linkedPlug_ = nullptr;
    CString linkedText_;
    uint8_t suppressed_ = 0;
    // A private copy of a description the module type's record lacks (the loaded one goes with the
    // design's records); the bottom of the chain then points at it.
    std::unique_ptr<InterfaceObject> keptDescription_;
    CString otherModulesPin_;
    CString otherModulesPinName_;
};

class CPlugIO4 : public CPlug4
{
    DECLARE_SERIAL(CPlugIO4)

public:
    CPlugIO4() = default;
    CPlugIO4(CUG* owner, IPlugDescriptionDecorator* description) : CPlug4(owner, description) {}
    /// The twin forgets this plug; then as CPlug4.
    ~CPlugIO4() override;

    /// Loads the CPlug4 record, direction and datatype (16 bits each), then the twin (a CPlugIO4).
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    bool IsRemovableSpare() override { return isFree(); }
    bool IsSpare() override { return isFree(); }
    bool HasNoDspPin() override { return true; }
    bool IsGuiPin() override;
    bool IsIoPlug() override { return true; }
    bool IsUnroutedIoPlug() override;
    bool IsAutoDuplicate() override { return true; }
    int32_t GetDatatype() override { return datatype_; }
    int32_t GetDirection() override { return direction_; }
    CString GetFileExtension() override;
    CString GetEnumListText() override;
    PinRange GetRange() override;
    void SetName(const CString& name) override;
    void AddLine(CLine2* line) override;
    void Disconnect() override;
    IPlug* FindInDirection(int32_t direction) override;
    generic_feature* GetValueHolder() override;
    generic_control* GetControlHolder() override { return nullptr; }

    CPlugIO4* GetTwin() const { return twin_; }
    void SetTwin(CPlugIO4* twin) { twin_ = twin; }
    void SetTypeAndDirection(int32_t datatype, int32_t direction)
    {
        datatype_ = datatype;
        direction_ = direction;
    }

protected:
    void propagateUpstreamStep(IPlug* origin, int32_t code) override;
    void propagateDownstreamStep(IPlug* origin, int32_t code) override;

private:
    bool isFree() { return lines_.GetCount() == 0 && (!twin_ || twin_->GetLineCount() == 0); }
    /// Pairs with the last spare IO plug on the other side of the boundary; false when there is none.
    bool linkTwin();

    CPlugIO4* twin_ = nullptr; // not owned
    int32_t direction_ = 0;
    int32_t datatype_ = 5;
};
