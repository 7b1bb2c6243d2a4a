// Engine start, stop and restart of the application: the graph is built from the running container
// on a new master, attached and run; a feedback path is reported and leaves no engine. Every change
// of the engine happens on the GUI side while the host's processing is paused (the plug-in object's
// handshake), never while a block runs.

#include "catalogue/ModuleRegistry.h"
#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "engine/BuildArena.h"
#include "engine/Helpers.h"
#include "engine/KsAudioMaster.h"
#include "engine/KsException.h"
#include "engine/ug_container.h"
#include "patch/CPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "platform/afx/MessageService.h"
#include "shell/AppEngineHost.h"
#include "shell/KestruneApp.h"
#include "shell/KestruneDoc.h"
#include "shell/KsVst.h"

#include <atomic>
#include <ctime>
#include <new>

namespace
{
std::atomic<float> globalSampleRate{44100.0f};

// The document module standing for `module`: its own, else (an engine-made module) the first one
// downstream, at most four steps away.
CUG* documentModuleOf(ug_base* module)
{
    for (int step = 0; module && step <= 4; ++step)
    {
        if (module->documentObject) return module->documentObject;
        module = module->GetFirstDownstreamModule();
    }
    return nullptr;
}

CString titleOf(CContainer* container)
{
    return container ? container->GetTitle() : CString();
}

void forgetDspPlugs(CContainer* container)
{
    if (!container) return;
    if (CPatchManager* manager = container->GetOwnPatchManager()) manager->ClearDspPlugs();
    for (POSITION pos = container->GetFirstModulePosition(); pos;)
        if (auto* inner = dynamic_cast<CContainer*>(container->GetNextModule(pos))) forgetDspPlugs(inner);
}
} // namespace

float GetGlobalSampleRate()
{
    return globalSampleRate.load(std::memory_order_relaxed);
}

void CKestruneAppBase::SetSampleRate(float rate)
{
    sampleRate_ = rate;
    globalSampleRate.store(rate, std::memory_order_relaxed);
}

ug_container* CKestruneAppBase::Graph() const
{
    return dynamic_cast<ug_container*>(graph_.get());
}

bool CKestruneAppBase::StartEngine()
{
    if (!runningContainer_ || master_) return false;
    master_ = std::make_unique<KsAudioMaster>(engineHost_.get());
    // The engine's random levels start from the time in seconds, as the C library's generator was.
    master_->Random().seed(uint32_t(std::time(nullptr)));
    master_->SetSampleRate(sampleRate_);
    master_->ChooseSubBlockSize(HostBlockSize());
    if (!CanStartEngine())
    {
        master_.reset();
        return false;
    }
    try
    {
        // The graph's objects side by side: a block that reaches every module reads few pages.
        const ks::BuildArena::Scope arena;
        graph_.reset(runningContainer_->CreateDspObject(master_.get()));
        ug_container* root = Graph();
        if (!root)
        {
            TearDownDsp();
            return false;
        }
        runningContainer_->ResetDspVoices();
    }
    catch (const KsException& e)
    {
        if (!graph_) graph_.reset(runningContainer_->GetDspObject());
        ReportFeedback(e);
        TearDownDsp();
        forgetDspPlugs(runningContainer_);
        return false;
    }
    catch (const std::bad_alloc&)
    {
        // Nothing half-built may stay behind; the host then gets silence.
        if (!graph_) graph_.reset(runningContainer_->GetDspObject());
        TearDownDsp();
        forgetDspPlugs(runningContainer_);
        ReportOutOfMemory();
        return false;
    }
    catch (...)
    {
        // Nothing half-built may stay behind; the host then gets silence.
        if (!graph_) graph_.reset(runningContainer_->GetDspObject());
        TearDownDsp();
        forgetDspPlugs(runningContainer_);
        return false;
    }
    return true;
}

void CKestruneAppBase::ReportFeedback(const KsException& e)
{
    if (e.kind == KsException::kDamagedPins)
    {
        // Built piece by piece: titles come from the design and are never a format.
        CString text(u"This design cannot run, it may be damaged: the module ");
        if (CUG* m = documentModuleOf(e.module))
        {
            text += u"\"";
            text += titleOf(m->GetParent());
            text += u".";
            text += m->GetTitle();
            text += u"\"";
        }
        else
        {
            text += e.module ? e.module->GetModuleName() : CString(u"?");
        }
        text += u": ";
        text += e.detail;
        text += u".";
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
        return;
    }
    if (e.kind != KsException::kFeedback) return;
    CUG* a = documentModuleOf(e.module);
    CUG* b = documentModuleOf(e.other);
    CString text(u"This patch contains a FEEDBACK path, Please remove.");
    if (a && b)
    {
        const bool marked = b->HighlightLinesTo(a);
        // Built piece by piece: titles come from the design and are never a format.
        text = u"This patch contains a FEEDBACK path";
        if (marked) text += u" (highlighed in red)";
        text += u", Please remove.\n ";
        text += titleOf(a->GetParent());
        text += u".";
        text += a->GetTitle();
        text += u" -> ";
        text += titleOf(b->GetParent());
        text += u".";
        text += b->GetTitle();
    }
    AfxMessageBox(text, MB_OK);
}

