/*
 * Builds plug-in libraries for the editor tests and the shell commands that run them. A design is
 * written to bytes in memory, exported to a library in the caller's temporary folder, and handed
 * on as a record with the environment and panel facts its runs depend on. The point helpers derive
 * click positions from the design's own control rectangles, and the command helpers pass scripts
 * and chunks to the host as files.
 */
#include "EditorUserKit.h"

#include "../shell/KshostPluginKit.h"
#include "patch/AutomationCode.h"
#include "support/ChunkLandmarks.h"
#include "support/Eventually.h"
#include "support/ExampleDesign.h"
#include "support/PluginDesign.h"
#include "support/SoundFontBuilder.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "document/ClassRegistrations.h"
#include "document/InterfaceObject.h"
#include "engine/UPlug.h"

#include <filesystem>

namespace ks::test
{
EditorUserPlugin exampleEditorPlugin(const TempFolder& folder)
{
    ExampleDesignOptions options;
    options.carriesSkin = true;
    EditorUserPlugin plugin;
    plugin.library = shelltest::exportDesignTo(folder, "Example", writeExampleDesign(options));
    return plugin;
}

CPoint exampleKnobPoint(size_t index)
{
    const CRect r = exampleControlRect(index);
    return CPoint(r.left + 20, r.top + 35);
}

CPoint exampleValueBoxPoint(size_t index)
{
    const CRect r = exampleControlRect(index);
    return CPoint(r.left + 29, r.top + 62);
}

bool exampleChunkWithController(const EditorUserPlugin& example, const std::string& file, int32_t controller,
                                const std::u16string& title)
{
    // The host saves an unmodified chunk here first, because the controller is patched into the
    // bytes of an existing chunk. This side file stays in the folder beside the result.
    const std::string own = file + ".own";
    const ToolRun saved = runPluginTool(std::string(KS_KSHOST_PATH) + " run --frames 512 --save-chunk " +
                                        quoted(own) + " " + quoted(example.library));
    if (saved.status != 0) return false;
    return writeBytes(file,
                      chunkWithControllers(readBytes(own), automationCode(AutomationKind::CC, controller),
                                           exampleParameterHandle(title)));
}

ToolRun kshostEditorScript(const TempFolder& folder, const std::string& library, const std::string& options,
                           const std::string& script, const std::string& scriptName)
{
    writeText(folder.file(scriptName), script);
    // At the deadline `timeout` sends TERM, then KILL ten seconds later if the host is still
    // running. The frame limit is 44100 * 120 = 5292000, two minutes at 44.1 kHz.
    return runPluginTool("timeout -k 10 " + std::to_string(kEventDeadline.count()) + " " +
                         std::string(KS_KSHOST_PATH) + " editor " + options + " --frames " +
                         std::to_string(44100 * 120) + " --gui " + quoted(folder.file(scriptName)) + " " +
                         quoted(library));
}

std::string everyPanelControlPluginPath()
{
    // The constant names the library file itself, while VST_PATH takes the folder holding it.
    return std::filesystem::path(KS_HOSTING_PLUGIN).parent_path().string();
}

std::vector<uint8_t> everyPanelControlDesign(int copies, bool hostedPlugin, CRect* trackBar)
{
    registerDocumentSide();
    PluginDesign d;
    d.embed(u"font.sf2", loopedSquareFont(2));
    HostedPluginRecord hosted;
    hosted.fileName = u"ks_hosting_testplugin.so";
    for (int copy = 0; copy < copies; ++copy)
        for (const auto& [id, info] : ModuleRegistry::Instance().GetModules())
        {
            const int32_t flags = info->GetFlags();
            // The panel flag alone is not enough: a container or IO module that also carries it is
            // passed over.
            if (!(flags & ModuleFlags::PanelView) || (flags & (ModuleFlags::Container | ModuleFlags::IoModule)) ||
                (!hostedPlugin && id == "VST Plugin"))
                continue;
            // Without a DSP factory there are no pins to wire, so the module is added as a bare
            // GUI object, or skipped if it has no GUI factory either.
            if (!info->GetDspFactory())
            {
                if (info->GetGuiFactory()) d.addGuiObject(id.c_str());
                continue;
            }
            std::map<std::u16string, CString> values;
            for (const auto& [pinId, pin] : info->GetDspPins())
            {
                const std::u16string name(pin->GetName().c_str());
                if (name == u"File Name" && id.rfind("Soundfont", 0) == 0) values[name] = u"font.sf2";
                if (name == u"Controls On Panel") values[name] = u"1";
            }
            const CatalogueModule& m = d.addUnderItsClass(id.c_str(), values, {}, hosted);
            size_t index = 0;
            bool fed = false;
            for (const auto& [pinId, pin] : info->GetDspPins())
            {
                // Plugs are matched to pins by position, so the index advances before any
                // `continue`. Were it moved below the next line, a pin with a preset value would
                // shift every later wire by one plug.
                DesignBuilder::Node* plug = m.plugs[index++];
                if (values.count(std::u16string(pin->GetName().c_str()))) continue;
                const bool input = pin->GetDirection() == DR_IN;
                if (pin->GetDatatype() == DT_MIDI && input)
                    d.wire(d.midiIn(), plug);
                else if (pin->GetDatatype() == DT_FSAMPLE && !input)
                    d.wire(plug, d.audioOut(copies == 1 ? d.outputs() : 0));
                else if (pin->GetDatatype() == DT_FSAMPLE && input && !fed)
                {
                    d.wire(d.audioIn(0), plug);
                    fed = true;
                }
            }
        }
    for (int copy = 0; copy < copies; ++copy)
    {
        d.addUnderItsClass("Slider", {{u"Appearance", u"0"}, {u"Show Readout", u"0"}}, u"Track");
        // The place must be read straight after the first slider is added, since the next addition
        // replaces it.
        if (copy == 0 && trackBar) *trackBar = d.lastPlace();
    }
    return d.write();
}

EditorUserPlugin everyPanelControlPlugin(const TempFolder& folder)
{
    EditorUserPlugin plugin;
    plugin.library =
        shelltest::exportDesignTo(folder, "Controls", everyPanelControlDesign(1, true, &plugin.trackBar));
    plugin.environment = "VST_PATH=" + quoted(everyPanelControlPluginPath());
    plugin.chunkSettles = false;
    return plugin;
}
} // namespace ks::test
