// ks_random_player: plays plug-ins the way hosts and musicians do, run after run, each run drawn from a
// seed (RandomPlan.h), and says which seeds went wrong: a crash, a sanitizer report, an output sample
// not written or not finite, a note still sounding after every note was let go, a run that hangs, a
// host that does not read what sounds, a bank that is not the one of the same changes made from one
// thread (PlayerHost.h).
//
//   ks_random_player [--folder DIR] [--library LIB] [--first SEED] (--runs N | --seconds S) [--jobs J]
//                    [--target NAME]
//   ks_random_player --replay SEED [--folder DIR] [--library LIB] [--target NAME] [--scripts PREFIX]
//                    [--out WAV]
//   ks_random_player --list
//
// The plug-ins (PlayerTargets.h) are exported into DIR (default: "random-player" in the working
// folder) first, from the plain plug-in library LIB (default: the build's own; another build's to
// compare). Seed S plays target S modulo the number of targets, or the one --target names. The
// runs are played by J worker processes of this program (each playing its seeds one after the other in
// one process, as a host plays plug-ins); a worker that dies is started again after the seed it died
// on, whose failure is told with the end of what the worker wrote on standard error (DIR/worker-J.err).
// --replay plays one seed in this process, printing its plan first, and with --scripts writes the plan
// as the command-line host's scripts (PREFIX.events, PREFIX.changes, PREFIX.calls) for shrinking,
// and with --out the outputs into a WAV file. Exit status: 0 nothing found, 1
// a run went wrong (or the plug-ins could not be made), 2 a wrong command line.

#include "PlayerHost.h"
#include "PlayerTargets.h"

#include "platform/sys/WavFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/// A seed that has run this long is taken as hanging.
constexpr double kHangSeconds = 600.0;

const char kUsage[] =
    "usage: ks_random_player [--folder DIR] [--library LIB] [--first SEED] (--runs N | --seconds S) [--jobs "
    "J]\n"
    "                        [--target NAME]\n"
    "       ks_random_player --replay SEED [--folder DIR] [--library LIB] [--target NAME] [--scripts "
    "PREFIX]\n"
    "                        [--out WAV]\n"
    "       ks_random_player --list\n"
    "Plays the test plug-ins as hosts and musicians do, one run per seed, and names the seeds that crash,\n"
    "draw a sanitizer report, leave an output sample unwritten or not finite, hang, still sound after\n"
    "every note is let go, do not let the host read what sounds, or end with another bank than the same\n"
    "changes made from one thread. --replay plays one seed in this process and prints its plan.\n"
    "exit status: 0 nothing found, 1 a run went wrong, 2 a wrong command line\n";

struct Options
{
    std::string folder = "random-player";
    uint64_t first = 1;
    int64_t runs = -1;
    double seconds = -1.0;
    int jobs = 1;
    std::string target;
    /// --replay: also write the plan as kshost scripts SCRIPTS.events and SCRIPTS.changes.
    std::string scripts;
    /// --replay: the outputs into this WAV file.
    std::string out;
    /// The plain plug-in library the designs are exported into (an older build's, to compare).
    std::string library = KS_PLUGIN_PATH;
    bool list = false;
    bool replay = false;
    uint64_t replaySeed = 0;
    // A worker's own: play seeds first, first + stride, ... (count of them, or until the deadline).
    bool worker = false;
    int64_t stride = 1;
};

int usageError(const std::string& what)
{
    std::fprintf(stderr, "ks_random_player: %s; see ks_random_player --help\n", what.c_str());
    return 2;
}

bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == 0;
}

const ksplay::PlayerTarget* targetOf(uint64_t seed, const std::string& only)
{
    const std::vector<ksplay::PlayerTarget>& targets = ksplay::playerTargets();
    if (only.empty()) return &targets[seed % targets.size()];
    for (const ksplay::PlayerTarget& t : targets)
        if (t.name == only) return &t;
    return nullptr;
}

std::string libraryOf(const Options& o, const ksplay::PlayerTarget& t)
{
    return o.folder + "/" + t.name + ".so";
}

/// The libraries a process has loaded, kept for its whole life as a host keeps them.
std::shared_ptr<ks::Vst2Library> loadLibrary(const std::string& path, std::string& error)
{
    static std::map<std::string, std::shared_ptr<ks::Vst2Library>> loaded;
    auto& library = loaded[path];
    if (!library) library = ks::Vst2Library::open(path, error);
    return library;
}

void say(const std::string& line)
{
    // One write per line: the supervisor reads the lines of several workers.
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t written = ::write(1, text.data(), text.size());
}

