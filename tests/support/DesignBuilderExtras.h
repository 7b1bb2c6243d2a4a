#pragma once
// Design-builder nodes for the small document classes, the sequencers and embedded files.
//
// Each module node is an ordinary DesignBuilder module node (its info, title, plugs, handle,
// excluded flag and structure rectangle stay editable) written under its own class name with its
// record after the module record, gated on the builder's version exactly as the readers gate it.
// The shape structs are copied when the node is made; later changes to them do not reach the node.

#include "support/DesignBuilder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ks::test
{
using BuilderNode = DesignBuilder::Node;

/// A module node of document class `className` (a string literal): the module record, then `extra`.
BuilderNode* moduleOfClass(DesignBuilder& b, const char* className, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, std::function<void(CArchive&)> extra = {});

/// Writes the module node `module` under document class `className` (a string literal): the module
/// record, then `extra`.
void writeModuleAsClass(DesignBuilder& b, BuilderNode* module, const char* className,
                        std::function<void(CArchive&)> extra);

/// Writes the module node `module` as a panel control of class `className` (a string literal): the
/// module record, then the first `rectBytes` of the panel rectangle's 16 bytes (fewer make a short
/// record).
void writeAsPanelControl(DesignBuilder& b, BuilderNode* module, const char* className, const CRect& panelRect,
                         int rectBytes = 16);

/// The built-in panel-control modules and their document classes.
struct PanelControlClass
{
    const char* id;
    const char* documentClass;
};
inline constexpr PanelControlClass kPanelControlClasses[] = {
    {"Slider", "Ctl_Slider"},        {"List Entry", "Ctl_Combo"},     {"LED Indicator", "Ctl_LED"},
    {"Peak Meter", "Ctl_PeakMeter"}, {"Volt Meter", "Ctl_VoltMeter"}, {"Text Entry", "Ctl_Text"},
};

/// "CUG2": the module record and the panel rectangle.
BuilderNode* cug2Module(DesignBuilder& b, BuilderNode* info, const CString& title,
                        std::vector<BuilderNode*> plugs, const CRect& panelRect);

/// "CPlugin": the module record and, before version 111000, the module id.
BuilderNode* pluginModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                          std::vector<BuilderNode*> plugs, const CString& moduleId);

/// "CPlugin2" (a module of an SDK2 library with a GUI part): the "CPlugin" record (before version
/// 111000 with the module id) and the panel rectangle.
BuilderNode* plugin2Module(DesignBuilder& b, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, const CString& moduleId, const CRect& panelRect);
/// "CPlugSdk2Dynamic": a plug an SDK2 module's GUI added at run time, whose chain starts at `chain`.
BuilderNode* sdk2DynamicPlug(DesignBuilder& b, BuilderNode* chain);

/// "control_ob_base" or "control_ob": the module record, the controlled object, the panel rectangle
/// and (control_ob) the entries followed by the end key -1.
BuilderNode* controlObModule(DesignBuilder& b, const char* className, BuilderNode* controlled,
                             const CRect& panelRect, std::vector<std::array<int32_t, 3>> entries = {});
/// Writes the module node `module` as "control_ob_base" or "control_ob" (className), as
/// controlObModule writes its record.
void writeAsControlObject(DesignBuilder& b, BuilderNode* module, const char* className,
                          BuilderNode* controlled, const CRect& panelRect,
                          std::vector<std::array<int32_t, 3>> entries = {});

struct StepSpec
{
    int32_t note = 48;
    int32_t velocity = 100;
    int32_t controller = 0;
    int32_t flag = 1;
    bool tie = false;
};

struct PattSeqSpec
{
    int32_t dropped = 0;
    float tempo = 120.0f;
    int32_t songMode = 0;
    std::vector<int32_t> song{1, -1};
    int32_t currentPattern = 0;
    CRect panelRect{5, 6, 7, 8};
};

struct StepSeq2Spec
{
    PattSeqSpec base;
    /// Patterns 0, 1, ...: each written with its steps' count as length; the record always holds
    /// 32 patterns, the missing ones with `missingLength` and no steps. More than 32 entries are
    /// written too (a malformed record).
    std::vector<std::vector<StepSpec>> patterns;
    int32_t missingLength = -1;
};

/// "CPattSeq": the module record and the pattern-sequencer record.
BuilderNode* pattSeqModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, const PattSeqSpec& shape);
/// "CStepSeq2": the pattern-sequencer record and the 32 patterns.
BuilderNode* stepSeq2Module(DesignBuilder& b, BuilderNode* info, const CString& title,
                            std::vector<BuilderNode*> plugs, const StepSeq2Spec& shape);

struct DrumPatternSpec
{
    std::vector<int32_t> words;
    /// Written in place of the words' count (a malformed record).
    std::optional<int32_t> storedCount;
};

struct DrumSeqSpec
{
    PattSeqSpec base;
    /// Patterns 0, 1, ...; the record always holds 32, the missing ones with count 0. More than 32
    /// entries are written too (a malformed record).
    std::vector<DrumPatternSpec> patterns;
};

/// "CDrumSeq": the pattern-sequencer record and the 32 patterns of step words.
BuilderNode* drumSeqModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, const DrumSeqSpec& shape);

struct OldStepSeqSpec
{
    CRect rect{10, 10, 100, 100};
    float tempo = 120.0f;
    std::vector<std::vector<StepSpec>> patterns; // the pattern count is their number
    int32_t songMode = 0;
    std::vector<int32_t> song;
};

/// "CStepSeq" (old step sequencer).
BuilderNode* oldStepSeqModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                              std::vector<BuilderNode*> plugs, const OldStepSeqSpec& shape);
/// Writes the module node `module` as "CStepSeq", as oldStepSeqModule writes its record.
void writeAsOldStepSequencer(DesignBuilder& b, BuilderNode* module, const OldStepSeqSpec& shape);

/// "imbedded_file": the name, the size and the bytes. `storedSize` overrides the size written
/// (malformed records).
BuilderNode* embeddedFile(DesignBuilder& b, const CString& name, std::vector<uint8_t> bytes,
                          std::optional<int32_t> storedSize = std::nullopt);

/// Writes the list of embedded files as the design header stores it (a count, then references).
void writeEmbeddedFileList(CArchive& ar, const std::vector<BuilderNode*>& files);
} // namespace ks::test
