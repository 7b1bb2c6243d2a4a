#pragma once
// What a fuzz target gives the standalone driver (driver.cpp): the libFuzzer entry point and,
// optionally, seed inputs made in code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Reads one input; must return 0, must neither crash nor leak, whatever the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ks::fuzz
{
struct Seed
{
    std::string name;
    std::vector<uint8_t> bytes;
};

/// The target's seeds, made by the project's own writers. Optional (weak): a target without it runs
/// only the files it is given.
std::vector<Seed> seeds() __attribute__((weak));
} // namespace ks::fuzz
