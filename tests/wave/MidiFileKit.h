#pragma once
// A "MIDI Player" on the test engine playing a file embedded in the fake host's design, its output
// caught with the sample time of every message; a "MIDI Recorder" writing into the scratch folder
// of a RecordingEngine, fed by a source that sends scripted messages at their sample times.

#include "RecorderKit.h"

#include "document/ClassRegistrations.h"
#include "support/CatalogueDesign.h"

#include "engine/TimedMidiOutput.h"
#include "engine/ug_midi_device.h"
#include "modules/midi/ug_midi_player.h"
#include "modules/midi/ug_midi_recorder.h"
#include "platform/sys/MidiFile.h"

#include <cstring>
#include <utility>
#include <vector>

namespace ks::test
{
/// One MIDI message as a module received it.
struct Heard
{
    SampleTime time = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Heard& h)
{
    out << h.time << ":";
    for (uint8_t b : h.bytes)
        out << " " << std::hex << int(b) << std::dec;
    return out;
}

/// Keeps every MIDI message that reaches its input.
class MidiCatcher : public ug_base
{
public:
    ug_base* Create() override { return new MidiCatcher; }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(&in_, typeid(midi_input), u"MIDI In", DR_IN, DT_MIDI, CString(),
                                           CString(), 0));
    }
    void HandleEvent(KestruneEvent* e) override
    {
        if (e->eventType != UET_EVENT_MIDI) return ug_base::HandleEvent(e);
        ++count;
        if (!keep) return;
        const auto* data = static_cast<const uint8_t*>(e->Data());
        heard.push_back({e->timeStamp, std::vector<uint8_t>(data, data + e->parm2)});
    }
    /// The messages other than clock (0xF8).
    std::vector<Heard> withoutClock() const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.bytes != std::vector<uint8_t>{0xF8}) out.push_back(h);
        return out;
    }
    /// The times of the messages that are exactly `bytes`.
    std::vector<SampleTime> timesOf(const std::vector<uint8_t>& bytes) const
    {
        std::vector<SampleTime> out;
        for (const Heard& h : heard)
            if (h.bytes == bytes) out.push_back(h.time);
        return out;
    }

    std::vector<Heard> heard;
    size_t count = 0;
    /// False: only counts (allocates nothing).
    bool keep = true;

private:
    midi_input in_ = 0;
};

/// Sends each of its script's messages at its sample time.
class MidiScript : public ug_base
{
public:
    explicit MidiScript(std::vector<Heard> script = {}) : script_(std::move(script)) {}
    ug_base* Create() override { return new MidiScript(script_); }
    void ListInterface(InterfaceObjectArray& list) override
    {
        list.push_back(new InterfaceObject(&out_, typeid(midi_output), u"MIDI Out", DR_OUT, DT_MIDI,
                                           CString(), CString(), 0));
    }
    int Open() override
    {
        ug_base::Open();
        flags |= UGF_NEVER_SLEEPS;
        next_ = 0;
        if (!script_.empty()) RunDelayed(script_[0].time, static_cast<ug_func>(&MidiScript::SendDue));
        return 0;
    }
    void SendDue()
    {
        while (next_ < script_.size() && script_[next_].time <= sampleClock)
        {
            const Heard& h = script_[next_++];
            sendMidiBytes(out_, sampleClock, h.bytes.data(), int32_t(h.bytes.size()));
        }
        if (next_ < script_.size())
            RunDelayed(script_[next_].time, static_cast<ug_func>(&MidiScript::SendDue));
    }

private:
    std::vector<Heard> script_;
    size_t next_ = 0;
    midi_output out_;
};

struct MidiPlayerSettings
{
    float tempoVolts = 1.2f; // 120 bpm
    bool loop = false;
    bool ignoreTempo = false;
    CString fileName = u"song";
};

struct MidiPlayerRig
{
    ug_midi_player* player = nullptr;
    SignalSource* tempo = nullptr;
    MidiCatcher* out = nullptr;
};

/// A player of `file` (embedded as "song.mid"; none when empty) with its output caught.
inline MidiPlayerRig addMidiPlayer(TestEngine& e, const std::vector<uint8_t>& file,
                                   const MidiPlayerSettings& s = {})
{
    if (!file.empty()) e.host.embed(u"song.mid", file);
    MidiPlayerRig rig;
    rig.player = e.add<ug_midi_player>();
    rig.tempo = e.feed(rig.player, ug_midi_player::PN_TEMPO, s.tempoVolts);
    *rig.player->plugs[ug_midi_player::PN_FILE_NAME]->Storage<CString>() = s.fileName;
    *rig.player->plugs[ug_midi_player::PN_LOOP]->Storage<bool>() = s.loop;
    *rig.player->plugs[ug_midi_player::PN_IGNORE_TEMPO]->Storage<bool>() = s.ignoreTempo;
    rig.out = e.add<MidiCatcher>();
    e.connect(rig.player, ug_midi_player::PN_MIDI_OUT, rig.out, 0);
    return rig;
}

/// A file of the project's writer (running status used).
inline std::vector<uint8_t>
midiFile(uint16_t division, const std::vector<std::vector<MidiWriteEvent>>& tracks, bool runningStatus = true)
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(encodeMidiFile(division, tracks, runningStatus, image, error)) << error;
    return image;
}

/// A "MIDI Recorder" writing `name` and fed by `script`.
inline ug_midi_recorder* addMidiRecorder(TestEngine& e, const std::vector<Heard>& script,
                                         const CString& name = u"take")
{
    auto* recorder = e.add<ug_midi_recorder>();
    *recorder->plugs[ug_midi_recorder::PN_FILE_NAME]->Storage<CString>() = name;
    auto* source = e.add<MidiScript>(script);
    e.connect(source, 0, recorder, ug_midi_recorder::PN_MIDI_IN);
    return recorder;
}
/// Root and main container "Main" holding `id` (its file "take" or "song") wired to the
/// container's MIDI plug `boundary` ("MIDI In" from the host, or "MIDI Out" to it).
inline std::vector<uint8_t> writeMidiFileDesign(const char* id, const CString& fileName, bool toHost)
{
    registerDocumentSide();
    DesignBuilder b;
    auto [containerInfo, containerSpare, ioInfo, ioSpare] = boundaryInfos(b);
    CatalogueModule module = catalogueModule(b, id, CString::FromUtf8(id), {{u"File Name", fileName}});
    IoPair midi =
        ioPair(b, containerSpare, ioSpare, toHost ? u"MIDI Out" : u"MIDI In", DT_MIDI, toHost ? 1 : 0);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {midi.inner});
    DesignBuilder::Node* line =
        toHost ? b.line(module.plug(u"MIDI Out"), midi.inner) : b.line(midi.inner, module.plug(u"MIDI In"));
    DesignBuilder::Node* main = b.container(containerInfo, u"Main", {midi.outer}, {io, module.module, line});
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 3001;
    for (DesignBuilder::Node* n : {root, main, io, module.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    return b.writeDesign(root, {containerInfo, ioInfo, module.info}, header);
}

} // namespace ks::test
