#pragma once
// Builders for the patch-memory tests: a fake host, a recording listener, a reader of the
// GUI-to-DSP queue, and a manager wired to all three.

#include "engine/Handle.h"
#include "engine/MessageBatch.h"
#include "engine/MessageStream.h"
#include "engine/QueInterThread.h"
#include "patch/CPatchManager.h"
#include "patch/DspPatchParameter.h"
#include "patch/GuiHost.h"
#include "patch/PatchParameter.h"

#include <cstring>
#include <string>
#include <vector>

namespace pmtest
{
struct HostCall
{
    int32_t opcode = 0;
};
struct HostNotification
{
    int32_t hostIndex = 0;
    float normalized = 0;
    bool fromHost = false;
};

class FakeHost : public IPatchHost
{
public:
    std::vector<HostCall> calls;
    std::vector<HostNotification> notifications;
    int32_t HostCallback(int32_t opcode, int32_t, intptr_t, void*, float, intptr_t& result) override
    {
        calls.push_back({opcode});
        result = 0;
        return 0;
    }
    int32_t NotifyHostParameterChanged(int32_t hostIndex, float normalized, bool fromHost) override
    {
        notifications.push_back({hostIndex, normalized, fromHost});
        return 0;
    }
};

struct Update
{
    int32_t handle = 0;
    int32_t field = 0;
    int32_t voice = 0;
    std::vector<uint8_t> data;
};

class Listener : public IPluginGui
{
public:
    std::vector<Update> updates;
    int32_t OnParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                              int32_t size) override
    {
        const auto* b = static_cast<const uint8_t*>(data);
        updates.push_back(
            {handle, field, voice, size > 0 ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
        return 0;
    }
    int32_t Count(int32_t handle, int32_t field) const
    {
        int32_t n = 0;
        for (const Update& u : updates)
            n += u.handle == handle && u.field == field;
        return n;
    }
};

/// One patch of a bank handed over whole ("pbnk"): its bytes and its stamp.
struct BankPatch
{
    std::vector<uint8_t> bytes;
    ks::ChangeStamp stamp = 0;
};

struct Message
{
    int32_t handle = 0;
    int32_t id = 0;
    std::vector<uint8_t> body;
    /// "pbnk": what the storage it holds held when it was read.
    std::vector<BankPatch> bank;
};

/// Reads everything waiting in the GUI-to-DSP queue.
class DspSide : public interThreadQueUser
{
public:
    interThreadQue queue{32768};
    std::vector<Message> got;

    /// What was never read is read now, so that the blocks messages hand over are freed.
    ~DspSide() override { Drain(); }

    void OnQueueMessage(int32_t handle, int32_t msg_id, my_input_stream* stream) override
    {
        // A batch is read as the engine reads it: each of its messages in order, then it is freed.
        if (handle == ks::kHandleMasterOrApp && msg_id == ks::kMsgBatch)
        {
            void* batch = ks::readAddress(*stream);
            ks::forEachBatchedMessage(batch, [this](int32_t h, int32_t id, my_input_stream& body)
                                      { OnQueueMessage(h, id, &body); });
            ks::freeBatch(batch);
            return;
        }
        Message m{handle, msg_id, {}, {}};
        const int32_t n = stream->BytesLeft();
        m.body.resize(size_t(n > 0 ? n : 0));
        if (n > 0) stream->Read(m.body.data(), n);
        // A bank's storage is read before its batch (which holds it) is freed.
        if (msg_id == ks::kMsgBankHandedOver && m.body.size() >= 16)
        {
            ks::MemoryInputStream address(m.body.data() + m.body.size() - 8, 8);
            if (const auto* held = static_cast<const ks::HeldStorage*>(ks::readAddress(address)))
                for (int32_t p = 0; held->storage && p < held->storage->GetPatchCount(); ++p)
                {
                    const auto* b = static_cast<const uint8_t*>(held->storage->GetData(p));
                    const int32_t size = held->storage->GetSize(p);
                    m.bank.push_back(
                        {b && size > 0 ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(),
                         held->storage->GetStamp(p)});
                }
        }
        // No twin takes a handed-over block here: it is freed as the twin would give it back.
        const bool value = msg_id == ks::kMsgValueHandedOver || msg_id == ks::kMsgRoomHandedOver;
        if ((value || msg_id == ks::kMsgStorageHandedOver) && m.body.size() >= 8)
        {
            ks::MemoryInputStream address(m.body.data() + m.body.size() - 8, 8);
            ks::freeHandedOver(int32_t(value ? ks::HandedOver::kValue : ks::HandedOver::kStorageSet),
                               ks::readAddress(address));
        }
        got.push_back(std::move(m));
    }
    std::vector<Message> Drain()
    {
        got.clear();
        for (int i = 0; i < 4; ++i)
        {
            queue.Pump();
            queue.ReadMessages(this);
        }
        return got;
    }
};

inline std::vector<uint8_t> le32(int32_t v)
{
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
/// A change's stamp as messages carry it: eight bytes, the low half first.
inline std::vector<uint8_t> le64(uint64_t v)
{
    std::vector<uint8_t> out = le32(int32_t(uint32_t(v)));
    const std::vector<uint8_t> high = le32(int32_t(uint32_t(v >> 32)));
    out.insert(out.end(), high.begin(), high.end());
    return out;
}
inline std::vector<uint8_t> leFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return le32(int32_t(bits));
}
inline std::vector<uint8_t> utf16(std::u16string_view s)
{
    std::vector<uint8_t> out;
    for (char16_t c : s)
    {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline float asFloat(const std::vector<uint8_t>& b)
{
    uint32_t bits =
        uint32_t(b.at(0)) | uint32_t(b.at(1)) << 8 | uint32_t(b.at(2)) << 16 | uint32_t(b.at(3)) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline int32_t asInt(const std::vector<uint8_t>& b)
{
    return int32_t(uint32_t(b.at(0)) | uint32_t(b.at(1)) << 8 | uint32_t(b.at(2)) << 16 |
                   uint32_t(b.at(3)) << 24);
}

/// A manager with a handle registry, a DSP queue (container handle 77), a fake host and one listener.
struct Rig
{
    static constexpr int32_t kContainerHandle = 77;
    HandleRegistry registry{7};
    DspSide dsp;
    FakeHost host;
    Listener listener;
    CPatchManager manager;

    Rig()
    {
        manager.SetHandleRegistry(&registry);
        manager.SetDspQueue(&dsp.queue, kContainerHandle);
        manager.SetHost(&host);
        manager.RegisterClient(&listener);
    }

    /// A parameter of that datatype keeping 128 patches (or one, with `singlePatch`).
    PatchParameter_base* Make(int32_t id, int32_t datatype, bool singlePatch = false, CUG* module = nullptr,
                              const char* metadata = "", int32_t flags = 0)
    {
        ParameterRecord r;
        r.id = id;
        r.name = CString(u"P") + CString(std::to_string(id));
        r.datatype = datatype;
        r.metadata = CString(metadata);
        r.flags = flags | (singlePatch ? PatchParameter_base::kFlagIgnoreProgramChange : 0) |
                  PatchParameter_base::kFlagPersistent;
        return manager.GetOrCreateParameter(module, r);
    }
    void Clear()
    {
        dsp.Drain();
        listener.updates.clear();
        host.calls.clear();
        host.notifications.clear();
    }
};
} // namespace pmtest
