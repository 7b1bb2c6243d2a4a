#pragma once
// Designs with a hosted VST 2 plug-in ("VST Plugin", document class "Ctl_VST_Plugin"): its record
// written by version as the module reads it, and a whole design whose main container feeds the
// host's audio input and MIDI into the plug-in and its outputs to the host.

#include "support/CatalogueDesign.h"
#include "support/DesignBuilder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ks::test
{
/// The hosted plug-in's part of the record (after the module record).
struct HostedPluginRecord
{
    CString fileName;
    int32_t uniqueId = 0; // written from version 55
    int32_t chunkFlag = 0;
    int32_t parameterCount = 0;
    int32_t programCount = 0;
    int32_t currentProgram = 0;
    std::vector<uint8_t> bankChunk;                  // from version 39, with the chunk flag
    std::vector<CString> programNames;               // programCount of them (missing ones written empty)
    std::vector<std::vector<uint8_t>> programChunks; // before version 39, with the chunk flag
    std::vector<std::vector<float>> values;          // without the chunk flag: parameterCount each
    std::vector<int32_t> assignments;                // from version 42
    CRect panelRect{10, 20, 110, 220};               // from version 111000
};

/// Writes the hosted plug-in's part of the record at version `version`.
void writeHostedPluginRecord(CArchive& ar, int32_t version, const HostedPluginRecord& record);

/// A "VST Plugin" module: from version 50 the module record (the catalogue's pins with `inputs`
/// "Signal in" and `outputs` "Signal Out" plugs; none before version 110001), then the plug-in's
/// part. Before version 50 the record is the plug-in's part alone (no description, no plugs).
/// `values` sets pin value texts by pin name (from version 50).
CatalogueModule hostedPluginModule(DesignBuilder& b, const CString& title, const HostedPluginRecord& record,
                                   int32_t inputs = 1, int32_t outputs = 1,
                                   const std::map<std::u16string, CString>& values = {});

struct HostedPluginDesignSpec
{
    HostedPluginRecord record;
    /// Library files the design carries (name, bytes).
    std::vector<std::pair<CString, std::vector<uint8_t>>> embedded;
    /// Audio plugs of each direction the module has in the design (its first ones are wired).
    int32_t inputs = 1;
    int32_t outputs = 1;
    /// "In 2" feeds the plug-in's second input too (when it has one).
    bool wireSecondInput = false;
    /// Pin value texts by pin name ("Controls On Panel" "1" shows the module on the main panel).
    std::map<std::u16string, CString> values;
    /// The editor's size (the main panel's).
    int32_t panelWidth = 640;
    int32_t panelHeight = 480;
};

/// Main container "Main" with host audio inputs "In" and "In 2", outputs "Out" and "Out 2" and MIDI
/// "MIDI In": In -> the plug-in's first input (In 2 -> its second with wireSecondInput), MIDI In ->
/// its "MIDI In", its first output -> Out and its second (when it has two; else In 2) -> Out 2. The
/// module is titled "Hosted".
std::vector<uint8_t> writeHostedPluginDesign(const HostedPluginDesignSpec& plan);
} // namespace ks::test
