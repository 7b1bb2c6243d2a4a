#pragma once
// IPlugDescriptionDecorator: every question about a pin, asked on behalf of one plug.
//
// Answered by the shared pin description (InterfaceObject), by the decorators a plug stacks on top of
// it (PlugDescriptionDecorator and its subclasses) and by self-contained descriptions. Every query
// receives the asking plug, so an answer may depend on that plug's wires and owner; a decorator
// answers a few questions itself and passes the rest down its chain. The virtual operations keep the
// documented slot order. GUI side only.

#include "document/PinRange.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <utility>

class CObject;
class CLine2;
class IPlug;
class UPlug;
class generic_feature;
class generic_control;

class IPlugDescriptionDecorator
{
public:
    virtual bool HasEditableValue(IPlug* plug) = 0;                // 0
    virtual bool IsRenamable(IPlug* plug) = 0;                     // 1
    virtual bool AcceptsAnotherLine(IPlug* plug) = 0;              // 2
    virtual bool IsRemovableSpare(IPlug* plug) = 0;                // 3
    virtual bool Query4(IPlug* plug) = 0;                          // 4
    virtual bool UsesOwnValue(IPlug* plug) = 0;                    // 5
    virtual bool IgnoresPatchChange(IPlug* plug) = 0;              // 6
    virtual bool IsShownOnModule(IPlug* plug) = 0;                 // 7
    virtual bool IsFilename(IPlug* plug) = 0;                      // 8
    virtual bool IsSpare(IPlug* plug) = 0;                         // 9
    virtual bool HasNoDspPin(IPlug* plug) = 0;                     // 10
    virtual bool IsAutoRename(IPlug* plug) = 0;                    // 11
    virtual bool IsParameterPin(IPlug* plug) = 0;                  // 12
    virtual bool HasHostConnect(IPlug* plug) = 0;                  // 13
    virtual bool IsPolyphonic(IPlug* plug) = 0;                    // 14
    virtual bool IsAutoConfigureParameter(IPlug* plug) = 0;        // 15
    virtual int32_t GetParameterId(IPlug* plug) = 0;               // 16
    virtual int32_t GetParameterField(IPlug* plug) = 0;            // 17
    virtual CString GetHostConnect(IPlug* plug) = 0;               // 18
    virtual bool IsGuiPin(IPlug* plug) = 0;                        // 19
    virtual bool IsSdk2Pin(IPlug* plug) = 0;                       // 20
    virtual bool IsDualGuiDspPin(IPlug* plug) = 0;                 // 21
    virtual bool IsMinimised(IPlug* plug) = 0;                     // 22
    virtual bool ConfiguresParameterList(IPlug* plug) = 0;         // 23
    virtual bool IsIoPlug(IPlug* plug) = 0;                        // 24
    virtual bool IsUnroutedIoPlug(IPlug* plug) = 0;                // 25
    virtual bool KeepsOwnValue(IPlug* plug) = 0;                   // 26
    virtual bool IsAutoDuplicate(IPlug* plug) = 0;                 // 27
    virtual bool RequiresMatchingList(IPlug* plug) = 0;            // 28
    virtual bool IsPrivate(IPlug* plug) = 0;                       // 29
    virtual bool IsAutoEnumList(IPlug* plug) = 0;                  // 30
    virtual int32_t Query31(IPlug* plug) = 0;                      // 31
    virtual int32_t Query32(IPlug* plug) = 0;                      // 32
    virtual CString GetCurrentValueText(IPlug* plug) = 0;          // 33
    virtual CString GetName(IPlug* plug) = 0;                      // 34
    virtual int32_t GetDatatype(IPlug* plug) = 0;                  // 35
    virtual CString GetHint(IPlug* plug) = 0;                      // 36
    virtual CString GetFileExtension(IPlug* plug) = 0;             // 37
    virtual CString GetDefault(IPlug* plug) = 0;                   // 38
    virtual std::pair<int32_t, int32_t> Query39(IPlug* plug) = 0;  // 39: two zero words
    virtual CString GetMetadata(IPlug* plug) = 0;                  // 40
    virtual int32_t GetDirection(IPlug* plug) = 0;                 // 41
    virtual UPlug* GetDspPlug(IPlug* plug) = 0;                    // 42
    virtual CString GetHelpText(IPlug* plug) = 0;                  // 43
    virtual PinRange GetRange(IPlug* plug) = 0;                    // 44
    virtual CString GetUnits(IPlug* plug) = 0;                     // 45
    virtual CObject* GetObject() = 0;                              // 46
    virtual void SetValue(IPlug* plug, const CString& text) = 0;   // 47
    virtual void SetDefault(IPlug* plug, const CString& text) = 0; // 48
    virtual void SetName(IPlug* plug, const CString& name) = 0;    // 49
    virtual void Notification50(IPlug* plug) = 0;                  // 50
    virtual void Notification51(IPlug* plug) = 0;                  // 51
    virtual void OnLineAdded(IPlug* plug, CLine2* line) = 0;       // 52
    virtual void OnDisconnect(IPlug* plug) = 0;                    // 53
    virtual void OnUnlink(IPlug* plug) = 0;                        // 54
    /// The plug is being deleted: decorators delete themselves after passing the call on.
    virtual void OnPlugDeleted(IPlug* plug) = 0;                // 55
    virtual void OnPlugCreated(IPlug* plug, bool loaded) = 0;   // 56
    virtual void Notification57(IPlug* plug) = 0;               // 57
    virtual void Notification58(IPlug* plug) = 0;               // 58
    virtual void Notification59(IPlug* plug) = 0;               // 59
    virtual void Notification60(IPlug* plug) = 0;               // 60
    virtual void OnConnectionsChanged(IPlug* plug) = 0;         // 61
    virtual int32_t GetId(IPlug* plug) = 0;                     // 62
    virtual void SetId(IPlug* plug, int32_t id) = 0;            // 63
    virtual generic_feature* GetValueHolder(IPlug* plug) = 0;   // 64
    virtual generic_control* GetControlHolder(IPlug* plug) = 0; // 65
    /// Chains are kept in ascending priority from the plug down to the description (100).
    virtual int32_t GetPriority() = 0; // 66
    /// Deletes this element (never what it wraps).
    virtual void Delete() = 0; // 67
    /// The element below this one; null at the end of the chain (a description).
    virtual IPlugDescriptionDecorator* GetWrapped() = 0;             // 68
    virtual void SetWrapped(IPlugDescriptionDecorator* wrapped) = 0; // 69

protected:
    ~IPlugDescriptionDecorator() = default;
};

/// A decorator of priority 100 or more wraps nothing above the description; these are the priorities.
namespace ks
{
inline constexpr int32_t kPriorityNamable = 20;
inline constexpr int32_t kPrioritySdk2 = 30;
inline constexpr int32_t kPriorityDefault = 40;
inline constexpr int32_t kPriorityId = 50;
inline constexpr int32_t kPriorityDescription = 100;
} // namespace ks
