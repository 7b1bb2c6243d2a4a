#pragma once
// ug_container: a DSP module that owns other modules, grouped into voices.
//
// Here the container holds its modules (voice 0 and any voices added), sorts the whole graph into
// an execution order, opens and closes its modules, and creates the summing modules that fan-in
// needs. Polyphony (marking, cloning, allocation) builds on VoiceList. A container does no
// processing of its own. Built on the GUI thread while the engine is stopped; afterwards the DSP
// thread owns it.

#include "engine/ug_base.h"

#include <cstdint>
#include <vector>

class Voice;

/// The modules of one voice. Owned by its VoiceList.
class Voice
{
public:
    explicit Voice(int32_t number) : number(number) {}

    void AddModule(ug_base* module) { modules.push_back(module); }

    std::vector<ug_base*> modules;
    ug_base* trigger = nullptr;
    ks::SampleTime releaseTime = 0;
    ks::SampleTime noteOnTime = 0;
    int16_t key = 0;
    int32_t state = 1; // 0 idle, 1 active, 2 being deactivated
    int32_t number;
    bool open = false;
    bool heldByPedal = false;
};

/// The voices of a container; voice 0 exists from construction. Owns the voices and their modules.
class VoiceList
{
public:
    VoiceList();
    virtual ~VoiceList();
    VoiceList(const VoiceList&) = delete;
    VoiceList& operator=(const VoiceList&) = delete;

    Voice* GetVoice(int index) const { return voices[size_t(index)]; }
    int GetVoiceCount() const { return int(voices.size()); }
    void AddToLastVoice(ug_base* module) { voices.back()->AddModule(module); }

    std::vector<Voice*> voices;
    int16_t polyphony = 8;
    int32_t reserve = 3;
};

class ug_container : public VoiceList, public ug_base
{
public:
    ug_container();
    ~ug_container() override;

    ug_base* Create() override { return new ug_container; }
    int Open() override;
    int Close() override;

    /// The module joins this container's last voice; the container owns it from now on.
    void AddUg(ug_base* module);
    void AddUgToVoice(int voice, ug_base* module);
    /// Takes a module back out of the voices (the caller owns it again).
    void RemoveUg(ug_base* module);

    /// A summing module for `datatype` ("Float Adder2" for audio) with its plugs, the master and this
    /// container set, added to the last voice. Null when the type has none or the catalogue lacks it.
    ug_base* CreateAdder(int32_t datatype);

    /// The container's IO module (first module of voice 0 flagged UGF_IO_MOD), made on first use.
    ug_base* GetIoModule();

    /// Gives every module of every voice (nested containers included) its execution order.
    /// Throws KsException on a feedback loop.
    void SortModules();

    /// Every module of every voice, nested containers' modules before the container itself.
    void CollectModules(std::vector<ug_base*>& out);

protected:
    CString ClassName() const override { return "ug_container"; }
};
