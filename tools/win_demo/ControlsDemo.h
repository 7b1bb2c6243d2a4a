#pragma once
// win_demo --controls: a panel with every control of the window layer on it (ControlsDemo.cpp).

#include "platform/win/CWnd.h"

#include <memory>

/// The panel, made as a child of `root`; null when a window cannot be made.
std::unique_ptr<CWnd> makeControlsPanel(CWnd* root, int width, int height);
