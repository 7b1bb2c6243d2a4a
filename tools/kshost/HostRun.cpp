#include "tools/kshost/HostRun.h"

#include "platform/sys/FileImage.h"
#include "platform/sys/MidiFile.h"
#include "shell/ChunkState.h"
#include "shell/HoldState.h"
#include "shell/SoundState.h"
#include "tools/kshost/HostText.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <thread>
#include <utility>

namespace kshost
{
namespace
{
thread_local const char* role = "other";
/// The handlers whose plug-ins the calling thread is in a call into, innermost last.
thread_local std::vector<const RecordingHandler*> pluginCallsOfThisThread;
/// The calling thread has asked the time since its last call into a plug-in began or ended, and made
/// no edit's call since.
thread_local bool askedTimeHere = false;
/// The slow answers (RecordingHandler::answerMilliseconds) the calling thread gave inside its outermost call
/// into a plug-in so far.
thread_local int slowAnswersInCall = 0;
/// The calling thread is in the host's own setParameter call (RecordingHandler::HostWrite).
thread_local bool inHostWrite = false;

std::string hexBytes(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

/// The bytes a MIDI message has by its status (the record always carries 3 or 4).
size_t messageLength(uint8_t status)
{
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    return 1;
}

/// The slots of an events record, past the two its declaration names.
VstEvent** eventSlots(VstEvents* events)
{
    return reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(events) + offsetof(VstEvents, events));
}

const VstEvent* const* eventSlots(const VstEvents* events)
{
    return reinterpret_cast<const VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                    offsetof(VstEvents, events));
}

// Sysex a plug-in claims to send beyond this is reported, not copied.
constexpr int32_t kMaxSysexShown = 1 << 20;
// How long a scripted wait holds the run at most: a reload under a sanitizer on a busy machine takes
// seconds.
constexpr int kWaitSeconds = 300;
/// The plug-in's own count of event-list steps (a Kestrune plug-in answers; others give 0).
intptr_t eventStepsOf(ks::Vst2Plugin& plugin)
{
    return plugin.dispatch(effVendorSpecific, ks::kEventStepsQuery, 0, nullptr, 0.0f);
}

/// The plug-in's own count of steps its blocks took over what its editor's side sent (0 from others).
intptr_t messageStepsOf(ks::Vst2Plugin& plugin)
{
    return plugin.dispatch(effVendorSpecific, ks::kMessageStepsQuery, 0, nullptr, 0.0f);
}

/// Hands `events` over as a copy of its own on the heap, then wipes and frees the copy.
void handOverAndFree(ks::Vst2Plugin& plugin, const VstEvents& events)
{
    const auto count = size_t(std::max(events.numEvents, 0));
    auto* list = static_cast<VstEvents*>(::operator new(vstEventsBytes(count)));
    list->numEvents = int32_t(count);
    list->reserved = 0;
    const VstEvent* const* from = eventSlots(&events);
    VstEvent** to = eventSlots(list);
    for (size_t i = 0; i < count; ++i)
    {
        if (from[i]->type == kVstSysExType)
        {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(from[i]);
            auto* copy = new VstMidiSysexEvent(*s);
            copy->sysexDump = new char[size_t(std::max(s->dumpBytes, 1))];
            std::memcpy(copy->sysexDump, s->sysexDump, size_t(std::max(s->dumpBytes, 0)));
            to[i] = reinterpret_cast<VstEvent*>(copy);
        }
        else
        {
            to[i] = reinterpret_cast<VstEvent*>(
                new VstMidiEvent(*reinterpret_cast<const VstMidiEvent*>(from[i])));
        }
    }
    plugin.processEvents(list);
    for (size_t i = 0; i < count; ++i)
    {
        if (to[i]->type == kVstSysExType)
        {
            auto* s = reinterpret_cast<VstMidiSysexEvent*>(to[i]);
            std::memset(s->sysexDump, 0xEE, size_t(std::max(s->dumpBytes, 1)));
            delete[] s->sysexDump;
            std::memset(static_cast<void*>(s), 0xEE, sizeof *s);
            delete s;
        }
        else
        {
            auto* m = reinterpret_cast<VstMidiEvent*>(to[i]);
            std::memset(static_cast<void*>(m), 0xEE, sizeof *m);
            delete m;
        }
    }
    std::memset(static_cast<void*>(list), 0xEE, vstEventsBytes(count));
    ::operator delete(list);
}

/// The threads of this process now.
size_t processThreads()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return 0;
    size_t n = 0;
    while (const dirent* entry = ::readdir(tasks))
        n += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(tasks);
    return n;
}

/// The process's peak resident memory in KiB (0 when the system does not say).
/// Minor page faults the calling thread has taken so far.
int64_t threadMinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/// The transcript's name of a call that frames or carries an edit (begin edit, automate, end edit); null
/// for any other call.
const char* editCallName(int32_t opcode)
{
    switch (opcode)
    {
    case audioMasterBeginEdit:
        return "beginEdit";
    case audioMasterAutomate:
        return "automate";
    case audioMasterEndEdit:
        return "endEdit";
    default:
        return nullptr;
    }
}

long peakMemoryKiB()
{
    std::ifstream file("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

} // namespace

const char* threadRole()
{
    return role;
}

void setThreadRole(const char* name)
{
    role = name;
}

// ---- Transcript -------------------------------------------------------------------------------------

void Transcript::add(std::string line)
{
    const uint64_t n = sequence_.fetch_add(1);
    if (std::strcmp(role, "audio") == 0)
    {
        audio_.push_back(Line{n, std::move(line)});
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    shared_.push_back(Line{n, std::move(line)});
}

size_t Transcript::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shared_.size();
}

size_t Transcript::linesStarting(const std::string& prefix, size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (from >= shared_.size()) return 0;
    return size_t(std::count_if(shared_.begin() + std::ptrdiff_t(from), shared_.end(),
                                [&](const Line& l) { return l.text.rfind(prefix, 0) == 0; }));
}

void Transcript::write(std::ostream& out, const std::string& prefix) const
{
    std::vector<const Line*> all;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Line& l : shared_)
        all.push_back(&l);
    for (const Line& l : audio_)
        all.push_back(&l);
    std::sort(all.begin(), all.end(), [](const Line* a, const Line* b) { return a->sequence < b->sequence; });
    for (const Line* l : all)
        out << prefix << l->text << "\n";
}

// ---- Handler ----------------------------------------------------------------------------------------

/// A call of a plug-in thread that waits for the control thread to answer it.
struct RecordingHandler::WaitingCall
{
    std::function<intptr_t()> answer;
    intptr_t result = 0;
    bool answered = false;
};

RecordingHandler::~RecordingHandler()
{
    // No call may be left waiting for a host that is gone, nor be inside it.
    if (std::this_thread::get_id() == controlThread_) stopHandingOver();
}

