#pragma once
// Design-builder nodes for containers that keep programs: a "CContainer" whose record refers to a
// "CPatchManager" with program names and parameters, written field by field as the patch manager and
// the parameters read them (gated on the builder's version the same way).
//
// A parameter names its owner module and owner plug by builder node (either may be null) and gives
// its stored values per voice and patch as bytes; the typed tail (range, enumeration list, file
// extension) follows from its type id. The shape structs are copied when the node is made.

#include "support/DesignBuilder.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ks::test
{
using BuilderNode = DesignBuilder::Node;

struct PatchParameterSpec
{
    /// Persistent type id of the document class: 0 enumeration, 1 text, 4 bool, 6 float, 8 int,
    /// 10 blob.
    int32_t typeId = 6;
    int32_t handle = 0;
    BuilderNode* ownerPlug = nullptr;
    CString name{u"Parameter"};
    bool ignoreProgramChange = false;
    int32_t automation = -1;
    CString sysex;
    bool isPrivate = false;
    bool legacyText = false;
    CString hostControlName;
    int32_t storedId = -1;
    BuilderNode* ownerModule = nullptr;
    int32_t parameterId = 0;
    bool polyphonic = false;
    bool polyphonicGate = false;
    /// values[voice][patch]: the stored bytes. Empty: one voice, one patch of zero bytes.
    std::vector<std::vector<std::vector<uint8_t>>> values;
    // Typed tail.
    float floatMinimum = 0.0f, floatMaximum = 10.0f;
    int32_t intMinimum = 0, intMaximum = 10;
    CString enumList;
    CString fileExtension;
};

struct PatchManagerSpec
{
    int32_t program = 0;
    int32_t midiChannel = -1;
    int32_t voiceAllocationMode = 768;
    std::map<int32_t, CString> programNames;
    std::vector<PatchParameterSpec> parameters;
};

/// Little-endian bytes of a value, for PatchParameterSpec::values.
std::vector<uint8_t> valueBytes(float v);
std::vector<uint8_t> valueBytes(int32_t v);
std::vector<uint8_t> valueBytes(bool v);
std::vector<uint8_t> valueBytes(const CString& text);
/// One voice holding `perPatch` (patch 0, 1, ...).
std::vector<std::vector<std::vector<uint8_t>>> oneVoice(std::vector<std::vector<uint8_t>> perPatch);
/// The float parameter (0 to 10 V) of `owner`'s value, named `name`, holding `volts` in its one patch:
/// what a "Slider" the host drives stores.
PatchParameterSpec voltsParameter(BuilderNode* owner, const CString& name, float volts, int32_t handle);
/// The private text parameter "File Name" of `owner` (a file player's, a SoundFont module's) holding
/// `fileName` in its one patch, with the file extension `extension`: where the editor keeps the name.
PatchParameterSpec fileNameParameter(BuilderNode* owner, const CString& fileName, const CString& extension,
                                     int32_t handle);

/// A "CPatchManager" node.
BuilderNode* patchManager(DesignBuilder& b, const PatchManagerSpec& shape);

/// A "CContainer" node (children in reading order) whose record refers to `manager` (null: none).
/// The container's own fields are the builder's defaults.
BuilderNode* containerWithPatchManager(DesignBuilder& b, BuilderNode* info, const CString& title,
                                       std::vector<BuilderNode*> plugs, std::vector<BuilderNode*> children,
                                       BuilderNode* manager);
} // namespace ks::test
