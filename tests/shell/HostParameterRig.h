#pragma once
// Fixtures for the host-parameter tests: a design whose main container keeps its own programs (it
// holds a patch automator), patch parameters added to that container's patch manager, a host list
// built over them with a recording host, and engine twins that count what the engine applies.
#include "ShellTestSupport.h"

#include "document/CContainer.h"
#include "engine/Handle.h"
#include "engine/KsAudioMaster.h"
#include "patch/CPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/PatchParameter.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/TickThread.h"
#include "shell/HostParameters.h"
#include "shell/KestruneDoc.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hosttest
{
using namespace shelltest;

struct HostCall
{
    int32_t opcode = 0;
    int32_t index = 0;
    float value = 0;
};

/// What the host was asked, in order.
class HostRecorder
{
public:
    intptr_t Call(int32_t opcode, int32_t index, float value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({opcode, index, value});
        return 0;
    }
    std::vector<HostCall> Calls(int32_t opcode) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<HostCall> out;
        for (const HostCall& c : calls_)
            if (c.opcode == opcode) out.push_back(c);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
};

/// The recorder a plug-in instance's host callback writes to (one test at a time).
inline HostRecorder& instanceHost()
{
    static HostRecorder recorder;
    return recorder;
}

inline intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    if (opcode == audioMasterVersion) return 2400;
    return instanceHost().Call(opcode, index, opt);
}

struct ParameterShape
{
    CString name;
    bool persistent = true;
    int32_t datatype = 6; // float 0..10 by default
    bool isPrivate = false;
};

/// Adds a parameter to the manager (GUI side).
inline PatchParameter_base* addParameter(CPatchManager& manager, int32_t id, const ParameterShape& shape)
{
    ParameterRecord r;
    r.id = id;
    r.name = shape.name;
    r.datatype = shape.datatype;
    r.flags = (shape.persistent ? PatchParameter_base::kFlagPersistent : 0) |
              (shape.isPrivate ? PatchParameter_base::kFlagPrivate : 0);
    return manager.GetOrCreateParameter(nullptr, r);
}

/// One plug-in instance of the program design, the main container's patch manager with the given
/// parameters, and a host list built over them that reports to `host`.
class ListRig
{
public:
    explicit ListRig(const std::vector<ParameterShape>& shapes, int32_t programCount = 16)
        : instance_(folder_, "params", writeProgramDesign(programCount), recordingHost)
    {
        main = instance_.plugin() ? instance_.plugin()->GetMainContainer() : nullptr;
        manager = main ? main->GetOwnPatchManager() : nullptr;
        if (!manager) return;
        // Parameters need handles of their own in the document's registry: the engine finds their
        // twins by them, and the GUI side finds them by them when the engine reports.
        if (!manager->GetHandleRegistry())
            manager->SetHandleRegistry(&instance_.plugin()->GetApp().GetDocument()->GetHandleRegistry());
        int32_t id = 1;
        for (const ParameterShape& s : shapes)
            parameters.push_back(addParameter(*manager, id++, s));
        list.Build(
            main, nullptr,
            [this](int32_t opcode, int32_t index, intptr_t, void*, float opt)
            { return host.Call(opcode, index, opt); },
            programCount);
    }
    ~ListRig()
    {
        list.DetachEngine();
        if (manager) manager->SetHost(nullptr);
    }
    bool Ready() const { return manager != nullptr; }
    /// The entry of a patch parameter, or null.
    param_info_new* EntryOf(const PatchParameter_base* p) const
    {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.At(i)->GetPatchParameter() == p) return list.At(i);
        return nullptr;
    }
    KsVst* Plugin() const { return instance_.plugin(); }

private:
    TempFolder folder_;
    Instance instance_;

public:
    CContainer* main = nullptr;
    CPatchManager* manager = nullptr;
    std::vector<PatchParameter_base*> parameters;
    HostRecorder host;
    ks::HostParameters list;
};

/// An engine twin that counts the host values the engine applies to it.
class CountingTwin : public dsp_patch_parameter_float
{
public:
    void SetNormalized(float x, ks::ChangeStamp, int32_t) override
    {
        ++applied;
        last = x;
    }
    int applied = 0;
    float last = -1.0f;
};

/// Base of the fixtures: the tick thread off, message boxes captured, the recorder cleared.
class HostParameterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::TickThread::instance().setAutomatic(false);
        instanceHost().Clear();
    }
    ks::MessageCapture messages;
};
} // namespace hosttest