void RecordingHandler::awaitCallsReturned()
{
    while (callsInside_.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool RecordingHandler::onPluginThread() const
{
    return std::this_thread::get_id() != controlThread_ && std::strcmp(threadRole(), "audio") != 0;
}

intptr_t RecordingHandler::hostCallback(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value,
                                        void* ptr, float opt)
{
    // Counted while inside: the handler outlives every call that entered it (awaitCallsReturned).
    struct Inside
    {
        std::atomic<int>& count;
        explicit Inside(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
        ~Inside() { count.fetch_sub(1); }
    } inside(callsInside_);
    if (std::strcmp(threadRole(), "audio") != 0) judgeDroppedWrite(plugin);
    const intptr_t result = take(plugin, opcode, index, value, ptr, opt);
    if (opcode == audioMasterEndEdit)
    {
        const std::lock_guard<std::mutex> lock(droppedMutex_);
        if (dropped_.index == index) dropped_.returned = true;
    }
    return result;
}

void RecordingHandler::judgeDroppedWrite(ks::Vst2Plugin* plugin)
{
    DroppedWrite dropped;
    {
        const std::lock_guard<std::mutex> lock(droppedMutex_);
        if (!dropped_.returned) return;
        dropped = std::exchange(dropped_, DroppedWrite{});
    }
    // The plug-in's calls after the end edit follow its return: a hold the hand took again after the frame
    // lasts until its own begin edit and end edit have gone out, the frame's own hold no longer than its end.
    const std::lock_guard<std::recursive_mutex> lock(readMutex_);
    if (plugin && !pluginClosed_ &&
        plugin->dispatch(effVendorSpecific, ks::kHoldStateQuery, dropped.index) == 0)
        transcript_.add(dropped.line);
}

intptr_t RecordingHandler::take(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value,
                                void* ptr, float opt)
{
    // A host that takes an edit only on a thread that has asked the time ends there.
    if (timeBeforeEdits && std::strcmp(threadRole(), "audio") != 0)
    {
        const char* edit = editCallName(opcode);
        if (edit && !askedTimeHere)
            transcript_.add(std::string("host: ") + edit + " " + formatInt(index) +
                            " without asking the time first: " + threadRole());
        askedTimeHere = opcode == audioMasterGetTime || (askedTimeHere && !edit);
    }
    // A host that locks each instance on its own would wait here for the other instance's lock.
    if (!pluginCallsOfThisThread.empty() && pluginCallsOfThisThread.back() != this)
        transcript_.add(
            "host: a call of the plug-in's came inside the host's call into another instance: opcode " +
            formatInt(opcode) + " " + threadRole());
    if (callbacks == CallbackThreads::locked && std::strcmp(threadRole(), "audio") != 0)
    {
        const bool counted = onPluginThread();
        if (counted) lockWaiters_.fetch_add(1);
        const std::lock_guard<std::recursive_mutex> lock(hostLock_);
        if (counted) lockWaiters_.fetch_sub(1);
        return answer(plugin, opcode, index, value, ptr, opt);
    }
    if (callbacks != CallbackThreads::guiThread || !onPluginThread())
        return answer(plugin, opcode, index, value, ptr, opt);
    WaitingCall call;
    call.answer = [&] { return answer(plugin, opcode, index, value, ptr, opt); };
    {
        std::unique_lock<std::mutex> lock(callsMutex_);
        if (handingOver_)
        {
            waiting_.push_back(&call);
            lock.unlock();
            if (onCallWaiting) onCallWaiting();
            lock.lock();
            callsAnswered_.wait(lock, [&] { return call.answered; });
            return call.result;
        }
    }
    return call.answer();
}

void RecordingHandler::serveCallbacks()
{
    std::unique_lock<std::mutex> lock(callsMutex_);
    while (!waiting_.empty() && !held_)
    {
        WaitingCall* call = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        const intptr_t result = call->answer();
        lock.lock();
        call->result = result;
        call->answered = true;
        callsAnswered_.notify_all();
    }
}

void RecordingHandler::holdCallbacks(bool hold)
{
    // A host that keeps its calls apart is busy under its lock.
    if (callbacks == CallbackThreads::locked && hold != heldLock_.owns_lock())
    {
        if (hold)
            heldLock_ = std::unique_lock<std::recursive_mutex>(hostLock_);
        else
            heldLock_.unlock();
    }
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        held_ = hold;
    }
    if (!hold) serveCallbacks();
}

size_t RecordingHandler::callbacksWaiting() const
{
    std::lock_guard<std::mutex> lock(callsMutex_);
    return waiting_.size() + size_t(lockWaiters_.load());
}

void RecordingHandler::stopHandingOver()
{
    if (heldLock_.owns_lock()) heldLock_.unlock();
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        handingOver_ = false;
        held_ = false;
    }
    serveCallbacks();
    awaitCallsReturned();
}

void RecordingHandler::pluginClosing()
{
    const std::lock_guard<std::recursive_mutex> lock(readMutex_);
    pluginClosed_ = true;
    closing_.store(true);
}

void RecordingHandler::enterPluginCall()
{
    if (callbacks == CallbackThreads::locked && std::strcmp(threadRole(), "audio") != 0) hostLock_.lock();
    if (pluginCallsOfThisThread.empty()) slowAnswersInCall = 0;
    pluginCallsOfThisThread.push_back(this);
    askedTimeHere = false;
}

void RecordingHandler::leavePluginCall()
{
    askedTimeHere = false;
    pluginCallsOfThisThread.pop_back();
    // The plug-in's news held the host's call (but its close, which sends all it has) for over a second and
    // one more answer.
    if (pluginCallsOfThisThread.empty() && answerMilliseconds > 0 &&
        slowAnswersInCall > 1000 / answerMilliseconds + 1 && !closing_.load())
        transcript_.add("host: " + formatInt(slowAnswersInCall) +
                        " slow answers inside one call into the plug-in: " + threadRole());
    if (callbacks == CallbackThreads::locked && std::strcmp(threadRole(), "audio") != 0) hostLock_.unlock();
}

RecordingHandler::HostWrite::HostWrite()
{
    inHostWrite = true;
}

RecordingHandler::HostWrite::~HostWrite()
{
    inHostWrite = false;
}

void RecordingHandler::keep(int32_t index, float value, bool read, const std::string& from)
{
    if (inHostWrite && !read)
    {
        transcript_.add("host: automate " + formatInt(index) + " " + formatFloat(value) +
                        " inside its setParameter taken as its echo" + from);
        const std::lock_guard<std::mutex> lock(keptMutex_);
        kept_[index].echo = true;
        return;
    }
    const std::lock_guard<std::mutex> lock(keptMutex_);
    const auto at = kept_.find(index);
    // What it reads it keeps only where it differs from what it has.
    if (read && (at == kept_.end() || at->second.value == value)) return;
    Kept& kept = kept_[index];
    kept.value = value;
    kept.tookSinceTick = true;
    kept.written = false;
}

void RecordingHandler::writeBackTick(ks::Vst2Plugin* plugin)
{
    std::vector<std::pair<int32_t, float>> writes;
    {
        const std::lock_guard<std::mutex> lock(keptMutex_);
        for (auto& [index, kept] : kept_)
        {
            if (std::exchange(kept.tookSinceTick, false)) continue;
            if (kept.written && !kept.echo) continue;
            kept.written = true;
            kept.echo = false;
            writes.emplace_back(index, kept.value);
        }
    }
    for (const auto& [index, value] : writes)
    {
        transcript_.add("host write back " + formatInt(index) + " " + formatFloat(value) + " " +
                        threadRole());
        const HostWrite write;
        plugin->setParameter(index, value);
    }
}

void RecordingHandler::reportKept()
{
    const std::lock_guard<std::mutex> lock(keptMutex_);
    for (const auto& [index, kept] : kept_)
        transcript_.add("host kept param " + formatInt(index) + " " + formatFloat(kept.value));
}

std::unique_lock<std::recursive_mutex> RecordingHandler::hostWork()
{
    if (callbacks != CallbackThreads::locked) return {};
    return std::unique_lock<std::recursive_mutex>(hostLock_);
}

void FrameWatch::heard(int32_t opcode, int32_t index, float value, const std::string& from,
                       Transcript& transcript)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Frame& frame = frames_[index];
    if (opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit)
    {
        frame.open = opcode == audioMasterBeginEdit;
        if (frame.open) ++frame.number;
        std::erase_if(programs_, [&](const Value& v) { return v.index == index; });
        return;
    }
    if (opcode != audioMasterAutomate || !frame.open) return;
    if (inProgram_)
        if (const auto at = openAtProgram_.find(index);
            at != openAtProgram_.end() && at->second == frame.number)
            heardInProgram_.push_back(Value{index, frame.number, value, -1, from});
    for (const Value& v : programs_)
        if (v.index == index && v.frame == frame.number && v.value == value)
            transcript.add("host: automate " + formatInt(index) + " " + formatFloat(value) +
                           " in the user's frame is program " + formatInt(v.program) + "'s value" + from);
}

