// Fuzz target of designs that read: the bytes are not a file but a recipe of edits, applied to the
// nodes of a design made by the test support (the example synthesizer, its sawtooth form, a
// pass-through, a slider and a parameter design) just before the builder writes it. Each edit sets
// a typed field (a pin's or IO plug's datatype, direction, id or flags), retargets a reference (a
// module's description, a plug's pin description (any, another module's or a GUI pin), a wire's
// end, a twin), rewrites a text or moves, drops or repeats a plug or a child. So every mutation the
// fuzzer makes lands on a field, and the design stays readable far more often than byte changes
// leave it; the plug-in then plays it as a host.
//
// Recipe: byte 0 picks the design; then records of four bytes: the edit, the node, two values.
// With KS_EDITS_TRACE set, each module given another description, and each pin description a plug
// is retargeted at, is named on standard error.

#include "FuzzTarget.h"
#include "PluginFuzzing.h"
#include "support/DesignBuilder.h"
#include "support/ExampleDesign.h"
#include "support/PassThroughDesigns.h"
#include "support/SliderPluginDesign.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using ks::test::DesignBuilder;
using N = DesignBuilder::Node;

/// The datatypes an edit sets: every known one, one past them and an extreme.
constexpr int32_t kEditDatatypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, -1, 0x7FFFFFFF};

const CString kEditTexts[] = {u"",
                              u"x",
                              u"Signal",
                              u"Left",
                              u"MIDI In",
                              u"Output",
                              u"0",
                              u"-1",
                              u"1e39",
                              u"a=0,b=1",
                              u"{AUTO}",
                              u"Voice",
                              CString(std::u16string(300, u'w'))};

std::vector<uint8_t> editBase(uint8_t which)
{
    switch (which % 6)
    {
    case 0:
    {
        ks::test::ExampleDesignOptions saw;
        saw.sawOnly = true;
        return ks::test::writeExampleDesign(saw);
    }
    case 1:
        return ks::test::writeExampleDesign();
    case 2:
        return ks::test::writePassThroughDesign();
    case 3:
        return ks::test::writeSliderPluginDesign();
    case 4:
        return ks::fuzz::parameterDesign();
    default:
    {
        ks::test::ExampleDesignOptions plain;
        plain.hostControls = false;
        return ks::test::writeExampleDesign(plain);
    }
    }
}

struct EditNodes
{
    std::vector<N*> all, pins, infos, plugs, ioPlugs, chains, modules, containers, lines, selfContained,
        decorators;
};

EditNodes sortNodes(const DesignBuilder& b)
{
    EditNodes n;
    n.all = b.nodes();
    for (N* node : n.all)
    {
        switch (node->kind)
        {
        case N::Pin:
            n.pins.push_back(node);
            n.chains.push_back(node);
            break;
        case N::Info:
            n.infos.push_back(node);
            break;
        case N::Decorator:
            n.decorators.push_back(node);
            n.chains.push_back(node);
            break;
        case N::SelfContained:
            n.selfContained.push_back(node);
            n.chains.push_back(node);
            break;
        case N::Plug:
            n.plugs.push_back(node);
            break;
        case N::IoPlug:
            n.plugs.push_back(node);
            n.ioPlugs.push_back(node);
            break;
        case N::Module:
            n.modules.push_back(node);
            break;
        case N::Container:
            n.modules.push_back(node);
            n.containers.push_back(node);
            break;
        case N::Line:
            n.lines.push_back(node);
            break;
        default:
            break;
        }
    }
    return n;
}

N* pick(const std::vector<N*>& nodes, uint8_t at)
{
    return nodes.empty() ? nullptr : nodes[at % nodes.size()];
}

int32_t editDatatype(uint8_t v)
{
    return kEditDatatypes[v % std::size(kEditDatatypes)];
}

const CString& editText(uint8_t v)
{
    return kEditTexts[v % std::size(kEditTexts)];
}

