// Standalone driver for the fuzz targets, so that they build and run with g++ and no libFuzzer.
//
//   fuzz_NAME [--seeds DIR] [--mutations N] [PATH...]
//
// Runs every input: the target's own seeds (written into DIR first when --seeds is given), each
// file given and every file of each folder given. With --mutations N it also runs, for every input,
// each truncation (all of them for small inputs) and N deterministic mutations. CI uses a few
// hundred mutations; a long run is the same command with a large N. When an input crashes, its
// bytes are written to "fuzz-crash-input" in the working folder before the process dies.
//
// Built for libFuzzer (KS_LIBFUZZER, scripts/fuzz.sh), libFuzzer brings its own main and this file
// only writes the target's seeds into the folder named by KS_FUZZ_SEEDS before the corpus is read.

#include "FuzzTarget.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void writeSeed(const std::string& folder, const ks::fuzz::Seed& seed);
} // namespace

#ifdef KS_LIBFUZZER

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("KS_FUZZ_SEEDS");
    if (folder && *folder && ks::fuzz::seeds)
        for (const auto& seed : ks::fuzz::seeds())
            writeSeed(folder, seed);
    return 0;
}

#else

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{
// The input being run, for the crash handlers (they may only use async-signal-safe calls).
const uint8_t* currentData = nullptr;
size_t currentSize = 0;

void saveCurrentInput()
{
    if (!currentData) return;
    const int fd = ::open("fuzz-crash-input", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < currentSize)
    {
        const ssize_t n = ::write(fd, currentData + done, currentSize - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    static const char note[] = "fuzz: the failing input was written to fuzz-crash-input\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, note, sizeof note - 1);
}

void onFatalSignal(int sig)
{
    saveCurrentInput();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void runOne(const std::vector<uint8_t>& input)
{
    // A copy of exactly the input's size, so that a read past its end is caught by the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
    std::copy(input.begin(), input.end(), copy.get());
    currentData = copy.get();
    currentSize = input.size();
    LLVMFuzzerTestOneInput(copy.get(), input.size());
    currentData = nullptr;
    currentSize = 0;
}

std::vector<uint8_t> mutate(const std::vector<uint8_t>& in, std::minstd_rand& rng)
{
    std::vector<uint8_t> out = in;
    static const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    static const uint16_t interesting16[] = {0x0000, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s)
    {
        const size_t at = out.empty() ? 0 : rng() % out.size();
        switch (rng() % 6)
        {
        case 0: // flip a bit
            if (!out.empty()) out[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // an edge value
            if (!out.empty()) out[at] = interesting[rng() % sizeof interesting];
            break;
        case 2: // a 16-bit edge value (tags, counts, lengths)
            if (out.size() >= 2)
            {
                const uint16_t v = interesting16[rng() % 6];
                const size_t p = std::min(at, out.size() - 2);
                out[p] = uint8_t(v), out[p + 1] = uint8_t(v >> 8);
            }
            break;
        case 3: // drop bytes
            if (!out.empty())
                out.erase(out.begin() + ptrdiff_t(at),
                          out.begin() + ptrdiff_t(std::min(out.size(), at + 1 + rng() % 8)));
            break;
        case 4: // insert random bytes
            for (int n = 1 + int(rng() % 4); n > 0; --n)
                out.insert(out.begin() + ptrdiff_t(std::min(at, out.size())), uint8_t(rng()));
            break;
        default: // repeat a stretch
            if (!out.empty() && out.size() < 1u << 20)
            {
                const size_t len = std::min<size_t>(out.size() - at, 1 + rng() % 32);
                const std::vector<uint8_t> part(out.begin() + ptrdiff_t(at),
                                                out.begin() + ptrdiff_t(at + len));
                out.insert(out.begin() + ptrdiff_t(rng() % (out.size() + 1)), part.begin(), part.end());
            }
            break;
        }
    }
    return out;
}

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: fuzz_NAME [--seeds DIR] [--mutations N] [FILE|DIR...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string seedFolder;
    long mutations = 0;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc)
            seedFolder = argv[++i];
        else if (arg == "--mutations" && i + 1 < argc)
            mutations = std::strtol(argv[++i], nullptr, 10);
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            paths.emplace_back(arg);
    }

    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        std::signal(sig, onFatalSignal);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(saveCurrentInput);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    if (ks::fuzz::seeds)
    {
        for (auto& seed : ks::fuzz::seeds())
        {
            if (!seedFolder.empty()) writeSeed(seedFolder, seed);
            inputs.emplace_back("seed " + seed.name, std::move(seed.bytes));
        }
    }
    for (const auto& path : paths)
    {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        }
        else
            files.push_back(path);
        for (const auto& file : files)
        {
            std::vector<uint8_t> bytes;
            if (!readFile(file, bytes))
            {
                std::fprintf(stderr, "fuzz: cannot read %s\n", file.c_str());
                return 1;
            }
            inputs.emplace_back(file.string(), std::move(bytes));
        }
    }

    size_t runs = 0;
    std::minstd_rand rng(12345);
    for (const auto& [name, bytes] : inputs)
    {
        runOne(bytes);
        ++runs;
        if (mutations <= 0) continue;
        // Every truncation of a small input; an even spread of them for a large one.
        const size_t step = std::max<size_t>(1, bytes.size() / 2048);
        for (size_t n = 0; n < bytes.size(); n += step, ++runs)
            runOne(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(n)));
        for (long m = 0; m < mutations; ++m, ++runs)
            runOne(mutate(bytes, rng));
    }
    std::printf("fuzz: %zu inputs, %zu runs, no failure\n", inputs.size(), runs);
    return 0;
}

#endif // KS_LIBFUZZER

namespace
{
void writeSeed(const std::string& folder, const ks::fuzz::Seed& seed)
{
    std::filesystem::create_directories(folder);
    std::ofstream(std::filesystem::path(folder) / seed.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
}
} // namespace
