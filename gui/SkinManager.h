#pragma once
// SkinManager: the process-wide registry of skins (GetSkinManager) and of the fonts their text styles
// use, and the reader of the skins a design carries.
//
// Skins are kept in the order they were added; names compare ignoring case, and a skin whose name is
// already held is dropped when it arrives. FindSkin falls back to "default" (the last one of that
// name) or the first skin, telling standard error once per missing name; with no skin at all it makes
// an empty "default" first, so a skin is always found. The font cache holds at most 11 fonts, keyed by
// family and size, newest first; the oldest is let go when a twelfth is needed.
//
// Files: the skins folder holds one folder per skin ("skins/" beside the plug-in library in the
// plug-in; empty, that is the working folder, until someone sets it). Names follow the system's path
// rules (either separator, a drive path reduced to its last component, a second look ignoring case).
//
// A design's skins (designSkinReader) are read while the design loads and held pending: they join
// the manager only when the whole load succeeds, and a failed load drops them with everything else it
// read. GUI side only; the process-wide manager lives from first use to process exit.

#include "document/DocumentHeader.h"
#include "gui/SkinFontInfo.h"
#include "gui/SkinInfo.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class SkinManager
{
public:
    SkinManager() = default;
    /// Lets go of the fonts, then deletes the skins.
    ~SkinManager();
    SkinManager(const SkinManager&) = delete;
    SkinManager& operator=(const SkinManager&) = delete;

    /// The folder of the skin folders (UTF-8; a trailing separator optional).
    const std::string& GetSkinsFolder() const { return skinsFolder_; }
    void SetSkinsFolder(const std::string& folder) { skinsFolder_ = folder; }

    /// The skin named `name` ignoring case; else the last "default", else the first skin (the name is
    /// then remembered and told once on standard error); with no skin, a new empty "default".
    SkinInfo* FindSkin(const CString& name);
    /// The skin at list position `index`, else FindSkin ("default").
    SkinInfo* GetSkinByIndex(int index);
    int GetSkinCount() const { return int(skins_.size()); }
    const std::vector<std::unique_ptr<SkinInfo>>& GetSkins() const { return skins_; }
    /// The name FindSkin last did not find.
    const CString& GetLastMissingSkin() const { return lastMissingSkin_; }

    /// Adds a skin unless one of its name is held (then it is deleted); answers the skin kept.
    SkinInfo* AddSkin(std::unique_ptr<SkinInfo> skin);
    /// The skin named `name` ignoring case, or null (no fallback).
    SkinInfo* FindExact(const CString& name) const;

    /// Reads a skin list (at the current document version) from an archive that holds nothing else
    /// the caller keeps, and adds the skins that are not yet known: the skins own what they read,
    /// and everything else the archive made is freed, also when an archive error raises. (A design's
    /// skins come through designSkinReader instead.)
    void Load(CArchive& ar);

    /// The cached font of the style's family and size (made, evicting the oldest beyond 11).
    FontCache* GetFontCache(const SkinFontInfo& style);
    int GetFontCacheCount() const { return int(fonts_.size()); }

    static constexpr int kMaxFonts = 11;

private:
    std::string skinsFolder_;
    std::vector<std::unique_ptr<SkinInfo>> skins_;
    std::vector<std::unique_ptr<FontCache>> fonts_; // newest first
    CString lastMissingSkin_;
    std::set<CString> toldMissing_;
};

/// The process-wide skin manager.
SkinManager& GetSkinManager();

namespace ks::gui
{
/// The design loader's reader of a header's skin list, adding to `manager` when the load succeeds.
SkinListReader designSkinReader(SkinManager& manager = GetSkinManager());

/// The skins of `manager` as text, one item a line: each skin with its index, its images (name, kind,
/// size, pixels or none, type, frames, mode, padding) and its styles (name, family, size, colours,
/// flags).
std::string describeSkins(const SkinManager& manager);
} // namespace ks::gui
