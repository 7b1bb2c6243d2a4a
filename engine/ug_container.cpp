#include "engine/ug_container.h"

#include "engine/DspModuleFactory.h"
#include "engine/KsAudioMaster.h"
#include "engine/ug_io_mod.h"

#include <vector>

VoiceList::VoiceList()
{
    voices.push_back(new Voice(0));
}

VoiceList::~VoiceList()
{
    // Modules are deleted newest first: engine-made modules (adders) go before the modules they
    // were inserted for.
    for (auto v = voices.rbegin(); v != voices.rend(); ++v)
    {
        for (auto m = (*v)->modules.rbegin(); m != (*v)->modules.rend(); ++m)
            delete *m;
        delete *v;
    }
    voices.clear();
}

ug_container::ug_container()
{
    SetProcessFunction(&ug_base::ProcessIdle);
}

ug_container::~ug_container() = default;

void ug_container::AddUg(ug_base* module)
{
    module->container = this;
    if (!module->GetMaster() && master)
        module->SetMaster(master);
    AddToLastVoice(module);
}

void ug_container::AddUgToVoice(int voice, ug_base* module)
{
    module->container = this;
    if (!module->GetMaster() && master)
        module->SetMaster(master);
    voices[size_t(voice)]->AddModule(module);
}

void ug_container::RemoveUg(ug_base* module)
{
    for (Voice* v : voices)
        std::erase(v->modules, module);
}

int ug_container::Open()
{
    ug_base::Open();
    for (Voice* v : voices)
    {
        for (ug_base* m : v->modules)
        {
            if (m->GetMaster() != master)
                m->SetMaster(master);
            m->Open();
        }
        v->open = true;
    }
    return 0;
}

int ug_container::Close()
{
    for (Voice* v : voices)
    {
        for (ug_base* m : v->modules)
            m->Close();
        v->open = false;
    }
    return ug_base::Close();
}

ug_base* ug_container::GetIoModule()
{
    for (ug_base* m : voices[0]->modules)
    {
        if (m->flags & UGF_IO_MOD)
            return m;
    }
    auto* io = new ug_io_mod;
    io->SetMaster(master);
    io->container = this;
    AddToLastVoice(io);
    if (master)
        master->RegisterUgWithNewHandle(io);
    return io;
}

ug_base* ug_container::CreateAdder(int32_t datatype)
{
    const char* id = datatype == DT_FSAMPLE ? "Float Adder2" : datatype == DT_MIDI ? "MIDI Adder2" : nullptr;
    if (!id)
        return nullptr;
    ug_base* adder = ks::createDspModuleById(id);
    if (!adder)
        return nullptr;
    if (master)
        master->RegisterUgWithNewHandle(adder);
    adder->CreatePlugsFromListInterface();
    adder->container = this;
    AddToLastVoice(adder);
    adder->CreateAudioBuffers();
    return adder;
}
