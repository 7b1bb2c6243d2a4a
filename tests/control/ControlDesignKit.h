#pragma once
// Builder-made designs for the control-module tests: a main container "Main" in a root, whose
// modules are written as the catalogue lists them, played by an ExampleEngine; and finding a module
// of a loaded design by its title.

#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"
#include "support/ExampleDesign.h"
#include "support/SignalModules.h"

#include <map>
#include <vector>

namespace ks::test
{
using N = DesignBuilder::Node;

/// Finds a module by title anywhere under `c`.
inline CUG* findModule(CContainer* c, const CString& title)
{
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
    {
        CUG* m = c->GetNextModule(pos);
        if (m->GetTitle() == title) return m;
        if (auto* inner = dynamic_cast<CContainer*>(m))
            if (CUG* found = findModule(inner, title)) return found;
    }
    return nullptr;
}

/// A main container "Main" with one audio output "Out", in a root, for ExampleEngine.
struct MainContainer
{
    explicit MainContainer(DesignBuilder& b)
    {
        ks::registerDocumentSide();
        registerSignalModules();
        infos = {boundaryInfo(b, "Container", containerSpare), boundaryInfo(b, "IO Mod", ioSpare)};
    }
    CatalogueModule add(DesignBuilder& b, const char* id, const CString& title,
                        const std::map<std::u16string, CString>& values = {})
    {
        CatalogueModule m = catalogueModule(b, id, title, values);
        infos.push_back(m.info);
        children.push_back(m.module);
        return m;
    }
    void wire(DesignBuilder& b, N* from, N* to) { children.push_back(b.line(from, to)); }
    /// A recorder titled `title` on `from`.
    void record(DesignBuilder& b, N* from, const CString& title)
    {
        wire(b, from, add(b, "KS Test Recorder", title).plug(u"In"));
    }
    std::vector<uint8_t> write(DesignBuilder& b, std::vector<N*> mainPlugs, std::vector<N*> ioPlugs)
    {
        children.insert(children.begin(), b.module(infos[1], u"IO Mod", ioPlugs));
        N* main = b.container(infos[0], u"Main", mainPlugs, children);
        N* root = b.container(infos[0], u"Root", {}, {main});
        int32_t handle = 5001;
        for (N* n : children)
            n->handle = handle++;
        main->handle = handle++;
        root->handle = handle++;
        DesignHeaderSpec header;
        header.flags = 0;
        return b.writeDesign(root, infos, header);
    }

    N* containerSpare = nullptr;
    N* ioSpare = nullptr;
    std::vector<N*> infos;
    std::vector<N*> children;
};

/// The DSP object of the module titled `title` in `engine`'s design, as a `T` (null when absent).
template <class T> T* dspOf(ExampleEngine& engine, const CString& title)
{
    CUG* module = findModule(engine.design().root.get(), title);
    return module ? dynamic_cast<T*>(module->GetDspObject()) : nullptr;
}
} // namespace ks::test
