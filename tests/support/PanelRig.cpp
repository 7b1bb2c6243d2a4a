/*
 * Assembles a one-container design in memory, loads it back through the real loader and runs the
 * resulting engine graph block by block. The adding, wiring and binding calls only collect builder
 * nodes and parameter specs; start() turns them into bytes, a document and a graph, so anything
 * added later has no effect on the running design. After that, modules are looked up by title in
 * the loaded document, and engine messages find their receiver by the handles given out while
 * collecting.
 */
#include "support/PanelRig.h"

#include "support/DesignBuilderExtras.h"

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/ClassRegistrations.h"
#include "engine/MessageIds.h"
#include "engine/MessageStream.h"
#include "engine/ug_container.h"
#include "patch/CPatchManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/GuiMessages.h"
#include "support/TestEngine.h"

#include <cstring>

namespace ks::test
{
namespace
{
constexpr int32_t kDesignVersion = 112700; // a version that keeps patch managers with their parameters

CUG* findTitled(CContainer* c, const CString& title)
{
    // Looks at the container's direct modules only; when two share a title, the first in module
    // order is found.
    for (POSITION pos = c->GetFirstModulePosition(); pos;)
    {
        CUG* m = c->GetNextModule(pos);
        if (m->GetTitle() == title) return m;
    }
    return nullptr;
}
} // namespace

PanelRig::PanelRig(float sampleRate, int blockSize) : b_(kDesignVersion), blockSize_(blockSize)
{
    // The registrations come before any module is added or loaded, because start() loads against
    // the process-wide registry.
    ks::registerDocumentSide();
    registerSignalModules();
    host.rate = sampleRate;
}

PanelRig::~PanelRig()
{
    // The document lets go of its engine objects before the graph that owns them is destroyed, and
    // the master goes last because the graph was created with a pointer to it.
    if (design_.root) design_.root->ClearDspObject();
    graph_.reset();
    master.reset();
}

CatalogueModule PanelRig::add(const char* id, const CString& title,
                              const std::map<std::u16string, CString>& values)
{
    CatalogueModule m = catalogueModule(b_, id, title, values);
    // Modules and parameters draw handles from one counter, so no two share one: a module added
    // first gets 7001 and a parameter bound next gets 7002. Message delivery relies on this.
    m.module->handle = nextHandle_++;
    infos_.push_back(m.info);
    children_.push_back(m.module);
    return m;
}

CatalogueModule PanelRig::addControl(const char* id, const char* documentClass, const CString& title,
                                     const std::map<std::u16string, CString>& values, const CRect& panelRect)
{
    CatalogueModule m = add(id, title, values);
    // The node is already in the list of children; it is changed in place, so the list needs no
    // update.
    writeAsPanelControl(b_, m.module, documentClass, panelRect);
    return m;
}

void PanelRig::wire(DesignBuilder::Node* from, DesignBuilder::Node* to)
{
    children_.push_back(b_.line(from, to));
}

void PanelRig::record(DesignBuilder::Node* from, const CString& title)
{
    // The argument is evaluated first, so the recorder enters the list of children before the line
    // that leads to it.
    wire(from, add("KS Test Recorder", title).plug(u"In"));
}

void PanelRig::bind(const CatalogueModule& owner, int32_t typeId, std::vector<uint8_t> value,
                    const CString& enumList, const CString& fileExtension)
{
    bindPrograms(owner, typeId, {std::move(value)}, enumList, fileExtension);
}

void PanelRig::bindPrograms(const CatalogueModule& owner, int32_t typeId,
                            std::vector<std::vector<uint8_t>> programs, const CString& enumList,
                            const CString& fileExtension)
{
    PatchParameterSpec p;
    p.typeId = typeId;
    p.handle = nextHandle_++;
    p.name = u"patchValue";
    p.ownerModule = owner.module;
    // parameter() looks for this same id 0, so a module's bound value is found again after
    // loading.
    p.parameterId = 0;
    p.values = oneVoice(std::move(programs));
    p.enumList = enumList;
    p.fileExtension = fileExtension;
    patches_.parameters.push_back(p);
}

bool PanelRig::start()
{
    DesignBuilder::Node* containerInfo = b_.moduleInfo(u"Container", 0, {});
    DesignBuilder::Node* root =
        containerWithPatchManager(b_, containerInfo, u"Main", {}, children_, patchManager(b_, patches_));
    // The root takes its handle last, after the modules and parameters added so far.
    root->handle = nextHandle_++;
    root->skin = skin;
    std::vector<DesignBuilder::Node*> infos{containerInfo};
    infos.insert(infos.end(), infos_.begin(), infos_.end());
    const std::vector<uint8_t> bytes = b_.writeDesign(root, infos);

    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    DesignLoadOptions options;
    options.registry = &ModuleRegistry::Instance();
    const DesignLoadOutcome loaded = loadDesign(ar, design_, options);
    if (loaded.result != DesignLoadResult::Loaded || !design_.root)
    {
        error = "the design did not load: " + loaded.message.ToUtf8();
        return false;
    }
    // The loader hands its handle registry over by swapping contents: entering the handles again
    // points the patch manager at the design's registry.
    design_.root->RegisterHandles(design_.handles);

    master = std::make_unique<KsAudioMaster>(&host);
    // Rate and block size are set before the graph is created from this master. The rate is read
    // from the host here, so a test may still change host.rate until start().
    master->SetSampleRate(host.rate);
    master->ChooseSubBlockSize(blockSize_);
    graph_.reset(design_.root->CreateDspObject(master.get()));
    auto* container = dynamic_cast<ug_container*>(graph_.get());
    if (!container)
    {
        error = "the root made no engine container";
        return false;
    }
    // Voices are reset and the container attached before the master is marked as running.
    design_.root->ResetDspVoices();
    master->AttachContainer(container);
    master->running = true;
    return true;
}

void PanelRig::run(int samples)
{
    // Rounds up to whole blocks: with a block size of 32, run(100) processes four blocks, 128
    // samples. Needs a successful start(), since the master is used unchecked, and a block size
    // above zero.
    for (int done = 0; done < samples; done += blockSize_)
    {
        // As the plug-in's output module does once per block: messages in, pending reports out.
        master->ServiceMessageQueues();
        master->Process(blockSize_);
        deliverGuiMessages();
    }
}

void PanelRig::deliverGuiMessages()
{
    // The queue is read before the manager is looked up, so without a manager the messages read
    // here are dropped.
    const std::vector<QueueMessage> messages = readMessages(host.dspToGui);
    CPatchManager* manager = design_.root ? design_.root->GetOwnPatchManager() : nullptr;
    if (!manager) return;
    for (const QueueMessage& m : messages)
    {
        if (m.id != msgid::ppc)
        {
            // Reports of the modules themselves ("refr", "prnt" ...) go to their document objects.
            for (POSITION pos = design_.root->GetFirstModulePosition(); pos;)
                if (CUG* module = design_.root->GetNextModule(pos); module && module->GetHandle() == m.handle)
                {
                    // Each receiver gets a stream of its own, so it reads the body from the start.
                    // A report whose handle matches none of the root's direct modules is ignored.
                    MemoryInputStream in(m.body.data(), int32_t(m.body.size()));
                    module->OnDspMessage(m.id, &in);
                }
            continue;
        }
        for (PatchParameter_base* p : manager->GetParameters())
        {
            if (p->GetHandle() != m.handle) continue;
            MemoryInputStream in(m.body.data(), int32_t(m.body.size()));
            p->OnDspMessage(m.id, &in);
            // Only "ppc" messages that reach a parameter count here; module reports do not.
            ++received_[m.handle];
        }
    }
}

CUG* PanelRig::module(const CString& title) const
{
    return design_.root ? findTitled(design_.root.get(), title) : nullptr;
}

ug_base* PanelRig::dsp(const CString& title) const
{
    CUG* m = module(title);
    return m ? m->GetDspObject() : nullptr;
}

Recorder* PanelRig::recorder(const CString& title) const
{
    return dynamic_cast<Recorder*>(dsp(title));
}

PatchParameter_base* PanelRig::parameter(const CString& title) const
{
    CPatchManager* manager = design_.root ? design_.root->GetOwnPatchManager() : nullptr;
    CUG* owner = module(title);
    return manager && owner ? manager->FindParameter(owner, 0) : nullptr;
}

void PanelRig::set(const CString& title, const std::vector<uint8_t>& value)
{
    // The bytes must already have the parameter's own form, for example four bytes for a float. An
    // unknown title changes nothing and reports nothing.
    if (PatchParameter_base* p = parameter(title))
        p->SetFieldRaw(kFieldValue, value.data(), int32_t(value.size()), 0, -1);
}

float PanelRig::floatValue(const CString& title) const
{
    PatchParameter_base* p = parameter(title);
    CPatchManager* manager = design_.root ? design_.root->GetOwnPatchManager() : nullptr;
    if (!p || !manager) return 0.0f;
    int32_t size = 0;
    const void* data = p->GetStoredData(0, manager->GetProgram(), size);
    float f = 0.0f;
    // Only a stored value of exactly four bytes is read as a float; one of another size gives 0,
    // just like a missing parameter.
    if (data && size == 4) std::memcpy(&f, data, 4);
    return f;
}

int PanelRig::received(const CString& title) const
{
    PatchParameter_base* p = parameter(title);
    if (!p) return 0;
    // A result of 0 can mean that no value has arrived or that the title has no parameter.
    auto it = received_.find(p->GetHandle());
    return it == received_.end() ? 0 : it->second;
}
} // namespace ks::test