bool FrameWatch::isOpen(int32_t index)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = frames_.find(index);
    return found != frames_.end() && found->second.open;
}

void FrameWatch::programBegins()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    inProgram_ = true;
    openAtProgram_.clear();
    heardInProgram_.clear();
    for (const auto& [index, frame] : frames_)
        if (frame.open) openAtProgram_[index] = frame.number;
}

void FrameWatch::programEnds(int32_t program, const std::vector<std::pair<int32_t, float>>& moved,
                             Transcript& transcript)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    inProgram_ = false;
    for (const auto& [index, value] : moved)
    {
        const auto at = openAtProgram_.find(index);
        if (at == openAtProgram_.end()) continue;
        for (const Value& v : heardInProgram_)
            if (v.index == index && v.value == value)
                transcript.add("host: automate " + formatInt(index) + " " + formatFloat(value) +
                               " in the user's frame is program " + formatInt(program) + "'s value" + v.from);
        // Told later (another thread sends it), it must not come in that frame either.
        const Frame& frame = frames_[index];
        if (frame.open && frame.number == at->second)
            programs_.push_back(Value{index, frame.number, value, program, {}});
    }
    heardInProgram_.clear();
}

intptr_t RecordingHandler::answer(ks::Vst2Plugin* plugin, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt)
{
    const std::string from = std::string(" ") + threadRole();
    if (frames &&
        (opcode == audioMasterAutomate || opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit))
        frames->heard(opcode, index, opt, from, transcript_);
    const int32_t slow =
        opcode == audioMasterEndEdit && endEditMilliseconds >= 0 ? endEditMilliseconds : answerMilliseconds;
    if (slow > 0 && (opcode == audioMasterAutomate || opcode == audioMasterBeginEdit ||
                     opcode == audioMasterEndEdit || opcode == audioMasterUpdateDisplay))
    {
        // The call is out meanwhile: a script may await this line to act while the host answers.
        const char* name = opcode == audioMasterUpdateDisplay ? "updateDisplay" : editCallName(opcode);
        transcript_.add(std::string("host answering ") + name +
                        (opcode == audioMasterUpdateDisplay ? "" : " " + formatInt(index)) + from);
        if (!pluginCallsOfThisThread.empty()) ++slowAnswersInCall;
        std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    }
    if (writeBack && (opcode == audioMasterIdle || opcode == audioMasterUpdateDisplay) && plugin)
        for (int32_t i = 0; i < plugin->effect()->numParams; ++i)
            keep(i, plugin->getParameter(i), true, from);
    switch (opcode)
    {
    case audioMasterAutomate:
        transcript_.add("automate " + formatInt(index) + " " + formatFloat(opt) + from);
        if (writeBack) keep(index, opt, false, from);
        return 0;
    case audioMasterWantMidi:
        transcript_.add("wantMidi " + formatInt(value) + from);
        return 1;
    case audioMasterProcessEvents:
        recordEvents(static_cast<const VstEvents*>(ptr));
        return 1;
    case audioMasterIOChanged:
        transcript_.add("ioChanged" + from);
        return 0;
    case audioMasterUpdateDisplay:
        transcript_.add("updateDisplay" + from);
        updateDisplays.fetch_add(1);
        return 1;
    case audioMasterBeginEdit:
    {
        // What the parameter reads inside the begin edit (a host keeps it as the value before the touch);
        // nothing once the host has closed the plug-in (a call that waited for it is answered after).
        std::string read = "-";
        {
            const std::lock_guard<std::recursive_mutex> lock(readMutex_);
            if (plugin && !pluginClosed_)
                read = formatFloat(plugin->getParameter(index)) + " " + quoted(plugin->parameterDisplay(index));
        }
        transcript_.add("beginEdit " + formatInt(index) + " " + read + from);
        return 1;
    }
    case audioMasterEndEdit:
        transcript_.add("endEdit " + formatInt(index) + from);
        // What the host does on hearing it, but once it is closing the plug-in (a call that waited for the
        // close is answered after it).
        if (onEndEdit)
        {
            const std::lock_guard<std::recursive_mutex> lock(readMutex_);
            if (pluginClosed_) return 1;
            if (std::string said = onEndEdit(index); !said.empty())
            {
                const std::lock_guard<std::mutex> dropping(droppedMutex_);
                dropped_ = DroppedWrite{index, std::move(said), false};
            }
        }
        return 1;
    case audioMasterGetTime:
    {
        // Each thread gets a record of its own: the audio thread's changes every block.
        thread_local VstTimeInfo info;
        info = VstTimeInfo();
        info.samplePos = double(blockStart.load());
        info.sampleRate = sampleRate;
        info.tempo = 120.0;
        info.ppqPos = info.samplePos / sampleRate * 2.0;
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        info.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
        return reinterpret_cast<intptr_t>(&info);
    }
    case audioMasterGetCurrentProcessLevel:
        if (std::strcmp(threadRole(), "audio") != 0) return kVstProcessLevelUser;
        return offline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
    default:
        return Vst2HostHandler::hostCallback(plugin, opcode, index, value, ptr, opt);
    }
}

void RecordingHandler::recordEvents(const VstEvents* events)
{
    const std::string from = std::string(" ") + threadRole();
    if (!events)
    {
        transcript_.add("events none" + from);
        return;
    }
    const int64_t start = blockStart.load();
    const VstEvent* const* slots = eventSlots(events);
    for (int32_t i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* e = slots[i];
        if (!e)
        {
            transcript_.add("event null" + from);
            continue;
        }
        const std::string at = formatInt(start + e->deltaFrames);
        if (e->type == kVstMidiType)
        {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            const auto* bytes = reinterpret_cast<const uint8_t*>(m->midiData);
            transcript_.add("midi " + at + " " + hexBytes(bytes, messageLength(bytes[0])) + from);
        }
        else if (e->type == kVstSysExType)
        {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
            if (s->dumpBytes < 0 || s->dumpBytes > kMaxSysexShown || (s->dumpBytes > 0 && !s->sysexDump))
                transcript_.add("sysex " + at + " (" + formatInt(s->dumpBytes) + " bytes unreadable)" + from);
            else
                transcript_.add("sysex " + at + " " +
                                hexBytes(reinterpret_cast<const uint8_t*>(s->sysexDump), size_t(s->dumpBytes)) + from);
        }
        else
            transcript_.add("event " + at + " type " + formatInt(e->type) + from);
    }
}

// ---- Session ----------------------------------------------------------------------------------------

/// The events of one block in the records the interface wants, kept until the run ends.
struct HostSession::BlockEvents
{
    std::vector<VstMidiEvent> midi;
    std::vector<VstMidiSysexEvent> sysex;
    std::vector<std::vector<char>> dumps;
    std::vector<intptr_t> record; ///< the VstEvents record, pointer-aligned

    VstEvents* events() { return reinterpret_cast<VstEvents*>(record.data()); }
};