bool CKestruneAppBase::AttachEngine()
{
    if (!master_ || !Graph()) return false;
    try
    {
        master_->AttachContainer(Graph());
    }
    catch (const std::bad_alloc&)
    {
        // Modules that opened free what they took when the graph goes.
        TearDownDsp();
        forgetDspPlugs(runningContainer_);
        ReportOutOfMemory();
        return false;
    }
    engineAnnounced_ = true;
    OnEngineAttached();
    return true;
}

void CKestruneAppBase::ReportOutOfMemory()
{
    CString text(u"There is not enough memory to run this design");
    if (const int32_t block = HostBlockSize(); block > 0)
    {
        text += u" at the host's block size of ";
        text += IntToText(block);
        text += u" samples";
    }
    text += u": the plug-in plays silence.";
    AfxMessageBox(text, MB_OK | MB_ICONSTOP);
}

void CKestruneAppBase::CloseGraph()
{
    ug_container* root = Graph();
    // What the editor's side sent that no block has read yet goes with this engine, but for its copies
    // of programs: the twins hold the newest values, and a copy takes those they hold newer than the
    // editor's side knew, which hears of them below. The engine built next starts from the editor's side.
    if (master_)
        master_->ReadLastMessages(
            [](dsp_msg_target* receiver, int32_t msgId, my_input_stream& body)
            {
                auto* twin = dynamic_cast<dsp_patch_parameter_base*>(receiver);
                return twin && twin->TakeAsTheEngineGoes(msgId, body);
            });
    // What the modules said while they ran comes before what they say as they close.
    DeliverEngineReports();
    if (root && (root->flags & UGF_OPEN)) root->Close();
}

namespace
{
/// Reads what the engine left for the editor's side as the tick does, but for requests to stop or
/// restart it: it is going anyway.
struct EngineReportsReader : interThreadQueUser
{
    explicit EngineReportsReader(interThreadQueUser& app) : app(app) {}
    void OnQueueMessage(int32_t handle, int32_t msgId, my_input_stream* stream) override
    {
        if (handle == ks::kHandleMasterOrApp &&
            (msgId == ks::fourCharId("rest") || msgId == ks::fourCharId("refr")))
            return;
        app.OnQueueMessage(handle, msgId, stream);
    }
    interThreadQueUser& app;
};
} // namespace

void CKestruneAppBase::DeliverEngineReports()
{
    if (!master_) return;
    EngineReportsReader reader(*this);
    // No block runs: this thread writes for the engine's side what still waits to be written (the
    // queue takes a few at a time), and reads it, until nothing is left or nothing moves.
    for (;;)
    {
        dspToGui_.Pump();
        const uint64_t read = dspToGui_.ReadRemaining(&reader);
        if (dspToGui_.IsSettled() || read == 0) break;
    }
}

void CKestruneAppBase::TearDownDsp()
{
    if (!master_) return;
    if (engineAnnounced_)
    {
        engineAnnounced_ = false;
        OnEngineStopping();
    }
    // What the modules said as they closed.
    DeliverEngineReports();
    dspToGui_.Reset();
    if (runningContainer_) runningContainer_->ClearDspObject();
    graph_.reset();
    master_.reset();
    OnDspTornDown();
}

bool CKestruneAppBase::IsEngineRunning() const
{
    return master_ && master_->running.load();
}

bool CKestruneAppBase::StopEngine()
{
    return StopEngineOnceIdle(true);
}

bool CKestruneAppBase::StopEngineBetweenBlocks()
{
    return StopEngineOnceIdle(false);
}

