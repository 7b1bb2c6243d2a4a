#include "gui/SkinManager.h"

#include "document/DesignLoad.h"
#include "document/DocumentVersion.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/MessageService.h"

#include <cstdio>
#include <unordered_set>

SkinManager::~SkinManager()
{
    fonts_.clear();
    skins_.clear();
}

SkinInfo* SkinManager::FindExact(const CString& name) const
{
    for (const std::unique_ptr<SkinInfo>& skin : skins_)
        if (skin->GetName().CompareNoCase(name) == 0) return skin.get();
    return nullptr;
}

SkinInfo* SkinManager::AddSkin(std::unique_ptr<SkinInfo> skin)
{
    if (!skin) return nullptr;
    if (SkinInfo* held = FindExact(skin->GetName())) return held;
    skins_.push_back(std::move(skin));
    return skins_.back().get();
}

SkinInfo* SkinManager::FindSkin(const CString& name)
{
    if (SkinInfo* found = FindExact(name)) return found;
    // Widgets draw through whatever skin they are given: without any, an empty "default" is made.
    if (skins_.empty()) skins_.push_back(std::make_unique<SkinInfo>(this, u"default", 0));
    if (SkinInfo* found = FindExact(name)) return found;
    SkinInfo* fallback = skins_.front().get();
    for (const std::unique_ptr<SkinInfo>& skin : skins_)
        if (skin->GetName().CompareNoCase(u"default") == 0) fallback = skin.get();
    lastMissingSkin_ = name;
    if (toldMissing_.insert(name).second)
    {
        const std::string notice =
            "Can't find skin '" + name.ToUtf8() + "'. Using " + fallback->GetName().ToUtf8();
        ks::printMessage(notice);
    }
    return fallback;
}

SkinInfo* SkinManager::GetSkinByIndex(int index)
{
    if (index >= 0 && index < GetSkinCount()) return skins_[size_t(index)].get();
    return FindSkin(u"default");
}

FontCache* SkinManager::GetFontCache(const SkinFontInfo& style)
{
    for (const std::unique_ptr<FontCache>& font : fonts_)
        if (font->family == style.family && font->size == style.size) return font.get();
    // Fonts are shared handles: letting go of the oldest entry leaves it valid for its holders.
    if (int(fonts_.size()) >= kMaxFonts) fonts_.pop_back();
    fonts_.insert(fonts_.begin(), std::make_unique<FontCache>(style));
    return fonts_.front().get();
}

namespace
{
// The skins one load reads: pending until the load commits (see SkinListLoad).
class SkinBatch : public ks::SkinListLoad
{
public:
    explicit SkinBatch(SkinManager& manager) : manager_(manager) {}
    ~SkinBatch() override
    {
        if (!adopted_)
            for (const std::unique_ptr<SkinInfo>& skin : pending_)
                skin->AbandonLoaded();
    }

    void Read(CArchive& ar) override
    {
        int32_t count = 1;
        if (GetDocumentVersion() > 58)
        {
            ar >> count;
            if (count < 1) return;
            // A skin takes at least a name, the null object and the style count.
            if (uint64_t(count) * 5 > ar.GetBytesLeft())
                AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        }
        for (int32_t i = 0; i < count; ++i)
        {
            // Held by the batch while it reads, so that an archive error leaves it to the batch.
            pending_.push_back(std::make_unique<SkinInfo>(&manager_, CString(), 0));
            SkinInfo& skin = *pending_.back();
            skin.Serialize(ar);
            // A style is owned by one skin: a style object named twice is refused.
            for (CObject* object : skin.LoadedObjects())
                if (dynamic_cast<SkinFontInfo*>(object) && !seenStyles_.insert(object).second)
                    AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
            if (manager_.FindExact(skin.GetName()) || heldBefore(skin))
            {
                // Already known: the held skin stays; the objects read go with the load.
                skin.ForgetLoadedLinks();
                pending_.pop_back();
            }
        }
    }

    std::vector<CObject*> KeptObjects() const override
    {
        std::vector<CObject*> kept;
        std::unordered_set<const CObject*> seen;
        for (const std::unique_ptr<SkinInfo>& skin : pending_)
            for (CObject* object : skin->LoadedObjects())
                if (seen.insert(object).second) kept.push_back(object);
        return kept;
    }

    void Adopt() override
    {
        for (const std::unique_ptr<SkinInfo>& skin : pending_)
            skin->AdoptLoaded();
        adopted_ = true;
    }

    void Publish() override
    {
        for (std::unique_ptr<SkinInfo>& skin : pending_)
            manager_.AddSkin(std::move(skin));
        pending_.clear();
    }

private:
    // A skin of the same name read earlier by this batch.
    bool heldBefore(const SkinInfo& skin) const
    {
        for (size_t i = 0; i + 1 < pending_.size(); ++i)
            if (pending_[i]->GetName().CompareNoCase(skin.GetName()) == 0) return true;
        return false;
    }

    SkinManager& manager_;
    std::vector<std::unique_ptr<SkinInfo>> pending_;
    std::unordered_set<const CObject*> seenStyles_;
    bool adopted_ = false;
};
} // namespace

void SkinManager::Load(CArchive& ar)
{
    // The batch outlives the session: an archive error frees the archive's objects first, then the
    // batch lets go of them.
    SkinBatch batch(*this);
    ks::LoadSession session(ar, GetDocumentVersion());
    batch.Read(ar);
    if (!session.TryCommit({}, batch.KeptObjects()))
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    batch.Adopt();
    batch.Publish();
}

SkinManager& GetSkinManager()
{
    static SkinManager manager;
    return manager;
}

namespace ks::gui
{
namespace
{
std::string hex(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}
} // namespace

SkinListReader designSkinReader(SkinManager& manager)
{
    return [&manager] { return std::make_unique<SkinBatch>(manager); };
}

std::string describeSkins(const SkinManager& manager)
{
    std::string out;
    for (const std::unique_ptr<SkinInfo>& skin : manager.GetSkins())
    {
        out += "skin \"" + skin->GetName().ToUtf8() + "\" index " + std::to_string(skin->GetIndex()) + "\n";
        for (const CountedRef<CAnimBitmap>& image : skin->GetImages())
        {
            const AnimDescription& d = image->GetDescription();
            out += "  image \"" + image->GetName().ToUtf8() + "\" kind " + std::to_string(image->GetKind()) +
                   " " + std::to_string(image->GetWidth()) + "x" + std::to_string(image->GetHeight()) +
                   (image->HasPixels() ? "" : " no pixels") + " type " + std::to_string(d.type) + " frame " +
                   std::to_string(d.frameWidth) + "x" + std::to_string(d.frameHeight) + " last frame " +
                   std::to_string(d.lastFrame) + " mode " + std::to_string(d.mode) + " padding " +
                   std::to_string(d.padLeft) + "," + std::to_string(d.padTop) + "," +
                   std::to_string(d.padRight) + "," + std::to_string(d.padBottom) + "\n";
        }
        for (const std::unique_ptr<SkinFontInfo>& style : skin->GetStyles())
            out += "  style \"" + style->name.ToUtf8() + "\" family \"" + style->family.ToUtf8() +
                   "\" size " + std::to_string(style->size) + " colour " + hex(style->colour) +
                   " background " + (style->background == -1 ? std::string("none") : hex(style->background)) +
                   " flags " + hex(style->flags) + "\n";
    }
    return out;
}
} // namespace ks::gui
