// Fuzz target of the module XML reader: the bytes are a library's "GMPXML" resource (UTF-8, ending at
// a zero byte); the catalogue registers the modules it describes, whose records are then walked.

#include "FuzzTarget.h"
#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info3.h"
#include "catalogue/XmlDocument.h"
#include "platform/afx/MessageService.h"

#include <string_view>

namespace
{
// The view made from a string literal ends before its terminating zero, so a seed holds just the
// text and no zero byte at its end.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A DSP and GUI description touching every element and attribute the reader knows.
const char* const kFullDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<PluginList>
  <Plugin id="Fuzz Gain" name="Gain &amp; Pan" category="Tests" helpUrl="h.htm" graphicsApi="HWND"
          polyphonicSource="true" polyphonicAggregator="true" cloned="true" voiceMonitorIgnore="true">
    <Parameters>
      <Parameter id="0" name="Gain" datatype="float" default="1" automation="CC" private="true"/>
      <Parameter id="1" datatype="enum" metadata="a,b" isPolyphonic="true" persistant="false"/>
    </Parameters>
    <Audio>
      <Pin id="0" name="In" datatype="float" rate="audio" default="0.5" linearInput="true"/>
      <Group name="g"><Pin id="1" name="Out" datatype="float" rate="audio" direction="out"/></Group>
      <Pin id="2" name="Gain" parameterId="0" parameterField="Value" autoDuplicate="true"/>
      <Pin id="3" name="Pitch" hostConnect="Voice/Pitch" isPolyphonic="true"/>
    </Audio>
    <GUI>
      <Pin id="0" name="Names" datatype="text" hostConnect="ProgramNamesList"/>
      <Pin id="1" name="Min" parameterId="1" parameterField="RangeMinimum" direction="out"/>
    </GUI>
  </Plugin>
  <Plugin id="Fuzz Gain"><GUI><Pin id="2" isParameter="true" automation="x"/></GUI></Plugin>
  <Plugin/>
</PluginList>)";
} // namespace

// The seeds cover three shapes of input: a full description, one with contradictions, and one that
// breaks off.
std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    // The first seed also repeats the plug-in id "Fuzz Gain" and ends with a plug-in without an
    // id. In "faults", parameter 1 and pin 1 each occur twice, pin 2 refers to parameter 9, which
    // is not declared, and there is a second Audio element. "cut" stops inside a quoted attribute
    // value.
    return {
        {"full_description", bytesOf(kFullDescription)},
        {"faults",
         bytesOf(R"(<PluginList><Plugin id="F"><Parameters><Parameter id="1" datatype="x" automation="y"/>
            <Parameter id="1"/></Parameters><Audio><Pin id="1" rate="audio" datatype="int" default="2"
            hostConnect="Program"/><Pin id="1"/><Pin id="2" parameterId="9" direction="out" default="1"/></Audio>
            <Audio/></Plugin></PluginList>)")},
        {"cut", bytesOf(R"(<PluginList><Plugin id="C"><Audio><Pin id="0" name="In)")},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A failed check is a trap, not a C++ exception, so the catch-all below cannot hide one.
    try
    {
        // Declared before the registry, so it outlives it. The count is not read here: a refused
        // description may give any number of messages.
        ks::MessageCapture messages;
        ModuleRegistry registry;
        // The length is passed explicitly because the input need not end in a zero byte and may
        // hold several.
        registry.RegisterModuleXml(u"/fuzz/library.ksm", ks::xmlTextFromUtf8(std::string_view(
                                                             reinterpret_cast<const char*>(data), size)));
        for (const auto& [key, info] : registry.GetModules())
        {
            // The cast gives null both for an empty entry and for a record of another type, so one
            // test covers both.
            auto* record = dynamic_cast<Module_Info3*>(info.get());
            if (!record) __builtin_trap();
            (void)record->GetName();
            // The DSP and GUI pins are kept under their ids, so a key must match the id its pin
            // reports: a pin with id 2 found under key 1 would trap.
            for (const auto* pins : {&record->GetDspPins(), &record->GetGuiPins()})
                for (const auto& [id, pin] : *pins)
                    if (!pin || pin->GetId() != id) __builtin_trap();
            for (const auto& [id, parameter] : record->GetParameters())
                if (!parameter || parameter->id != id) __builtin_trap();
        }
    }
    catch (...)
    {
        // Out of memory is the only exception; it is not a finding of the reader.
    }
    return 0;
}