bool CKestruneAppBase::StopEngineOnceIdle(bool waitForBlock)
{
    if (!master_) return true;
    master_->stopRequest.store(true);
    bool wasRunning = false;
    if (!PauseProcessing(wasRunning, waitForBlock))
    {
        master_->stopRequest.store(false);
        RestoreProcessing(wasRunning);
        if (waitForBlock)
            AfxMessageBox(u"Sound Engine not responding. Please Save and Exit", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    master_->running.store(false);
    CloseGraph();
    TearDownDsp();
    RestoreProcessing(wasRunning);
    return true;
}

int CKestruneAppBase::RestartEngine(CContainer* container)
{
    bool wasRunning = false;
    if (!PauseProcessing(wasRunning))
    {
        RestoreProcessing(wasRunning);
        AfxMessageBox(u"Sound Engine not responding. Please Save and Exit", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    const bool engineRan = master_ && master_->running.load();
    if (master_)
    {
        master_->running.store(false);
        CloseGraph();
        TearDownDsp();
    }
    runningContainer_ = container;
    // The engine is attached and started here: no engine thread is needed for that.
    if (StartEngine() && AttachEngine())
    {
        if (wasRunning || engineRan) master_->running.store(true);
    }
    RestoreProcessing(wasRunning);
    return 0;
}

void CKestruneAppBase::DiscardIdleEngine()
{
    bool wasRunning = false;
    if (master_ && PauseProcessing(wasRunning))
    {
        CloseGraph();
        TearDownDsp();
    }
    RestoreProcessing(wasRunning);
}

void CKestruneAppBase::RestartCurrentEngine()
{
    if (CKestruneDocBase* document = GetDocument()) RestartEngine(document->GetRoot());
}

void CKestruneAppBase::ToggleEngine()
{
    if (IsEngineRunning())
        StopEngine();
    else if (CKestruneDocBase* document = GetDocument())
        RestartEngine(document->GetRoot());
}

// ---- The plug-in build ----------------------------------------------------------------------------

void CKestruneAppVST::ConnectHostPins()
{
    CKestruneDocBase* document = GetDocument();
    CContainer* main = document ? document->GetMainContainer() : nullptr;
    CContainer* root = main ? main->GetParent() : nullptr;
    if (!root) return;
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    auto make = [&](const char16_t* id) -> CUG*
    {
        CDocOb* made = registry.CreateDocumentObject(CString(id));
        auto* module = dynamic_cast<CUG*>(made);
        if (!module)
        {
            delete made;
            return nullptr;
        }
        root->AddChild(module);
        return module;
    };
    CUG* output = make(u"VST Output");
    CUG* input = make(u"VST Input");
    // New modules: a fresh handle each (their engine modules answer to it), then their plugs.
    for (CUG* module : {output, input})
    {
        if (!module) continue;
        document->GetHandleRegistry().RegisterWithNewHandle(module);
        module->OnCreate(false);
    }

    // Plugs are added to the host modules as wires take their spares: walk a copy of the list.
    const std::vector<IPlug*> plugs = main->GetPlugs();
    for (IPlug* plug : plugs)
    {
        if (plug->IsAutoDuplicate() && plug->IsSpare()) continue;
        // GUI pins are no host channels (the channel counts leave them out too).
        if (plug->IsGuiPin()) continue;
        const bool isInput = plug->GetDirection() == 0;
        CUG* partnerModule = isInput ? input : output;
        if (!partnerModule) continue;
        IPlug* partner = nullptr;
        if (plug->GetDatatype() == DT_FSAMPLE)
        {
            if (partnerModule->GetPlugCount() > 0) partner = partnerModule->GetPlugs().back();
        }
        else if (plug->GetDatatype() == DT_MIDI)
        {
            partner = partnerModule->GetPlugByName(CString(isInput ? u"MIDI Out" : u"MIDI In"));
        }
        if (partner) root->AddLine(plug, partner);
    }
}

void CKestruneAppVST::StartDsp(CContainer* container)
{
    if (master_)
    {
        master_->running.store(true);
        return;
    }
    runningContainer_ = container;
    if (!StartEngine() || !AttachEngine()) return;
    master_->running.store(true);
}

void CKestruneAppVST::StopDsp()
{
    if (master_) master_->running.store(false);
}

void CKestruneAppVST::TearDown()
{
    if (!Graph()) return;
    CloseGraph();
    TearDownDsp();
}

bool CKestruneAppVST::PauseProcessing(bool& wasRunning, bool waitForBlock)
{
    if (!plugin_) return CKestruneAppBase::PauseProcessing(wasRunning, waitForBlock);
    return plugin_->PauseProcessing(wasRunning, waitForBlock);
}

void CKestruneAppVST::RestoreProcessing(bool wasRunning)
{
    if (plugin_) plugin_->RestoreProcessing(wasRunning);
}

void CKestruneAppVST::OnEngineAttached()
{
    // Host parameter changes kept while no engine ran go to the new one.
    if (plugin_ && master_) plugin_->OnEngineStarted(*master_);
}

void CKestruneAppVST::OnEngineStopping()
{
    if (plugin_) plugin_->OnEngineStopping();
}

int32_t CKestruneAppVST::HostBlockSize() const
{
    return plugin_ ? plugin_->getBlockSize() : 0;
}
