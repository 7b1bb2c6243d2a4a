#pragma once
// The process's list of skin names, in list order: what a container's "Skin" property offers and
// selects by position. It holds "default" alone until the skins are loaded and the skin code fills it.
//
// Lookups follow the skin manager's rules: a name is found ignoring letter case; a name not in the
// list falls back to "default" (the last such entry), else to the first entry. GUI side only.

#include "platform/afx/CString.h"

#include <vector>

namespace ks
{
/// The names in list order.
const std::vector<CString>& skinNames();
/// Replaces the list (an empty list puts "default" back alone); returns the previous list.
std::vector<CString> setSkinNames(std::vector<CString> names);
/// The position of the skin a name selects (the fallback when it is not in the list).
int skinIndexOf(const CString& name);
/// The name at a position; a position outside the list gives the skin "default" selects.
CString skinNameAt(int index);
} // namespace ks