HostSession::HostSession(const RunSettings& settings, Transcript& transcript)
    : settings_(settings), transcript_(transcript), handler_(transcript)
{
    handler_.sampleRate = settings.sampleRate;
    handler_.blockSize = settings.blockSize;
    handler_.offline = settings.offline;
    handler_.callbacks = settings.callbacks;
    handler_.answerMilliseconds = settings.answerMilliseconds;
    handler_.endEditMilliseconds = settings.endEditMilliseconds;
    handler_.timeBeforeEdits = settings.timeBeforeEdits;
    handler_.writeBack = settings.writeBack;
    if (settings.userAtEditor) handler_.frames = &frameWatch_;
    handler_.onEndEdit = [this](int32_t index) { return answerEndEdit(index); };
    // A call of the plug-in's threads that waits for this thread wakes its loop.
    handler_.onCallWaiting = [this]
    {
        {
            std::lock_guard<std::mutex> lock(handMutex_);
            callWaiting_ = true;
        }
        handCondition_.notify_all();
    };
}

HostSession::~HostSession()
{
    close();
}

bool HostSession::prepare(std::string& error)
{
    if (settings_.input.kind == InputSpec::Kind::file &&
        !ks::readWavFile(settings_.input.path, inputFile_, error))
    {
        error = settings_.input.path + ": " + error;
        return false;
    }
    if (!settings_.midiFile.empty())
    {
        ks::MidiSequence sequence;
        if (!ks::readMidiFile(settings_.midiFile, settings_.sampleRate, sequence, error))
        {
            error = settings_.midiFile + ": " + error;
            return false;
        }
        for (ks::MidiFileEvent& e : sequence.events)
            messages_.push_back(TimedMessage{e.sampleTime, std::move(e.bytes)});
    }
    if (!settings_.eventFile.empty())
    {
        std::string text;
        std::vector<TimedMessage> scripted;
        if (!readTextFile(settings_.eventFile, text))
        {
            error = settings_.eventFile + ": cannot read the file";
            return false;
        }
        if (!parseEventScript(text, scripted, error))
        {
            error = settings_.eventFile + ":" + error;
            return false;
        }
        // The file's events come first among events at one sample.
        messages_.insert(messages_.end(), scripted.begin(), scripted.end());
        std::stable_sort(messages_.begin(), messages_.end(),
                         [](const TimedMessage& a, const TimedMessage& b) { return a.sample < b.sample; });
    }
    if (!settings_.changeFile.empty())
    {
        std::string text;
        if (!readTextFile(settings_.changeFile, text))
        {
            error = settings_.changeFile + ": cannot read the file";
            return false;
        }
        if (!parseChangeScript(text, changes_, error))
        {
            error = settings_.changeFile + ":" + error;
            return false;
        }
        // Chunks are read now: the thread that sets one (the audio thread too) only hands it over.
        chunks_.clear();
        for (ScriptedChange& c : changes_)
        {
            if (c.kind != ScriptedChange::Kind::chunk) continue;
            std::vector<uint8_t> bytes;
            if (!ks::readWholeFile(c.file, bytes))
            {
                error = c.file + ": cannot read the file";
                return false;
            }
            c.index = int32_t(chunks_.size());
            chunks_.push_back(std::move(bytes));
        }
    }

    frames_ = settings_.frames;
    if (frames_ < 0)
    {
        int64_t last = -1;
        for (const TimedMessage& m : messages_)
            last = std::max(last, m.sample);
        for (const ScriptedChange& c : changes_)
            last = std::max(last, c.sample);
        if (settings_.input.kind == InputSpec::Kind::file)
            frames_ = std::max<int64_t>(inputFile_.frames(), last + 1);
        else
            frames_ = last >= 0 ? last + 1 : int64_t(std::lround(settings_.sampleRate));
    }
    return true;
}

bool HostSession::load(const std::string& library, std::string& error)
{
    threadsBeforeLoad_ = processThreads();
    plugin_ = ks::Vst2Plugin::load(library, handler_, error);
    if (!plugin_) return false;
    plugin_->open();
    plugin_->setSampleRate(settings_.pluginRate.value_or(settings_.sampleRate));
    plugin_->setBlockSize(settings_.pluginBlock.value_or(settings_.blockSize));
    const AEffect& e = *plugin_->effect();
    if (!settings_.outputFile.empty() && e.numOutputs <= 0)
    {
        error = "the plug-in has no outputs to write";
        return false;
    }
    if (e.numInputs < 0 || e.numOutputs < 0 || e.numInputs > 1024 || e.numOutputs > 1024)
    {
        error = "the plug-in claims " + formatInt(e.numInputs) + " inputs and " + formatInt(e.numOutputs) +
                " outputs";
        return false;
    }
    if (settings_.input.kind == InputSpec::Kind::file && inputFile_.sampleRate != uint32_t(std::lround(settings_.sampleRate)))
        std::cerr << "kshost: warning: " << settings_.input.path << " is at " << inputFile_.sampleRate
                  << " Hz and is played sample for sample at " << formatFloat(settings_.sampleRate) << " Hz\n";
    return true;
}

ChunkAnswer HostSession::setChunk(const std::vector<uint8_t>& chunk)
{
    const bool accepted = plugin_->setChunk(chunk, settings_.presetChunk);
    transcript_.add("host setChunk " + formatInt(chunk.size()) + " bytes: " + (accepted ? "1" : "0"));
    if (!accepted) return ChunkAnswer::Refused;
    // Any other plug-in answers 0 to the question: its chunk counts as applied.
    return plugin_->dispatch(effVendorSpecific, ks::kChunkStateQuery) == ks::kChunkAppliedInPart
               ? ChunkAnswer::AppliedInPart
               : ChunkAnswer::Applied;
}

void HostSession::resume()
{
    plugin_->resume();
}

void HostSession::fillInputs(int64_t start, int32_t frames)
{
    for (size_t c = 0; c < inputs_.size(); ++c)
    {
        float* out = inputs_[c].data();
        switch (settings_.input.kind)
        {
        case InputSpec::Kind::silence:
            std::fill(out, out + frames, 0.0f);
            break;
        case InputSpec::Kind::ramp:
            for (int32_t i = 0; i < frames; ++i)
                out[i] = rampSample(start + i, int32_t(c));
            break;
        case InputSpec::Kind::sine:
        {
            const double step = 2.0 * std::numbers::pi * settings_.input.frequency / settings_.sampleRate;
            for (int32_t i = 0; i < frames; ++i)
                out[i] = float(settings_.input.amplitude * std::sin(step * double(start + i)));
            break;
        }
        case InputSpec::Kind::file:
        {
            // A mono file feeds every input; otherwise input c takes the file's channel c.
            const uint32_t channels = inputFile_.channels;
            const uint32_t source = channels == 1 ? 0 : uint32_t(c);
            const int64_t available = inputFile_.frames();
            for (int32_t i = 0; i < frames; ++i)
            {
                const int64_t frame = start + i;
                out[i] = source < channels && frame < available
                             ? inputFile_.samples[size_t(frame) * channels + source]
                             : 0.0f;
            }
            break;
        }
        }
    }
}

bool HostSession::madeOnAudio(const ScriptedChange& change) const
{
    switch (change.thread)
    {
    case ScriptedChange::Thread::audio:
        return true;
    case ScriptedChange::Thread::control:
        return false;
    case ScriptedChange::Thread::run:
        break;
    }
    // Past the end the control thread makes them, as it always has.
    return settings_.changesOnAudioThread && !pastEnd_;
}

void HostSession::applyChanges(int64_t until)
{
    while (nextChange_ < changes_.size() && changes_[nextChange_].sample < until &&
           !madeOnAudio(changes_[nextChange_]))
        applyChange(changes_[nextChange_++]);
}