ksplay::Verdict playSeed(const Options& o, uint64_t seed, std::string* plan,
                         std::vector<float>* recording = nullptr)
{
    const ksplay::PlayerTarget* target = targetOf(seed, o.target);
    std::string error;
    std::shared_ptr<ks::Vst2Library> library = loadLibrary(libraryOf(o, *target), error);
    if (!library)
    {
        ksplay::Verdict v;
        v.ok = false;
        v.problem = "cannot load " + libraryOf(o, *target) + ": " + error;
        return v;
    }
    ksplay::PlayOptions play;
    play.fallsSilent = target->fallsSilent;
    play.heldOutput = target->heldOutput;
    play.soundingOutput = target->soundingOutput;
    play.compareMidiChoices = target->compareMidiChoices;
    play.recording = recording;
    return ksplay::playPlan(library, seed, play, plan);
}

int runWorker(const Options& o)
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(int64_t(std::max(o.seconds, 0.0) * 1000.0));
    for (int64_t n = 0; o.runs < 0 || n < o.runs; ++n)
    {
        if (o.seconds >= 0.0 && Clock::now() >= deadline) break;
        const uint64_t seed = o.first + uint64_t(n * o.stride);
        say("start " + std::to_string(seed));
        const ksplay::Verdict v = playSeed(o, seed, nullptr);
        say("done " + std::to_string(seed) +
            (!v.ok        ? " fail " + v.problem
             : v.compared ? " ok compared"
                          : " ok"));
    }
    return 0;
}

/// The parameter and program counts of an instance of `library` (made and closed again).
ksplay::PlanTarget countsOf(const std::shared_ptr<ks::Vst2Library>& library)
{
    ksplay::PlanTarget counts;
    ks::Vst2HostHandler handler;
    std::string error;
    if (std::unique_ptr<ks::Vst2Plugin> plugin = ks::Vst2Plugin::create(library, handler, error))
    {
        counts.parameters = plugin->effect()->numParams;
        counts.programs = plugin->effect()->numPrograms;
    }
    return counts;
}

int runReplay(const Options& o)
{
    const ksplay::PlayerTarget* target = targetOf(o.replaySeed, o.target);
    std::string error;
    if (!ksplay::exportTargets(o.folder, o.library, KS_KSEXPORT_PATH, target->name, error))
    {
        std::fprintf(stderr, "ks_random_player: %s\n", error.c_str());
        return 1;
    }
    std::shared_ptr<ks::Vst2Library> library = loadLibrary(libraryOf(o, *target), error);
    if (!library)
    {
        std::fprintf(stderr, "ks_random_player: cannot load %s: %s\n", libraryOf(o, *target).c_str(),
                     error.c_str());
        return 1;
    }
    // The plan first: a run that crashes still shows it.
    const ksplay::Plan plan = ksplay::makePlan(o.replaySeed, countsOf(library));
    std::printf("seed %llu plays %s\n%s", static_cast<unsigned long long>(o.replaySeed), target->name.c_str(),
                ksplay::describePlan(plan).c_str());
    if (!o.scripts.empty())
    {
        std::string events, changes, calls;
        ksplay::writeHostScripts(plan, events, changes, calls);
        std::ofstream(o.scripts + ".events") << events;
        std::ofstream(o.scripts + ".changes") << changes;
        std::ofstream(o.scripts + ".calls") << calls;
        std::printf("kshost run --settle --rate %.0f --block %d --events %s.events --changes %s.changes "
                    "--call-frames $(cat %s.calls) %s\n",
                    double(plan.rate), plan.block, o.scripts.c_str(), o.scripts.c_str(), o.scripts.c_str(),
                    libraryOf(o, *target).c_str());
    }
    std::fflush(stdout);
    std::vector<float> recording;
    const ksplay::Verdict v = playSeed(o, o.replaySeed, nullptr, o.out.empty() ? nullptr : &recording);
    if (!o.out.empty())
    {
        const std::shared_ptr<ks::Vst2Library> again = loadLibrary(libraryOf(o, *target), error);
        ks::Vst2HostHandler handler;
        std::unique_ptr<ks::Vst2Plugin> plugin = ks::Vst2Plugin::create(again, handler, error);
        const uint32_t channels = plugin ? uint32_t(std::max(plugin->effect()->numOutputs, 1)) : 1;
        plugin.reset();
        if (!ks::writeWavFile(o.out, channels, uint32_t(plan.rate), recording, ks::WavEncoding::float32,
                              error))
            std::fprintf(stderr, "ks_random_player: %s\n", error.c_str());
    }
    std::printf("%s\n",
                v.ok ? ("played through; silent after " + std::to_string(v.tailFrames) + " frames" +
                        (v.compared ? "; the whole bank as with the same changes made from one thread" : ""))
                           .c_str()
                     : ("FAILED: " + v.problem).c_str());
    return v.ok ? 0 : 1;
}

