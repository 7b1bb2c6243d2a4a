#pragma once
// A whole design for the plug-in: a root container holding the main container "Main", whose plugs
// are the host's MIDI input, audio inputs and audio outputs (through its IO module), and inside it
// built-in modules placed as the catalogue lists them, wired freely. A value given to a patch-memory
// pin (a pin whose value a patch parameter holds, such as a SoundFont module's "File Name") is kept
// where the editor keeps it: in that parameter of the main container's patch manager. For the tests
// that export a design into the plug-in library and play it with the command-line host.

#include "support/CatalogueDesign.h"
#include "support/DesignBuilderPatch.h"
#include "support/HostedPluginDesign.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace ks::test
{
class PluginDesign
{
public:
    using Node = DesignBuilder::Node;

    PluginDesign();

    /// Places module `id` (titled `title`, else its id) with the pin values `values`, written under
    /// `documentClass` (a string of static lifetime) when given. Throws std::runtime_error for a
    /// value of a patch-memory pin that is not a text.
    CatalogueModule& add(const char* id, const std::map<std::u16string, CString>& values = {},
                         const CString& title = {}, const char* documentClass = nullptr);
    /// As add, the module written as the panel control of class `panelClass` (a string of static
    /// lifetime) at a place of its own on the panel.
    CatalogueModule& addControl(const char* id, const char* panelClass,
                                const std::map<std::u16string, CString>& values = {}, const CString& title = {});
    /// As add, written under the document class the catalogue makes for module `id`: a panel control
    /// at a place of its own on the panel (addControl), a sequencer or a hosted plug-in with the
    /// record of its class (`hosted`: the hosted plug-in's), any other class with the module record.
    CatalogueModule& addUnderItsClass(const char* id, const std::map<std::u16string, CString>& values = {},
                                      const CString& title = {}, const HostedPluginRecord& hosted = {});
    /// Module `id` of the catalogue written as a GUI object's document ("CUG2") with every GUI pin
    /// the catalogue lists, at a place of its own on the panel.
    CatalogueModule& addGuiObject(const char* id, const CString& title = {});
    /// Inside the main container: the host's MIDI input and output, its audio input `channel` (from
    /// 0) and its audio output `channel` (from 0; the outputs below it are made too).
    Node* midiIn();
    Node* midiOut();
    Node* audioIn(int channel);
    Node* audioOut(int channel);
    int outputs() const { return int(outs_.size()); }
    void wire(Node* from, Node* to);
    /// A further child of the main container, written as the node says (an object of old designs).
    void addChild(Node* child) { children_.push_back(child); }
    /// A file the design carries.
    void embed(const CString& name, std::vector<uint8_t> bytes);
    std::vector<uint8_t> write();
    /// The panel rectangle of the module placed last (a panel control's, where it shows).
    CRect lastPlace() const { return placeOf(modules_.size()); }

    DesignBuilder b;
    /// The design's id text (its plug-in id).
    CString idText{u"Ks01"};

private:
    IoPair boundary(const CString& name, int32_t datatype, int32_t outerDirection);
    /// The panel rectangle of the `n`th module placed (from 1): 8 places a row.
    static CRect placeOf(size_t n);

    Node* containerInfo_ = nullptr;
    Node* ioInfo_ = nullptr;
    Node* containerSpare_ = nullptr;
    Node* ioSpare_ = nullptr;
    std::deque<CatalogueModule> modules_;
    std::vector<IoPair> midi_, midiOut_, ins_, outs_;
    std::vector<Node*> lines_;
    std::vector<Node*> children_;
    std::vector<Node*> embedded_;
    std::vector<PatchParameterSpec> parameters_;
};
} // namespace ks::test
