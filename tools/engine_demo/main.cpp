// Placeholder until the engine demo exists.
#include <cstdio>
int main() { std::puts("engine demo: not built yet"); return 0; }
