#include "support/DamagedDesigns.h"

#include "support/CatalogueDesign.h"
#include "support/DesignBuilder.h"
#include "support/ExampleDesign.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace ks::test
{
namespace
{
using N = DesignBuilder::Node;
using VoiceModules = std::map<std::u16string, CatalogueModule*>;

CatalogueModule& voiceModule(const VoiceModules& voice, const char16_t* title)
{
    const auto found = voice.find(title);
    if (found == voice.end()) throw std::runtime_error("damaged design: no voice module");
    return *found->second;
}

/// The pin description node at the end of a plug's chain.
N* pinOf(N* plug)
{
    N* n = plug;
    while (n && n->kind != N::Pin)
        n = n->wrapped;
    if (!n) throw std::runtime_error("damaged design: a plug without a pin");
    return n;
}

/// The example with `damage` applied to the voice's nodes before it is written.
std::vector<uint8_t> damagedExample(std::function<void(DesignBuilder&, const VoiceModules&)> damage)
{
    ExampleDesignOptions options;
    options.hostControls = false;
    options.beforeWrite = std::move(damage);
    return writeExampleDesign(options);
}
/// The example with its host controls, `damage` applied to its nodes before it is written.
std::vector<uint8_t> damagedControlledExample(std::function<void(DesignBuilder&, const VoiceModules&)> damage)
{
    ExampleDesignOptions options;
    options.beforeWrite = std::move(damage);
    return writeExampleDesign(options);
}

/// The module description node of `id` among `b`'s nodes.
N* infoOf(const DesignBuilder& b, const char16_t* id)
{
    for (N* n : b.nodes())
        if (n->kind == N::Info && n->id == CString(id)) return n;
    throw std::runtime_error("damaged design: no such description");
}

/// The example with an "AND Gate" "AND" in the voice, fed by the oscillator, and one more input
/// plug (unwired, so that it is no spare only when it names another pin than "Input") whose pin
/// description `retarget` names instead of the gate's own.
std::vector<uint8_t> damagedGateExample(std::function<N*(DesignBuilder&, const VoiceModules&)> retarget)
{
    return damagedExample(
        [retarget](DesignBuilder& b, const VoiceModules& voice)
        {
            N* container = nullptr;
            for (N* n : b.nodes())
                if (n->kind == N::Container && n->text == CString(kExampleVoiceTitle)) container = n;
            if (!container) throw std::runtime_error("damaged design: no voice");
            CatalogueModule gate = catalogueModule(b, "AND Gate", u"AND");
            gate.module->handle = 1901;
            N* added = gate.addCopy(b, u"Input");
            added->wrapped = retarget(b, voice);
            container->children.push_back(gate.module);
            container->children.push_back(
                b.line(voiceModule(voice, u"Oscillator").plug(u"Audio Out"), gate.plug(u"Input")));
        });
}
} // namespace

std::vector<DamagedDesign> mismatchedExampleDesigns()
{
    std::vector<DamagedDesign> designs;
    // The voice's IO module plug "Cutoff" (fed from the slider outside, feeding the filter's
    // "Pitch") says in its own record that it is no audio plug: datatype 5 becomes 10.
    designs.push_back({"io-plug-cutoff-datatype-10", "IO Mod",
                       damagedControlledExample(
                           [](DesignBuilder& b, const VoiceModules& voice)
                           {
                               N* filterPitch = voiceModule(voice, u"SV Filter").plug(u"Pitch");
                               for (N* n : b.nodes())
                                   if (n->kind == N::IoPlug && n->direction == 1 &&
                                       std::find(n->lines.begin(), n->lines.end(),
                                                 filterPitch->lines.front()) != n->lines.end())
                                       n->datatype = 10;
                           })});
    // The voice's "VCA" names the "Slider" description: one reference retargeted.
    designs.push_back(
        {"vca-described-as-slider", "VCA",
         damagedControlledExample([](DesignBuilder& b, const VoiceModules& voice)
                                  { voiceModule(voice, u"VCA").module->info = infoOf(b, u"Slider"); })});
    return designs;
}

std::vector<DamagedDesign> damagedExampleDesigns()
{
    std::vector<DamagedDesign> designs;
    // The wired "Audio Out" plug of the oscillator names pin 0x7F, which the oscillator lacks (its
    // description keeps the right id).
    designs.push_back({"oscillator-wire-names-a-missing-pin", "Oscillator",
                       damagedExample([](DesignBuilder& b, const VoiceModules& voice) {
                           N* plug = voiceModule(voice, u"Oscillator").plug(u"Audio Out");
                           PinSpec shape = pinOf(plug)->pin;
                           shape.id = 0x7F;
                           plug->wrapped = b.pin(shape);
                       })});
    // The "VCA" output's id 2 becomes 0xFF in its description and plug.
    designs.push_back({"vca-output-id-0xff", "VCA", damagedExample([](DesignBuilder&, const VoiceModules& voice) {
                           pinOf(voiceModule(voice, u"VCA").plug(u"Output"))->pin.id = 0xFF;
                       })});
    // The "SV Filter" "Signal" id 0 becomes 0xFF00.
    designs.push_back({"filter-signal-id-0xff00", "SV Filter", damagedExample([](DesignBuilder&, const VoiceModules& voice) {
                           pinOf(voiceModule(voice, u"SV Filter").plug(u"Signal"))->pin.id = 0xFF00;
                       })});
    // Two plug records of the "SV Filter" change places: its input "Signal" and its output "Low Pass".
    designs.push_back({"filter-plugs-swapped", "SV Filter", damagedExample([](DesignBuilder&, const VoiceModules& voice) {
                           CatalogueModule& filter = voiceModule(voice, u"SV Filter");
                           std::vector<N*>& plugs = filter.module->plugs;
                           const auto a = std::find(plugs.begin(), plugs.end(), filter.plug(u"Signal"));
                           const auto b = std::find(plugs.begin(), plugs.end(), filter.plug(u"Low Pass"));
                           std::iter_swap(a, b);
                       })});
    // The "ADSR" description gives "Overall Level" (id 5) the id 0, which another pin has.
    designs.push_back({"adsr-overall-level-id-0", "ADSR", damagedExample([](DesignBuilder&, const VoiceModules& voice) {
                           pinOf(voiceModule(voice, u"ADSR").plug(u"Overall Level"))->pin.id = 0;
                       })});
    // A logic gate's added input plug names the oscillator's pin "Sync X-Fade (Anti Alias)" (a
    // value pin) in place of its own "Input": the gate would read its samples from a plug without any.
    designs.push_back(
        {"and-input-names-an-oscillator-pin", "AND",
         damagedGateExample(
             [](DesignBuilder&, const VoiceModules& voice)
             { return voiceModule(voice, u"Oscillator").pinByName.at(u"Sync X-Fade (Anti Alias)"); })});
    // The same plug names the container's GUI pin "Controls on Parent" (its description lists it).
    designs.push_back({"and-input-names-a-gui-pin", "AND",
                       damagedGateExample(
                           [](DesignBuilder& b, const VoiceModules&)
                           {
                               N* gui = b.pin(PinSpec{0, 4, u"Controls on Parent", u"", u"", 0x1400, 2});
                               infoOf(b, u"Container")->guiPins.push_back(gui);
                               return gui;
                           })});
    return designs;
}
} // namespace ks::test