void HostSession::makeChangesFromAudio(int64_t until)
{
    while (nextChange_ < changes_.size() && changes_[nextChange_].sample < until)
    {
        if (madeOnAudio(changes_[nextChange_]))
            applyChange(changes_[nextChange_++]);
        else
            handChangesOver(until);
    }
}

void HostSession::handChangesOver(int64_t until)
{
    std::unique_lock<std::mutex> lock(handMutex_);
    changesUntil_ = until;
    handCondition_.notify_all();
    handCondition_.wait(lock, [this] { return changesUntil_ < 0; });
}

namespace
{
/// Waits for what a script's "wait" line names, kWaitSeconds at most: what should bring it (the
/// plug-in, the test) may have failed, and the run must not hang. True when it came.
/// The control thread answers the plug-in's calls meanwhile (they may be what brings it).
bool awaitScripted(RecordingHandler& handler, const std::function<bool()>& come)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!come() && std::chrono::steady_clock::now() < until)
    {
        handler.serveCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return come();
}
} // namespace

void HostSession::applyChange(const ScriptedChange& c)
{
    // A plug-in the editor's host removed is asked nothing more.
    if (!plugin_) return;
    const std::string at = formatInt(c.sample);
    const std::string from = std::string(" ") + threadRole();
    switch (c.kind)
    {
    case ScriptedChange::Kind::parameter:
    {
        transcript_.add("host set " + at + " param " + formatInt(c.index) + " " + formatFloat(c.value) + from);
        // The user's hold before and after the write: the same hold all along means the write came
        // while the user held the parameter, when the hand's value wins.
        const intptr_t hold =
            settings_.userAtEditor ? plugin_->dispatch(effVendorSpecific, ks::kHoldStateQuery, c.index) : 0;
        const float before = hold > 0 ? plugin_->getParameter(c.index) : 0.0f;
        {
            const RecordingHandler::HostWrite write;
            plugin_->setParameter(c.index, c.value);
        }
        if (hold > 0 && plugin_->dispatch(effVendorSpecific, ks::kHoldStateQuery, c.index) == hold)
        {
            const float after = plugin_->getParameter(c.index);
            if (after == c.value && before != c.value)
                transcript_.add("host: the write to parameter " + formatInt(c.index) +
                                ", which the user held, changed what the host reads (" + formatFloat(before) +
                                " to " + formatFloat(after) + ")" + from);
        }
        break;
    }
    case ScriptedChange::Kind::program:
    {
        transcript_.add("host set " + at + " program " + formatInt(c.index) + from);
        // With a user at the editor: what the program moved must not reach the host inside a frame of the
        // user's (FrameWatch).
        const int32_t count = settings_.userAtEditor ? plugin_->effect()->numParams : 0;
        std::vector<float> before;
        for (int32_t i = 0; i < count; ++i)
            before.push_back(plugin_->getParameter(i));
        if (count > 0) frameWatch_.programBegins();
        plugin_->setProgram(c.index);
        std::vector<std::pair<int32_t, float>> moved;
        for (int32_t i = 0; i < count; ++i)
            if (const float after = plugin_->getParameter(i); after != before[size_t(i)])
                moved.emplace_back(i, after);
        if (count > 0) frameWatch_.programEnds(c.index, moved, transcript_);
        break;
    }
    case ScriptedChange::Kind::copyProgram:
    {
        const intptr_t copied = plugin_->dispatch(effCopyProgram, c.index);
        transcript_.add("host copy " + at + " program " + formatInt(c.index) + ": " +
                        formatInt(int64_t(copied)) + from);
        break;
    }
    case ScriptedChange::Kind::midi:
        // Made on the audio thread (makeOnAudio): handed with the block it is about to play.
        transcript_.add("host midi " + at + " " + hexBytes(c.bytes.data(), c.bytes.size()) + from);
        handedMidi_.push_back(c.bytes);
        break;
    case ScriptedChange::Kind::readParameter:
    {
        // The text first, then the value: the value is the read's last word. A call that reads sends what
        // waits for the plug-in before it answers, so an end edit may go out inside either call (and the
        // host's answer to it change the parameter): the value then holds that change.
        const std::string text = quoted(plugin_->parameterDisplay(c.index));
        const float value = plugin_->getParameter(c.index);
        transcript_.add("read " + at + " param " + formatInt(c.index) + " " + formatFloat(value) + " " + text +
                        from);
        break;
    }
    case ScriptedChange::Kind::readProgram:
    {
        const int32_t program = plugin_->getProgram();
        transcript_.add("read " + at + " program " + formatInt(program) + " " + quoted(plugin_->programName()) +
                        from);
        break;
    }
    case ScriptedChange::Kind::signal:
    {
        const bool made = bool(std::ofstream(c.file + settings_.signalSuffix));
        transcript_.add("host signal " + at + (made ? "" : " failed") + from);
        break;
    }
    case ScriptedChange::Kind::waitUpdateDisplay:
    {
        // The plug-in's own threads ask.
        const bool seen = awaitScripted(handler_, [&] { return handler_.updateDisplays.load() >= c.index; });
        transcript_.add("host wait " + at + " updateDisplay " + formatInt(c.index) +
                        (seen ? "" : " timed out") + from);
        break;
    }
    case ScriptedChange::Kind::waitFile:
    {
        const bool seen = awaitScripted(handler_, [&] { return ::access(c.file.c_str(), F_OK) == 0; });
        transcript_.add("host wait " + at + " file" + (seen ? "" : " timed out") + from);
        break;
    }
    case ScriptedChange::Kind::suspend:
    {
        // A host changing its buffer or its rate: suspend, the new size and rate, resume.
        const std::string block = c.block > 0 ? " block " + formatInt(c.block) : "";
        const std::string rate = c.rate > 0 ? " rate " + formatFloat(c.rate) : "";
        transcript_.add("host suspend " + at + block + rate + from);
        plugin_->suspend();
        if (c.rate > 0) plugin_->setSampleRate(c.rate);
        if (c.block > 0) plugin_->setBlockSize(c.block);
        plugin_->resume();
        break;
    }
    case ScriptedChange::Kind::chunk:
    {
        const std::vector<uint8_t>& chunk = chunks_[size_t(c.index)];
        const bool preset = c.chunkKind == ScriptedChange::ChunkKind::run
                                ? settings_.presetChunk
                                : c.chunkKind == ScriptedChange::ChunkKind::program;
        const bool accepted = plugin_->setChunk(chunk, preset);
        transcript_.add("host set " + at + (c.chunkKind == ScriptedChange::ChunkKind::run ? ""
                                            : preset                                       ? " program"
                                                                                           : " bank") +
                        " chunk " + formatInt(chunk.size()) + " bytes: " + (accepted ? "1" : "0") + from);
        break;
    }
    case ScriptedChange::Kind::instance:
    {
        std::string error;
        const bool played = playAnotherInstance(error);
        transcript_.add("host instance " + at + (played ? "" : " failed: " + error) + from);
        break;
    }
    }
}

bool HostSession::playAnotherInstance(std::string& error)
{
    // What the other instance sends back is not this run's: its lines are kept apart and dropped.
    Transcript elsewhere;
    RecordingHandler handler(elsewhere);
    handler.sampleRate = settings_.sampleRate;
    handler.blockSize = settings_.blockSize;
    std::unique_ptr<ks::Vst2Plugin> other = ks::Vst2Plugin::load(plugin_->library().path(), handler, error);
    if (!other) return false;
    other->open();
    other->setSampleRate(settings_.sampleRate);
    other->setBlockSize(settings_.blockSize);
    other->resume();
    const AEffect& e = *other->effect();
    std::vector<std::vector<float>> buffers(size_t(std::max(e.numInputs, 0) + std::max(e.numOutputs, 0)),
                                            std::vector<float>(size_t(settings_.blockSize), 0.0f));
    std::vector<float*> pointers(buffers.size() + 1, nullptr);
    for (size_t c = 0; c < buffers.size(); ++c)
        pointers[c] = buffers[c].data();
    VstEvents none{};
    other->processEvents(&none);
    other->processReplacing(pointers.data(), pointers.data() + std::max(e.numInputs, 0), settings_.blockSize);
    other->suspend();
    return true;
}

