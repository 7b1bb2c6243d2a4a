/*
 * Moves whole files between disk and memory in one pass, through streams for paths and through the
 * raw system call for an open descriptor. The two variants without a reason forward to the fuller
 * functions and drop the text.
 */
#include "platform/sys/FileImage.h"

#include <cerrno>
#include <fstream>
#include <unistd.h>

namespace ks
{
bool readFileImage(const std::string& path, uint64_t maxBytes, const std::string& tooLarge,
                   std::vector<uint8_t>& image, std::string& error)
{
    image.clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
    {
        error = "cannot open the file";
        return false;
    }
    const std::streamoff size = in.tellg();
    // The sign needs its own test: -1 cast to uint64_t equals UINT64_MAX, which is not above the
    // limit that readWholeFile passes.
    if (size < 0 || uint64_t(size) > maxBytes)
    {
        error = tooLarge;
        return false;
    }
    image.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(image.data()), size))
    {
        error = "cannot read the file";
        return false;
    }
    return true;
}

bool writeFileImage(const std::string& path, std::span<const uint8_t> image, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        error = "cannot create the file";
        return false;
    }
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closing flushes what the stream still buffers, so the test below also catches a failure that
    // shows only then.
    out.close();
    if (!out)
    {
        error = "cannot write the file";
        return false;
    }
    return true;
}

bool writeAllBytes(int fd, std::span<const uint8_t> bytes)
{
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // After a short write the rest is offered again: 100 bytes of which 60 were taken leave 40
        // for the next turn.
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& image)
{
    std::string ignored;
    return readFileImage(path, UINT64_MAX, {}, image, ignored);
}

bool writeWholeFile(const std::string& path, std::span<const uint8_t> image)
{
    std::string ignored;
    return writeFileImage(path, image, ignored);
}
} // namespace ks
