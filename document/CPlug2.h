#pragma once
// CPlug2: a plug of a legacy design (up to version 110000): a pin id, a value text and the wires.
//
// It has no description of its own: every answer comes from its module type's DSP pin at the pin id's
// position, or from one shared fallback description ("?", audio input) when the record has no such
// pin. A legacy plug is read and shown, never edited: it takes no new wires, decorators or values.
// Owned by its module; deletes its wires with itself. GUI side only.

#include "document/DesignLoad.h"
#include "document/IPlug.h"
#include "patch/GenericParameter.h"
#include "platform/afx/CObject.h"

class InterfaceObject;

class CPlug2 : public CObject, public IPlug, public generic_parameter, public ks::LoadedLinks
{
    DECLARE_SERIAL(CPlug2)

public:
    CPlug2() = default;
    CPlug2(CUG* owner, int16_t pinId, const CString& value) : value_(value), pinId_(pinId), owner_(owner) {}
    ~CPlug2() override;

    /// Loads: pin id (16 bits), value text, and from version 36 the wire list.
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    /// The module type's DSP pin at the pin id's position, or the shared fallback description.
    InterfaceObject* GetDescription();
    /// The fallback: "?", input, audio, metadata "-1".
    static InterfaceObject* FallbackDescription();

    bool HasEditableValue() override { return false; }
    bool IsRenamable() override { return false; }
    bool AcceptsAnotherLine() override { return true; }
    bool IsRemovableSpare() override { return true; }
    bool Query4() override { return false; }
    bool UsesOwnValue() override { return false; }
    bool IgnoresPatchChange() override;
    bool IsShownOnModule() override { return true; }
    bool IsFilename() override { return false; }
    bool IsSpare() override { return true; }
    bool HasNoDspPin() override;
    bool IsAutoRename() override;
    bool IsParameterPin() override;
    bool HasHostConnect() override { return false; }
    bool IsPolyphonic() override { return false; }
    bool IsAutoConfigureParameter() override { return false; }
    int32_t GetParameterId() override { return -1; }
    int32_t GetParameterField() override { return -1; }
    CString GetHostConnect() override { return {}; }
    bool IsGuiPin() override;
    bool IsSdk2Pin() override;
    bool IsDualGuiDspPin() override;
    bool IsMinimised() override;
    bool ConfiguresParameterList() override { return false; }
    bool IsIoPlug() override { return false; }
    bool IsUnroutedIoPlug() override { return false; }
    bool KeepsOwnValue() override;
    uint8_t GetSuppressed() override { return suppressed_; }
    bool IsAutoDuplicate() override;
    bool RequiresMatchingList() override;
    bool IsPrivate() override;
    bool IsAutoEnumList() override { return false; }
    bool IsConnectedTo(IPlug*) override { return false; }
    CUG* GetOwner() override { return owner_; }
    IPlug* GetFirstConnectedPlug() override;
    CString GetCurrentValueText() override { return {}; }
    CString GetName() override;
    int32_t GetDatatype() override;
    CString GetHint() override;
    CString GetFileExtension() override { return {}; }
    int32_t GetLineCount() override { return lines_.GetCount(); }
    bool IsConnectedToActiveModule() override { return false; }
    /// The stored value text (also the parameter's raw value).
    CString GetValueText() override { return value_; }
    void GetLinkedValue(IPlug*& plug, CString& text) override
    {
        plug = linkedPlug_;
        text = linkedText_;
    }
    CString GetEnumListText() override { return {}; }
    int32_t GetDirection() override;
    UPlug* GetDspPlug() override { return nullptr; }
    CString GetHelpText() override { return GetHint(); }
    PinRange GetRange() override;
    CString GetUnits() override { return {}; }
    CLineList& GetLines() override { return lines_; }
    CObject* GetObject() override { return this; }
    void SetLinkedValue(IPlug*, const CString&) override {}
    void SetSuppressed(uint8_t suppressed) override { suppressed_ = suppressed; }
    void SetValue(const CString&) override {}
    void SetDefault(const CString&) override {}
    void SetName(const CString&) override {}
    void ForwardNotification() override {}
    void SetOwner(CUG* owner) override { owner_ = owner; }
    void AddLine(CLine2*) override {}
    void Disconnect() override {}
    void Unlink() override {}
    void OnCreate(bool) override {}
    void RemoveLine(CLine2* line) override;
    void OnLineRemoved() override {}
    void DeleteAllLines() override;
    void NotifyLines(int32_t, intptr_t) override {}
    void Operation67() override {}
    void PropagateUpstream(IPlug*, int32_t) override {}
    void PropagateDownstream(IPlug*, int32_t) override {}
    void NotifyConnectionsChanged() override {}
    IPlug* DuplicatePlug() override { return nullptr; }
    IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator*) override { return nullptr; }
    void RemoveDecorator(IPlugDescriptionDecorator*) override {}
    void Notify(int32_t, intptr_t) override {}
    int32_t GetId() override { return pinId_; }
    void SetId(int32_t id) override { pinId_ = int16_t(id); }
    IPlug* FindInDirection(int32_t direction) override;
    generic_feature* GetValueHolder() override { return nullptr; }
    generic_control* GetControlHolder() override { return nullptr; }

    // The parameter view of a legacy plug: read-only.
    CString GetReservedText() override { return {}; }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return false; }
    bool IsEditable() override { return false; }
    void SetValueText(const CString&) override {}
    int32_t GetKind() override { return GetDatatype(); }
    CString GetEnumList() override { return {}; }
    CString GetExtraText() override { return {}; }
    bool GetExtraFlag() override { return false; }

private:
    uint32_t flags();

    uint8_t suppressed_ = 0;
    IPlug* linkedPlug_ = nullptr;
    CString linkedText_;
    CString value_;
    int16_t pinId_ = 0;
    CLineList lines_;
    CUG* owner_ = nullptr;
};