void HostSession::audioThread()
{
    setThreadRole("audio");
    const size_t outs = outputs_.size();
    std::vector<float*> in(std::max<size_t>(inputs_.size(), 1), nullptr);
    std::vector<float*> out(std::max<size_t>(outs, 1), nullptr);
    for (size_t c = 0; c < inputs_.size(); ++c)
        in[c] = inputs_[c].data();
    for (size_t c = 0; c < outs; ++c)
        out[c] = outputs_[c].data();
    VstEvents none;
    const auto begun = std::chrono::steady_clock::now();
    int64_t blockFaults = 0;  // of the block being played (its calls so far)
    size_t blockOfFaults = 0; // its first call

    playedFrames_ = frames_;
    for (size_t index = 0; index < calls_.size(); ++index)
    {
        const auto [start, n] = calls_[index];
        if (stopBlocks_.load())
        {
            playedFrames_ = start;
            break;
        }
        if (settings_.realTime)
            std::this_thread::sleep_until(begun + std::chrono::microseconds(int64_t(
                                                      double(start) * 1e6 / double(settings_.sampleRate))));
        makeChangesFromAudio(start + n);
        makeHandedChanges(start);
        fillInputs(start, n);
        for (size_t c = 0; c < outs; ++c)
            std::fill(out[c], out[c] + n, 0.0f);
        handler_.blockStart.store(start);
        BlockEvents* events = index < blockEvents_.size() ? blockEvents_[index].get() : nullptr;
        if (sysexEachBlock_) events = sysexEachBlock_.get();
        // Only the plug-in's calls count: the host's own work between them (its transcript) is not the
        // plug-in's. A block cut into several calls counts as one.
        const int64_t faultsBefore = settings_.reportFaults ? threadMinorFaults() : 0;
        if (!handedMidi_.empty())
            plugin_->processEvents(eventsWithHandedMidi(events ? events->events() : &none));
        else if (settings_.freeEvents && events)
            handOverAndFree(*plugin_, *events->events());
        else
            plugin_->processEvents(events ? events->events() : &none);
        const intptr_t stepsBefore = settings_.eventSteps ? eventStepsOf(*plugin_) : 0;
        const intptr_t messagesBefore = settings_.messageSteps ? messageStepsOf(*plugin_) : 0;
        plugin_->processReplacing(in.data(), out.data(), n);
        if (settings_.reportFaults)
        {
            const int64_t faults = threadMinorFaults() - faultsBefore;
            const size_t first = index < blockFirstCall_.size() ? blockFirstCall_[index] : index;
            if (first == 0)
                firstBlockFaults_ += faults;
            else
            {
                blockFaults = first == blockOfFaults ? blockFaults + faults : faults;
                blockOfFaults = first;
                if (blockFaults > laterBlockFaults_)
                {
                    laterBlockFaults_ = blockFaults;
                    laterFaultsSample_ = calls_[first].first;
                }
            }
        }
        if (settings_.eventSteps)
            transcript_.add("steps " + formatInt(start) + " " +
                            std::to_string(eventStepsOf(*plugin_) - stepsBefore));
        if (settings_.messageSteps)
            transcript_.add("messages " + formatInt(start) + " " +
                            std::to_string(messageStepsOf(*plugin_) - messagesBefore));
        for (size_t c = 0; c < outs; ++c)
            for (int32_t i = 0; i < n; ++i)
                rendered_[size_t(start + i) * outs + c] = out[c][i];
    }
    blocksEnded_.store(true);
    {
        std::lock_guard<std::mutex> lock(audioMadeMutex_);
        audioTakesNoMore_ = true;
        forAudio_.clear();
        audioMade_.notify_all();
    }
    {
        // The changes past the end wait until the control thread's work is over (an editor closed).
        std::unique_lock<std::mutex> lock(handMutex_);
        blocksDone_ = true;
        handCondition_.notify_all();
        handCondition_.wait(lock, [this] { return tailGo_ || noTail_; });
        pastEnd_ = true;
    }
    if (!noTailLocked())
    {
        makeChangesFromAudio(INT64_MAX);
        if (settings_.settle) unsettled_ = settle(in.data(), out.data());
    }
    std::lock_guard<std::mutex> lock(handMutex_);
    audioFinished_ = true;
    audioEnded_.store(true);
    handCondition_.notify_all();
}

void HostSession::makeHandedChanges(int64_t sample)
{
    if (!forAudioWaiting_.load()) return;
    std::lock_guard<std::mutex> lock(audioMadeMutex_);
    for (ScriptedChange& change : forAudio_)
    {
        change.sample = sample;
        applyChange(change);
    }
    forAudio_.clear();
    madeOnAudio_ = handedToAudio_;
    forAudioWaiting_.store(false);
    audioMade_.notify_all();
}

VstEvents* HostSession::eventsWithHandedMidi(const VstEvents* own)
{
    // The host's own thread: a list made for this block (a musician's message comes seldom).
    auto events = std::make_unique<BlockEvents>();
    const size_t ownCount = size_t(std::max(own->numEvents, 0));
    const size_t count = handedMidi_.size() + ownCount;
    events->record.assign((vstEventsBytes(count) + sizeof(intptr_t) - 1) / sizeof(intptr_t), 0);
    events->midi.resize(handedMidi_.size());
    VstEvent** slots = eventSlots(events->events());
    for (size_t i = 0; i < handedMidi_.size(); ++i)
    {
        VstMidiEvent& v = events->midi[i];
        v.deltaFrames = 0;
        for (size_t b = 0; b < handedMidi_[i].size() && b < 3; ++b)
            v.midiData[b] = char(handedMidi_[i][b]);
        slots[i] = reinterpret_cast<VstEvent*>(&v);
    }
    const VstEvent* const* from = eventSlots(own);
    for (size_t i = 0; i < ownCount; ++i)
        slots[handedMidi_.size() + i] = const_cast<VstEvent*>(from[i]);
    events->events()->numEvents = int32_t(count);
    handedMidi_.clear();
    withHandedMidi_ = std::move(events);
    return withHandedMidi_->events();
}

bool HostSession::setChunkFile(const std::string& file)
{
    std::vector<uint8_t> bytes;
    if (!plugin_ || !ks::readWholeFile(file, bytes)) return false;
    const bool accepted = plugin_->setChunk(bytes, settings_.presetChunk);
    transcript_.add("host set " + formatInt(currentSample()) + " chunk " + formatInt(int64_t(bytes.size())) +
                    " bytes: " + (accepted ? "1" : "0") + " " + threadRole());
    return true;
}

bool HostSession::makeOnAudio(const ScriptedChange& change)
{
    std::unique_lock<std::mutex> lock(audioMadeMutex_);
    if (audioTakesNoMore_) return false;
    forAudio_.push_back(change);
    const uint64_t ticket = ++handedToAudio_;
    forAudioWaiting_.store(true);
    while (madeOnAudio_ < ticket && !audioTakesNoMore_)
    {
        if (audioMade_.wait_for(lock, std::chrono::milliseconds(5),
                                [&] { return madeOnAudio_ >= ticket || audioTakesNoMore_; }))
            break;
        // The plug-in's threads may wait for this thread meanwhile (a host answering on its GUI thread).
        lock.unlock();
        handler_.serveCallbacks();
        lock.lock();
    }
    return madeOnAudio_ >= ticket;
}

