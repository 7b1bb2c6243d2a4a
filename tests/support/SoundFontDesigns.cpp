/*
 * Builds two plug-in images for tests, each around one SoundFont module: modules go into a
 * PluginDesign, their plugs are wired by name, and write() turns the whole into bytes. A font
 * passed as `embedded` is stored under the fixed name "font.sf2", and nothing ties it to
 * `fontName`, so the caller must make the two agree.
 */
#include "support/SoundFontDesigns.h"

#include "support/PluginDesign.h"

namespace ks::test
{
std::vector<uint8_t> writeSoundFontPlayerPlugIn(const CString& fontName, const std::vector<uint8_t>& embedded)
{
    PluginDesign d;
    CatalogueModule& player = d.addUnderItsClass("Soundfont Player", {{u"File Name", fontName}});
    d.wire(d.midiIn(), player.plug(u"MIDI In"));
    d.wire(player.plug(u"Left Out"), d.audioOut(0));
    d.wire(player.plug(u"Right Out"), d.audioOut(1));
    if (!embedded.empty()) d.embed(u"font.sf2", embedded);
    return d.write();
}

std::vector<uint8_t> writeSoundFontOscillatorPlugIn(const CString& fontName,
                                                    const std::vector<uint8_t>& embedded)
{
    PluginDesign d;
    CatalogueModule& cv = d.add("Midi to CV", {{u"Polyphony", u"4"}, {u"Polyphony Reserve", u"1"}});
    CatalogueModule& osc = d.addUnderItsClass("Soundfont Oscillator", {{u"File Name", fontName}});
    CatalogueModule& vca = d.add("VCA");
    CatalogueModule& mix = d.add("Voice Combiner");
    d.wire(d.midiIn(), cv.plug(u"MIDI In"));
    d.wire(cv.plug(u"Gate"), osc.plug(u"Gate"));
    d.wire(cv.plug(u"Pitch"), osc.plug(u"Pitch"));
    d.wire(cv.plug(u"Velocity"), osc.plug(u"Velocity"));
    // Of the oscillator's outputs only this one is wired, so nothing it puts on another reaches
    // the host.
    d.wire(osc.plug(u"Left (mono)"), vca.plug(u"Signal"));
    d.wire(cv.plug(u"Gate"), vca.plug(u"Volume"));
    d.wire(vca.plug(u"Output"), mix.plug(u"In"));
    d.wire(mix.plug(u"Out"), d.audioOut(0));
    if (!embedded.empty()) d.embed(u"font.sf2", embedded);
    return d.write();
}
} // namespace ks::test