/// A worker process and what it is doing.
struct Worker
{
    int index = 0;
    pid_t pid = -1;
    int out = -1;
    std::string pending; // a line not yet ended
    uint64_t next = 0;   // the seed after the last one it started
    int64_t left = -1;   // seeds still to play (-1: until the deadline)
    bool running = false;
    bool killed = false; // taken as hanging
    uint64_t current = 0;
    Clock::time_point started;
    std::string errorFile;
};

std::string endOfFile(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // A sanitizer's report starts at its "ERROR:" line; otherwise the last lines tell.
    size_t from = lines.size() > 12 ? lines.size() - 12 : 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("ERROR: ") != std::string::npos ||
            lines[i].find("runtime error:") != std::string::npos)
        {
            from = i;
            break;
        }
    std::string text;
    for (size_t i = from; i < lines.size() && i < from + 24; ++i)
        text += "\n    " + lines[i];
    return text;
}

class Supervisor
{
public:
    explicit Supervisor(const Options& o) : o_(o), deadline_(Clock::now()) {}

    int run()
    {
        const auto begin = Clock::now();
        if (o_.seconds >= 0.0) deadline_ = begin + std::chrono::milliseconds(int64_t(o_.seconds * 1000.0));
        for (int j = 0; j < o_.jobs; ++j)
        {
            Worker w;
            w.index = j;
            w.next = o_.first + uint64_t(j);
            if (o_.runs >= 0) w.left = (o_.runs - j + o_.jobs - 1) / o_.jobs;
            w.errorFile = o_.folder + "/worker-" + std::to_string(j) + ".err";
            workers_.push_back(w);
        }
        for (Worker& w : workers_)
            spawn(w);
        while (std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.pid > 0; }))
            step();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        std::printf(
            "random player: %lld runs of %s in %.0f s, %zu failed; %lld compared the whole bank with the "
            "same changes made from one thread (the others' control thread acted while MIDI played)\n",
            static_cast<long long>(runs_),
            o_.target.empty() ? (std::to_string(ksplay::playerTargets().size()) + " plug-ins").c_str()
                              : o_.target.c_str(),
            seconds, failures_.size(), static_cast<long long>(compared_));
        for (const std::string& f : failures_)
            std::printf("%s\n", f.c_str());
        if (!failures_.empty())
            std::printf("replay one with: ks_random_player --replay SEED --folder %s%s\n", o_.folder.c_str(),
                        o_.target.empty() ? "" : (" --target " + o_.target).c_str());
        return failures_.empty() ? 0 : 1;
    }