void HostSession::makeAtEndEdit(int32_t index, const ScriptedChange& change)
{
    const std::lock_guard<std::mutex> lock(atEndEditMutex_);
    atEndEdit_.emplace_back(index, change);
}

std::string HostSession::answerEndEdit(int32_t index)
{
    ScriptedChange c;
    {
        const std::lock_guard<std::mutex> lock(atEndEditMutex_);
        const auto at = std::find_if(atEndEdit_.begin(), atEndEdit_.end(),
                                     [&](const auto& waiting) { return waiting.first == index; });
        if (at == atEndEdit_.end()) return {};
        c = at->second;
        atEndEdit_.erase(at);
    }
    if (!plugin_) return {};
    c.sample = currentSample();
    const bool write = c.kind == ScriptedChange::Kind::parameter;
    // Whether the plug-in took the write: what it counts of the host's writes it took, before and after.
    const intptr_t taken = write ? plugin_->dispatch(effVendorSpecific, ks::kHostSetsTakenQuery, c.index) : 0;
    // The audio thread makes its write before its next block while this answer waits; once the blocks have
    // ended this thread makes it (its line says which thread did).
    if (c.thread != ScriptedChange::Thread::audio || !makeOnAudio(c)) applyChange(c);
    const std::string from = std::string(" ") + threadRole();
    std::string dropped;
    if (write && taken > 0 && c.index == index)
    {
        const float read = plugin_->getParameter(c.index);
        if (read != c.value &&
            plugin_->dispatch(effVendorSpecific, ks::kHostSetsTakenQuery, c.index) == taken)
            dropped = "host: the write to parameter " + formatInt(c.index) +
                      " inside its end edit was dropped (reads " + formatFloat(read) + ")" + from;
    }
    transcript_.add("host made inside endEdit " + formatInt(index) + from);
    // Kept out by no hold at all: said now. Kept out by a hold: whose, the frame's own or one the hand has
    // taken again since, is told by the plug-in's next call (RecordingHandler::onEndEdit).
    if (!dropped.empty() && plugin_->dispatch(effVendorSpecific, ks::kHoldStateQuery, index) == 0)
    {
        transcript_.add(dropped);
        return {};
    }
    return dropped;
}

bool HostSession::noTailLocked()
{
    std::lock_guard<std::mutex> lock(handMutex_);
    return noTail_;
}

void HostSession::endWithTheBlocks()
{
    std::lock_guard<std::mutex> lock(handMutex_);
    noTail_ = true;
    handCondition_.notify_all();
}

