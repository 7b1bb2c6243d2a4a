// The program the command tests start. It writes a file named by its first argument into its
// working folder: each further argument on a line of its own, then "fds:" and the descriptors it
// was started with, in ascending order.

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    std::vector<int> fds;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return 3;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder))
    {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(folder);
    std::sort(fds.begin(), fds.end());

    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 4;
    for (int i = 2; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fprintf(out, "fds:");
    for (int fd : fds)
        std::fprintf(out, " %d", fd);
    std::fprintf(out, "\n");
    return std::fclose(out) == 0 ? 0 : 5;
}