private:
    bool hasWork(const Worker& w) const
    {
        if (w.left == 0) return false;
        return o_.seconds < 0.0 || Clock::now() < deadline_;
    }

    void spawn(Worker& w)
    {
        if (!hasWork(w)) return;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{"/proc/self/exe", "--worker",
                                      "--folder",       o_.folder,
                                      "--first",        std::to_string(w.next),
                                      "--stride",       std::to_string(o_.jobs)};
        if (w.left >= 0) args.insert(args.end(), {"--runs", std::to_string(w.left)});
        if (o_.seconds >= 0.0)
        {
            const double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
            args.insert(args.end(), {"--seconds", std::to_string(std::max(left, 0.0))});
        }
        if (!o_.target.empty()) args.insert(args.end(), {"--target", o_.target});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, w.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (failed != 0)
        {
            ::close(pipeFds[0]);
            failures_.push_back("cannot start a worker: " + std::string(std::strerror(failed)));
            return;
        }
        w.pid = pid;
        w.out = pipeFds[0];
        w.pending.clear();
        w.running = false;
    }

    void line(Worker& w, const std::string& text)
    {
        std::istringstream in(text);
        std::string word;
        uint64_t seed = 0;
        in >> word >> seed;
        if (word == "start")
        {
            w.running = true;
            w.current = seed;
            w.started = Clock::now();
            w.next = seed + uint64_t(o_.jobs);
            if (w.left > 0) --w.left;
            return;
        }
        if (word != "done") return;
        w.running = false;
        ++runs_;
        std::string verdict;
        std::getline(in, verdict);
        if (verdict.rfind(" fail ", 0) == 0) failure(seed, verdict.substr(6));
        if (verdict == " ok compared") ++compared_;
    }

    void failure(uint64_t seed, const std::string& problem)
    {
        const ksplay::PlayerTarget* t = targetOf(seed, o_.target);
        failures_.push_back("seed " + std::to_string(seed) + " (" + (t ? t->name : "?") + "): " + problem);
    }

    void ended(Worker& w)
    {
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        ::close(w.out);
        w.pid = -1;
        w.out = -1;
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!clean && !w.killed)
        {
            const std::string how = WIFSIGNALED(status)
                                        ? "killed by signal " + std::to_string(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status));
            if (w.running)
            {
                ++runs_;
                failure(w.current, "the worker died (" + how + ")" + endOfFile(w.errorFile));
            }
            else
            {
                failures_.push_back("a worker ended badly after its seeds (" + how + ")" +
                                    endOfFile(w.errorFile));
            }
        }
        w.running = false;
        w.killed = false;
        spawn(w);
    }

    void step()
    {
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (Worker& w : workers_)
            if (w.pid > 0)
            {
                fds.push_back({w.out, POLLIN, 0});
                owners.push_back(&w);
            }
        const int ready = ::poll(fds.data(), fds.size(), 1000);
        if (ready < 0 && errno != EINTR) return;
        for (size_t i = 0; i < fds.size(); ++i)
        {
            Worker& w = *owners[i];
            if (fds[i].revents == 0)
            {
                if (w.running &&
                    std::chrono::duration<double>(Clock::now() - w.started).count() > kHangSeconds)
                {
                    ::kill(w.pid, SIGKILL);
                    w.killed = true;
                    ++runs_;
                    failure(w.current, "hangs (no end after " + std::to_string(int(kHangSeconds)) + " s)");
                    w.running = false;
                }
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(w.out, buffer, sizeof buffer);
            if (n <= 0)
            {
                ended(w);
                continue;
            }
            w.pending.append(buffer, size_t(n));
            for (size_t end; (end = w.pending.find('\n')) != std::string::npos;)
            {
                line(w, w.pending.substr(0, end));
                w.pending.erase(0, end + 1);
            }
        }
    }

    Options o_;
    Clock::time_point deadline_;
    std::vector<Worker> workers_;
    int64_t runs_ = 0;
    int64_t compared_ = 0;
    std::vector<std::string> failures_;
};
} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        double number = 0.0;
        if (a == "--help" || a == "-h")
        {
            std::printf("%s", kUsage);
            return 0;
        }
        if (a == "--list")
        {
            o.list = true;
            continue;
        }
        if (a == "--worker")
        {
            o.worker = true;
            continue;
        }
        const char* v = value();
        if (!v) return usageError(a + " needs a value");
        if (a == "--folder" || a == "--target" || a == "--scripts" || a == "--out" || a == "--library")
        {
            (a == "--folder"    ? o.folder
             : a == "--target"  ? o.target
             : a == "--scripts" ? o.scripts
             : a == "--out"     ? o.out
                                : o.library) = v;
            continue;
        }
        if (!parseNumber(v, number) || number < 0) return usageError("bad " + a + " " + v);
        if (a == "--first")
            o.first = uint64_t(number);
        else if (a == "--runs")
            o.runs = int64_t(number);
        else if (a == "--seconds")
            o.seconds = number;
        else if (a == "--jobs")
            o.jobs = std::clamp(int(number), 1, 64);
        else if (a == "--stride")
            o.stride = std::max<int64_t>(int64_t(number), 1);
        else if (a == "--replay")
        {
            o.replay = true;
            o.replaySeed = uint64_t(number);
        }
        else
            return usageError("unknown option " + a);
    }
    if (!o.target.empty() && !targetOf(0, o.target)) return usageError("no target " + o.target);
    if (o.list)
    {
        for (const ksplay::PlayerTarget& t : ksplay::playerTargets())
            std::printf("%s\n", t.name.c_str());
        return 0;
    }
    if (o.worker) return runWorker(o);
    if (o.replay) return runReplay(o);
    if (o.runs < 0 && o.seconds < 0.0) return usageError("give --runs or --seconds");
    std::string error;
    if (!ksplay::exportTargets(o.folder, o.library, KS_KSEXPORT_PATH, o.target, error))
    {
        std::fprintf(stderr, "ks_random_player: %s\n", error.c_str());
        return 1;
    }
    return Supervisor(o).run();
}