std::string HostSession::settle(float** in, float** out)
{
    // A plug-in whose engine does not run, or that does not know the questions, would never settle.
    if (plugin_->dispatch(effVendorSpecific, ks::kSoundProgramQuery) <= 0)
        return "the plug-in did not settle: it does not say which program its engine plays (no engine runs, "
               "or the plug-in does not answer this host's sound questions)";
    // Silence in, no events; what comes out is not kept. The plug-in's own threads (its tick) bring
    // the engine's reports to its editor's side meanwhile, and the control thread answers their calls.
    const int32_t n = settleFrames_;
    for (size_t c = 0; c < inputs_.size(); ++c)
        std::fill(in[c], in[c] + n, 0.0f);
    VstEvents none{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
    int64_t at = playedFrames_, blocks = 0;
    while (plugin_->dispatch(effVendorSpecific, ks::kSettledQuery) != 1)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return "the plug-in did not settle within " + formatInt(kSettleSeconds) + " s of silent blocks (" +
                   formatInt(blocks) + " blocks after the run)";
        handler_.blockStart.store(at);
        plugin_->processEvents(&none);
        plugin_->processReplacing(in, out, n);
        at += n;
        ++blocks;
        // A moment for the plug-in's tick, which a busy machine may hold back.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    transcript_.add("settled after " + formatInt(blocks) + " blocks");
    for (int32_t i = 0; i < plugin_->effect()->numParams; ++i)
    {
        float value = 0.0f;
        const bool answered = plugin_->dispatch(effVendorSpecific, ks::kSoundParameterQuery, i, &value) == 1;
        transcript_.add("sound param " + formatInt(i) + " " + (answered ? formatFloat(value) : "-"));
    }
    const intptr_t program = plugin_->dispatch(effVendorSpecific, ks::kSoundProgramQuery);
    transcript_.add("sound program " + (program > 0 ? formatInt(program - 1) : "-"));
    return {};
}

void HostSession::serveAudioThread(std::unique_lock<std::mutex>& lock, const bool& done, bool work)
{
    bool wantsWork = work;
    for (;;)
    {
        // The control work's wake-ups keep their pace after the last block too.
        if (wantsWork)
            handCondition_.wait_for(lock, std::chrono::milliseconds(25),
                                    [this] { return changesUntil_ >= 0 || callWaiting_; });
        else
            handCondition_.wait(lock, [&] { return changesUntil_ >= 0 || done || callWaiting_; });
        if (callWaiting_)
        {
            // The plug-in's threads' calls, answered here as on a host's GUI thread.
            callWaiting_ = false;
            lock.unlock();
            handler_.serveCallbacks();
            lock.lock();
            continue;
        }
        if (changesUntil_ >= 0)
        {
            applyChanges(changesUntil_);
            changesUntil_ = -1;
            handCondition_.notify_all();
            continue;
        }
        if (wantsWork)
        {
            lock.unlock();
            wantsWork = settings_.controlWork();
            lock.lock();
            continue;
        }
        if (done) break;
    }
}

bool HostSession::run(std::string& error)
{
    // A copy: the editor's host may remove the plug-in before the run ends.
    const AEffect e = *plugin_->effect();
    const int32_t block = settings_.blockSize;
    inputs_.assign(size_t(e.numInputs), std::vector<float>(size_t(block)));
    outputs_.assign(size_t(e.numOutputs), std::vector<float>(size_t(block)));
    rendered_.assign(size_t(frames_) * size_t(e.numOutputs), 0.0f);

    calls_.clear();
    blockFirstCall_.clear();
    // A scripted suspend with a new block size caps the calls from the one it is made before: a call
    // longer than the size the plug-in was told is played in pieces of at most that size.
    int32_t told = block;
    size_t change = 0;
    size_t wholeCalls = 0;
    for (int64_t start = 0; start < frames_;)
    {
        const std::vector<int32_t>& cycle = settings_.callFrames;
        const int32_t wanted =
            cycle.empty() ? block : std::clamp(cycle[wholeCalls++ % cycle.size()], 1, block);
        const int64_t end = std::min<int64_t>(start + wanted, frames_);
        const size_t first = calls_.size();
        while (start < end)
        {
            for (; change < changes_.size() && changes_[change].sample < end; ++change)
                if (changes_[change].kind == ScriptedChange::Kind::suspend && changes_[change].block > 0)
                    told = std::min(changes_[change].block, block);
            const int32_t n = int32_t(std::min<int64_t>(told, end - start));
            calls_.emplace_back(start, n);
            blockFirstCall_.push_back(first);
            start += n;
        }
    }
    for (; change < changes_.size(); ++change)
        if (changes_[change].kind == ScriptedChange::Kind::suspend && changes_[change].block > 0)
            told = std::min(changes_[change].block, block);
    settleFrames_ = told;
    // The call that holds a sample, or with blockEvents the first call of its block.
    auto callOf = [this](int64_t sample)
    {
        const auto after =
            std::upper_bound(calls_.begin(), calls_.end(), sample,
                             [](int64_t s, const std::pair<int64_t, int32_t>& c) { return s < c.first; });
        const size_t call = size_t(after - calls_.begin()) - 1;
        return settings_.blockEvents ? blockFirstCall_[call] : call;
    };

    // Every call's events are laid out before the audio thread starts, so that it only hands them on.
    blockEvents_.clear();
    blockEvents_.resize(calls_.size());
    sysexEachBlock_.reset();
    if (settings_.sysexCount > 0 && settings_.sysexBytes >= 2)
    {
        auto events = std::make_unique<BlockEvents>();
        const auto count = size_t(settings_.sysexCount);
        events->record.assign((vstEventsBytes(count) + sizeof(intptr_t) - 1) / sizeof(intptr_t), 0);
        events->dumps.assign(1, std::vector<char>(size_t(settings_.sysexBytes), char(0x55)));
        events->dumps[0].front() = char(0xF0);
        events->dumps[0].back() = char(0xF7);
        events->sysex.resize(count);
        VstEvent** slots = eventSlots(events->events());
        for (size_t i = 0; i < count; ++i)
        {
            events->sysex[i].dumpBytes = settings_.sysexBytes;
            events->sysex[i].sysexDump = events->dumps[0].data();
            slots[i] = reinterpret_cast<VstEvent*>(&events->sysex[i]);
        }
        events->events()->numEvents = int32_t(count);
        sysexEachBlock_ = std::move(events);
    }
    // The call each event is handed to (an event handed early: the one holding its `handed` sample),
    // the events of a call in time order.
    std::vector<std::pair<size_t, size_t>> handedTo; // call, message
    for (size_t k = 0; k < messages_.size() && messages_[k].sample < frames_; ++k)
    {
        const TimedMessage& message = messages_[k];
        handedTo.emplace_back(callOf(message.handed >= 0 ? message.handed : message.sample), k);
    }
    std::stable_sort(handedTo.begin(), handedTo.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t m = 0;
    while (m < handedTo.size())
    {
        const size_t index = handedTo[m].first;
        size_t end = m;
        while (end < handedTo.size() && handedTo[end].first == index)
            ++end;
        auto events = std::make_unique<BlockEvents>();
        const size_t count = end - m;
        events->record.assign((vstEventsBytes(count) + sizeof(intptr_t) - 1) / sizeof(intptr_t), 0);
        size_t midiCount = 0, sysexCount = 0;
        for (size_t k = m; k < end; ++k)
            (messages_[handedTo[k].second].isSysex() ? sysexCount : midiCount)++;
        events->midi.resize(midiCount);
        events->sysex.resize(sysexCount);
        events->dumps.resize(sysexCount);
        VstEvent** slots = eventSlots(events->events());
        size_t mi = 0, si = 0;
        for (size_t k = m; k < end; ++k)
        {
            const TimedMessage& message = messages_[handedTo[k].second];
            const int32_t delta = int32_t(message.sample - calls_[index].first);
            if (message.isSysex())
            {
                VstMidiSysexEvent& s = events->sysex[si];
                events->dumps[si].assign(message.bytes.begin(), message.bytes.end());
                s.deltaFrames = delta;
                s.dumpBytes = int32_t(message.bytes.size());
                s.sysexDump = events->dumps[si].data();
                slots[k - m] = reinterpret_cast<VstEvent*>(&s);
                ++si;
            }
            else
            {
                VstMidiEvent& v = events->midi[mi];
                v.deltaFrames = delta;
                for (size_t b = 0; b < message.bytes.size(); ++b)
                    v.midiData[b] = char(message.bytes[b]);
                slots[k - m] = reinterpret_cast<VstEvent*>(&v);
                ++mi;
            }
        }
        events->events()->numEvents = int32_t(count);
        blockEvents_[index] = std::move(events);
        m = end;
    }

    transcript_.add("host start rate " + formatFloat(settings_.sampleRate) + " block " + formatInt(block) +
                    " frames " + formatInt(frames_) + " inputs " + formatInt(e.numInputs) + " outputs " +
                    formatInt(e.numOutputs));
    changesUntil_ = -1;
    blocksDone_ = tailGo_ = noTail_ = pastEnd_ = audioFinished_ = false;
    audioEnded_.store(false);
    unsettled_.clear();
    firstBlockFaults_ = laterBlockFaults_ = 0;
    laterFaultsSample_ = -1;
    blocksEnded_.store(false);
    std::thread audio([this] { audioThread(); });
    {
        std::unique_lock<std::mutex> lock(handMutex_);
        serveAudioThread(lock, blocksDone_, bool(settings_.controlWork));
        // Changes scripted past the end are still made, after the last block and the control work,
        // then the plug-in settles.
        tailGo_ = true;
        handCondition_.notify_all();
        serveAudioThread(lock, audioFinished_, false);
    }
    audio.join();
    if (playedFrames_ < frames_)
    {
        frames_ = playedFrames_;
        rendered_.resize(size_t(frames_) * size_t(e.numOutputs));
    }
    if (settings_.reportFaults)
        transcript_.add("host audio faults: first block " + std::to_string(firstBlockFaults_) + ", most after it " +
                        std::to_string(laterBlockFaults_) +
                        (laterFaultsSample_ >= 0 ? " (block at " + formatInt(laterFaultsSample_) + ")" : ""));
    transcript_.add("host end");

    if (!settings_.outputFile.empty() &&
        !ks::writeWavFile(settings_.outputFile, uint32_t(e.numOutputs), uint32_t(std::lround(settings_.sampleRate)),
                          rendered_, settings_.outputEncoding, error))
    {
        error = settings_.outputFile + ": " + error;
        return false;
    }
    if (!unsettled_.empty())
    {
        error = unsettled_;
        return false;
    }
    return true;
}

void HostSession::readFinalState()
{
    if (!plugin_) return;
    const AEffect& e = *plugin_->effect();
    for (int32_t i = 0; i < e.numParams; ++i)
        transcript_.add("final param " + formatInt(i) + " " + formatFloat(plugin_->getParameter(i)) + " " +
                        quoted(plugin_->parameterDisplay(i)));
    transcript_.add("final program " + formatInt(plugin_->getProgram()) + " " + quoted(plugin_->programName()));
    if (settings_.writeBack) handler_.reportKept();
}

std::vector<uint8_t> HostSession::getChunk(bool other)
{
    if (!plugin_) return {};
    return plugin_->getChunk(settings_.presetChunk != other);
}

void HostSession::close()
{
    if (!plugin_) return;
    for (int32_t i = 0; i < settings_.suspendCycles && plugin_->isResumed(); ++i)
    {
        plugin_->suspend();
        plugin_->resume();
    }
    // The host removes the plug-in: switched off and closed (the time the host waits for it), then its
    // library unloaded.
    const auto begun = std::chrono::steady_clock::now();
    plugin_->setSuspendBeforeClose(settings_.suspendBeforeClose);
    handler_.pluginClosing();
    plugin_->close();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    plugin_.reset();
    if (settings_.callbacks != CallbackThreads::any)
        transcript_.add("host closed the plug-in in " + std::to_string(took.count()) + " ms");
    // Back in its loop, the host's GUI thread answers what waited for it meanwhile.
    handler_.stopHandingOver();
    if (settings_.reportThreads)
    {
        // A thread of the plug-in that was still in a call of ours ends once it has returned.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (processThreads() > threadsBeforeLoad_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        transcript_.add("host threads: " + std::to_string(threadsBeforeLoad_) + " before the load, " +
                        std::to_string(processThreads()) + " after the unload");
    }
    if (settings_.reportMemory)
        transcript_.add("host peak memory " + std::to_string(peakMemoryKiB()) + " KiB");
}
} // namespace kshost
