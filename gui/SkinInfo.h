#pragma once
// SkinInfo: one skin: its name, its text styles and its cache of images. Every panel object draws
// through the skin of its container.
//
// Files: the skin's folder is the manager's skins folder + the skin's name (the pseudo-skin "global"
// is the skins folder itself). Its "global.txt" (else the one of "default") gives styles when the skin
// is made. Images are looked up by GetBitmap: first the cache, then the skin's folder, then the
// folder of "default"; each name and kind is read once, and a name found nowhere gives one message
// and afterwards silently no image.
//
// Ownership: a skin owns its styles and holds one reference to each cached image. A skin a design is
// loading holds the archive's objects without owning them until the load commits (AdoptLoaded):
// ForgetLoadedLinks lets go of them while they live, AbandonLoaded after the load has freed them. A
// skin the archive itself made (not the design's skin list) keeps nothing it reads. GUI side only.

#include "document/DesignLoad.h"
#include "gui/CAnimBitmap.h"
#include "gui/SkinFontInfo.h"
#include "platform/afx/CObject.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class SkinManager;

class SkinInfo : public CObject, public ks::LoadedLinks
{
    DECLARE_SERIAL(SkinInfo)

public:
    /// A skin of no manager, without styles (the archive's factory).
    SkinInfo() = default;
    /// Makes the skin and reads its "global.txt" (else the one of "default") through `manager`'s
    /// skins folder.
    SkinInfo(SkinManager* manager, const CString& name, int32_t index);
    ~SkinInfo() override;

    /// Loads a skin of a design: its name, the images up to a null object (each joins the cache), then
    /// the list of styles (after the styles read from files, which therefore win). Load only.
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    const CString& GetName() const { return name_; }
    int32_t GetIndex() const { return index_; }
    SkinManager* GetManager() const { return manager_; }

    /// The first style named exactly `name` (styles from files have lower-case names), else the
    /// default style.
    const SkinFontInfo* GetStyle(const CString& name) const;
    /// 1-3 "heading 1".."heading 3", 4-6 "user 1".."user 3", any other "normal".
    const SkinFontInfo* GetStyleByIndex(int index) const;
    CFont GetStyleFont(const CString& name) const;
    const std::vector<std::unique_ptr<SkinFontInfo>>& GetStyles() const { return styles_; }

    /// The image `name` (an extension is ignored for the key; a name with a drive or an absolute path
    /// is taken as the path) of pixel kind `kind`, or none when it has no pixels. The cache's own
    /// reference keeps it; the result is one more.
    CountedRef<CAnimBitmap> GetBitmap(const CString& name, int32_t kind = 0);
    /// The cached images, in the order they were read or made.
    const std::vector<CountedRef<CAnimBitmap>>& GetImages() const { return images_; }
    /// Adds an image to the cache (it joins the cache's references).
    void AddImage(CAnimBitmap* image) { images_.emplace_back(image); }

    /// The archive objects this skin read and holds (images, styles) until AdoptLoaded.
    std::vector<CObject*> LoadedObjects() const;
    /// The skin owns what it read from now on.
    void AdoptLoaded() { holdsLoaded_ = false; }
    /// Lets go of what it read without touching it (the objects are gone).
    void AbandonLoaded();

private:
    SkinManager& manager() const;
    /// The folder of the skin `skin` under the skins folder.
    std::string folderOf(const CString& skin) const;

    SkinManager* manager_ = nullptr;
    CString name_;
    int32_t index_ = 0;
    std::vector<CountedRef<CAnimBitmap>> images_;
    std::vector<std::unique_ptr<SkinFontInfo>> styles_;
    /// What Serialize read, while the load still owns it: images and styles from these positions.
    bool holdsLoaded_ = false;
    size_t firstLoadedImage_ = 0;
    size_t firstLoadedStyle_ = 0;
};