/// A GUI pin description of a container ("Controls on Parent", out or in), made once by a builder of
/// its own: a design gets it in its "Container" description (else its first) when a plug is
/// retargeted at it.
N* editGuiPin(uint8_t v)
{
    static DesignBuilder side;
    static N* const pins[] = {side.pin(ks::test::PinSpec{1, 4, u"Controls on Parent", u"", u"", 0x41400, 0}),
                              side.pin(ks::test::PinSpec{0, 4, u"Controls on Parent", u"", u"", 0x1400, 2})};
    return pins[v % 2];
}

/// The module that holds `plug` (null when none does).
const N* editOwnerOf(const EditNodes& n, const N* plug)
{
    for (const N* m : n.modules)
        if (std::find(m->plugs.begin(), m->plugs.end(), plug) != m->plugs.end()) return m;
    return nullptr;
}

/// The chain a plug of `owner` is retargeted at (the edit's w): any chain node; a pin description of
/// another module's description than its own module's; or a GUI pin description (a description's
/// GUI pin, else a container's).
N* retargetedChain(EditNodes& n, const N* owner, uint8_t v, uint8_t w)
{
    if (w % 3 == 0) return pick(n.chains, v);
    std::vector<N*> pins;
    for (N* info : n.infos)
    {
        if (w % 3 == 1 && owner && owner->info == info) continue;
        if (w % 3 == 1) pins.insert(pins.end(), info->dspPins.begin(), info->dspPins.end());
        pins.insert(pins.end(), info->guiPins.begin(), info->guiPins.end());
    }
    if (!pins.empty()) return pick(pins, v);
    if (w % 3 == 1 || n.infos.empty()) return pick(n.chains, v);
    N* gui = editGuiPin(v);
    N* lister = n.infos.front();
    for (N* info : n.infos)
        if (info->id == CString(u"Container")) lister = info;
    if (std::find(lister->guiPins.begin(), lister->guiPins.end(), gui) == lister->guiPins.end())
        lister->guiPins.push_back(gui);
    return gui;
}

/// One edit; a node list an edit needs that is empty makes it do nothing.
void applyEdit(EditNodes& n, uint8_t op, uint8_t at, uint8_t v, uint8_t w)
{
    switch (op % 20)
    {
    case 0:
        if (N* p = pick(n.pins, at)) p->pin.datatype = editDatatype(v);
        break;
    case 1:
        if (N* p = pick(n.pins, at)) p->pin.direction = v % 3;
        break;
    case 2:
        if (N* p = pick(n.pins, at)) p->pin.id = (v & 0x80) ? int32_t(int8_t(w)) : v % 24;
        break;
    case 3:
        if (N* p = pick(n.pins, at)) p->pin.flags ^= 1u << (v % 32);
        break;
    case 4:
        if (N* p = pick(n.ioPlugs, at)) p->datatype = editDatatype(v);
        break;
    case 5:
        if (N* p = pick(n.ioPlugs, at)) p->direction = v % 3;
        break;
    case 6:
        if (N* m = pick(n.modules, at))
        {
            m->info = pick(n.infos, v);
            if (std::getenv("KS_EDITS_TRACE"))
                std::fprintf(stderr, "edit: module \"%s\" described as \"%s\"\n", m->text.ToUtf8().c_str(),
                             m->info ? m->info->id.ToUtf8().c_str() : "-");
        }
        break;
    case 7:
        if (N* p = pick(n.plugs, at))
        {
            const N* owner = editOwnerOf(n, p);
            p->wrapped = retargetedChain(n, owner, v, w);
            if (std::getenv("KS_EDITS_TRACE") && p->wrapped && p->wrapped->kind == N::Pin)
                std::fprintf(stderr, "edit: a plug of \"%s\" names the pin \"%s\"\n",
                             owner ? owner->text.ToUtf8().c_str() : "-",
                             p->wrapped->pin.name.ToUtf8().c_str());
        }
        break;
    case 8:
        if (N* m = pick(n.modules, at)) m->text = editText(v);
        break;
    case 9:
        if (N* m = pick(n.modules, at); m && !m->plugs.empty())
            std::swap(m->plugs[v % m->plugs.size()], m->plugs[w % m->plugs.size()]);
        break;
    case 10:
        if (N* m = pick(n.modules, at); m && !m->plugs.empty())
            m->plugs.erase(m->plugs.begin() + ptrdiff_t(v % m->plugs.size()));
        break;
    case 11:
        if (N* l = pick(n.lines, at)) (v & 1 ? l->from : l->to) = pick(n.plugs, w);
        break;
    case 12:
        if (N* p = pick(n.ioPlugs, at)) p->twin = (v & 1) ? nullptr : pick(n.ioPlugs, w);
        break;
    case 13:
        if (N* i = pick(n.infos, at); i && !i->dspPins.empty())
            i->dspPins[v % i->dspPins.size()] = pick(n.pins, w);
        break;
    case 14:
        if (N* d = pick(n.decorators, at))
        {
            if (v & 1)
                d->number = int32_t(int8_t(w));
            else
                d->text = editText(w);
        }
        break;
    case 15:
        if (N* p = pick(n.pins, at))
            (v & 1 ? p->pin.defaultValue : (v & 2 ? p->pin.metadata : p->pin.name)) = editText(w);
        break;
    case 16:
        if (N* c = pick(n.containers, at); c && !c->children.empty())
        {
            const auto place = c->children.begin() + ptrdiff_t(v % c->children.size());
            if (w & 1)
                c->children.erase(place);
            else
                c->children.insert(place, pick(n.all, w));
        }
        break;
    case 17:
        if (N* s = pick(n.selfContained, at))
        {
            s->datatype = editDatatype(v);
            s->direction = w % 3;
        }
        break;
    case 18:
        if (N* m = pick(n.modules, at)) m->handle = (v & 1) ? int32_t(w) : int32_t(int8_t(w)) * 1000;
        break;
    default:
        if (N* i = pick(n.infos, at)) i->flags ^= 1 << (v % 32);
        break;
    }
}

