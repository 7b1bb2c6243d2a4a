#pragma once
// win_demo --png FILE --script FILE: a small window tree on the in-memory screen, driven by a script
// of input, saved as a PNG file; win_demo --png FILE --controls [--script FILE]: the same with a
// panel of every control (dialogs and questions take the script's next lines as their input).

#include <cstdint>
#include <string>

/// Builds the tree (the controls panel with `controls`), replays the script (none when the path is
/// empty) and saves the picture; answers the process's exit status (0, or 1 when the script cannot be
/// read or has an error or the picture cannot be written).
int runWindowDemo(const std::string& pngPath, const std::string& scriptPath, bool controls = false);

/// win_demo --x11 [--parent ID] [--controls]: the same windows on the X display, in a top-level window
/// of their own or inside the X window `parent` (as a host's editor); runs until the window is closed
/// (status 0) or the connection to the X server is lost (status 1, with a message); 1 too when the
/// windows cannot be made.
int runX11Demo(uintptr_t parent, bool controls);
