#pragma once
// IPlug: one pin of one placed module, as the document model, the views and the DSP build see it.
//
// Implemented by CPlug4 (designs after version 110000), CPlugIO4 (container boundaries) and CPlug2
// (legacy designs). A plug belongs to its module (CUG) and holds the wires (CLine2) that end at it; it
// answers every question about its pin through its description chain. Virtual operations keep the
// documented slot order. GUI side only.

#include "document/PinRange.h"
#include "platform/afx/CString.h"
#include "platform/afx/Collections.h"

#include <cstdint>

class CObject;
class CLine2;
class CUG;
class UPlug;
class generic_feature;
class generic_control;
class IPlugDescriptionDecorator;

using CLineList = CTypedPtrList<CObList, CLine2*>;

class IPlug
{
public:
    virtual bool HasEditableValue() = 0;          // 0
    virtual bool IsRenamable() = 0;               // 1
    virtual bool AcceptsAnotherLine() = 0;        // 2
    virtual bool IsRemovableSpare() = 0;          // 3
    virtual bool Query4() = 0;                    // 4
    virtual bool UsesOwnValue() = 0;              // 5
    virtual bool IgnoresPatchChange() = 0;        // 6
    virtual bool IsShownOnModule() = 0;           // 7
    virtual bool IsFilename() = 0;                // 8
    virtual bool IsSpare() = 0;                   // 9
    virtual bool HasNoDspPin() = 0;               // 10
    virtual bool IsAutoRename() = 0;              // 11
    virtual bool IsParameterPin() = 0;            // 12
    virtual bool HasHostConnect() = 0;            // 13
    virtual bool IsPolyphonic() = 0;              // 14
    virtual bool IsAutoConfigureParameter() = 0;  // 15
    virtual int32_t GetParameterId() = 0;         // 16
    virtual int32_t GetParameterField() = 0;      // 17
    virtual CString GetHostConnect() = 0;         // 18
    virtual bool IsGuiPin() = 0;                  // 19
    virtual bool IsSdk2Pin() = 0;                 // 20
    virtual bool IsDualGuiDspPin() = 0;           // 21
    virtual bool IsMinimised() = 0;               // 22
    virtual bool ConfiguresParameterList() = 0;   // 23
    virtual bool IsIoPlug() = 0;                  // 24
    virtual bool IsUnroutedIoPlug() = 0;          // 25
    virtual bool KeepsOwnValue() = 0;             // 26
    virtual uint8_t GetSuppressed() = 0;          // 27
    virtual bool IsAutoDuplicate() = 0;           // 28
    virtual bool RequiresMatchingList() = 0;      // 29
    virtual bool IsPrivate() = 0;                 // 30
    virtual bool IsAutoEnumList() = 0;            // 31
    virtual bool IsConnectedTo(IPlug* other) = 0; // 32
    virtual CUG* GetOwner() = 0;                  // 33
    virtual IPlug* GetFirstConnectedPlug() = 0;   // 34
    virtual CString GetCurrentValueText() = 0;    // 35
    virtual CString GetName() = 0;                // 36
    virtual int32_t GetDatatype() = 0;            // 37
    virtual CString GetHint() = 0;                // 38
    virtual CString GetFileExtension() = 0;       // 39
    virtual int32_t GetLineCount() = 0;           // 40
    virtual bool IsConnectedToActiveModule() = 0; // 41
    /// The plug's current value text.
    virtual CString GetValueText() = 0;                           // 42
    virtual void GetLinkedValue(IPlug*& plug, CString& text) = 0; // 43
    virtual CString GetEnumListText() = 0;                        // 44
    virtual int32_t GetDirection() = 0;                           // 45
    virtual UPlug* GetDspPlug() = 0;                              // 46
    virtual CString GetHelpText() = 0;                            // 47
    virtual PinRange GetRange() = 0;                              // 48
    virtual CString GetUnits() = 0;                               // 49
    virtual CLineList& GetLines() = 0;                            // 50
    /// The plug's serialisable-object part (its identity in an archive).
    virtual CObject* GetObject() = 0;                                  // 51
    virtual void SetLinkedValue(IPlug* plug, const CString& text) = 0; // 52
    virtual void SetSuppressed(uint8_t suppressed) = 0;                // 53
    virtual void SetValue(const CString& text) = 0;                    // 54
    virtual void SetDefault(const CString& text) = 0;                  // 55
    virtual void SetName(const CString& name) = 0;                     // 56
    virtual void ForwardNotification() = 0;                            // 57
    virtual void SetOwner(CUG* owner) = 0;                             // 58
    virtual void AddLine(CLine2* line) = 0;                            // 59
    virtual void Disconnect() = 0;                                     // 60
    virtual void Unlink() = 0;                                         // 61
    virtual void OnCreate(bool loaded) = 0;                            // 62
    virtual void RemoveLine(CLine2* line) = 0;                         // 63
    virtual void OnLineRemoved() = 0;                                  // 64
    virtual void DeleteAllLines() = 0;                                 // 65
    virtual void NotifyLines(int32_t code, intptr_t data) = 0;         // 66
    virtual void Operation67() = 0;                                    // 67
    virtual void PropagateUpstream(IPlug* origin, int32_t code) = 0;   // 68
    virtual void PropagateDownstream(IPlug* origin, int32_t code) = 0; // 69
    virtual void NotifyConnectionsChanged() = 0;                       // 70
    /// A new plug for this plug's pin (the next spare); the caller adds it to the module.
    virtual IPlug* DuplicatePlug() = 0;                                                        // 71
    virtual IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator* decorator) = 0; // 72
    virtual void RemoveDecorator(IPlugDescriptionDecorator* decorator) = 0;                    // 73
    virtual void Notify(int32_t code, intptr_t data) = 0;                                      // 74
    virtual int32_t GetId() = 0;                                                               // 75
    virtual void SetId(int32_t id) = 0;                                                        // 76
    virtual IPlug* FindInDirection(int32_t direction) = 0;                                     // 77
    virtual generic_feature* GetValueHolder() = 0;                                             // 78
    virtual generic_control* GetControlHolder() = 0;                                           // 79
    virtual ~IPlug() = default;                                                                // 80
};

/// The order in which a module keeps its plugs: non-IO plugs first; then, on modules that are not
/// built in, GUI plugs first; then by pin id.
bool PlugOrderLess(IPlug* a, IPlug* b);

/// Whether a new line between a and b is allowed; `message` gets the reason when it is not.
bool CanConnect(IPlug* a, IPlug* b, CString& message);