/// The design `recipe` describes, written by the builder.
std::vector<uint8_t> editedDesign(const uint8_t* data, size_t size)
{
    if (size == 0) return {};
    std::vector<uint8_t> edits(data + 1, data + size);
    DesignBuilder::EditScope scope(
        [&edits](const DesignBuilder& b, N*&, std::vector<N*>& infos)
        {
            EditNodes nodes = sortNodes(b);
            for (size_t i = 0; i + 4 <= edits.size() && i < 4 * 64; i += 4)
            {
                if (edits[i] == 0xFF)
                {
                    // Drops a module description from the design's block.
                    if (!infos.empty()) infos.erase(infos.begin() + ptrdiff_t(edits[i + 1] % infos.size()));
                    continue;
                }
                applyEdit(nodes, edits[i], edits[i + 1], edits[i + 2], edits[i + 3]);
            }
        });
    return editBase(data[0]);
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    // Few and small: CI runs each with a few hundred mutations, and every run builds and plays a
    // design. An IO plug's type on the pass-through, a module's description on the sawtooth example,
    // a pin's type on the slider design, a plug's pin on the parameter design, and plugs of the
    // sawtooth example named after another module's pin (the oscillator's, after "Portamento Time"
    // of "Midi to CV") and after a GUI pin (the "VCA"'s, after a container's "Controls on Parent").
    return {{"pass-through-io-plug-type", {2, 4, 1, 10, 0}},
            {"saw-module-description", {0, 6, 3, 1, 0}},
            {"slider-pin-type", {3, 0, 2, 9, 0}},
            {"parameters-plug-pin", {4, 7, 1, 2, 0}},
            {"saw-oscillator-plug-names-another-modules-pin", {0, 7, 22, 14, 1}},
            {"saw-vca-plug-names-a-gui-pin", {0, 7, 23, 14, 2}}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> design = editedDesign(data, size);
    if (!design.empty()) ks::fuzz::playDesignAsHost(design.data(), design.size());
    return 0;
}
