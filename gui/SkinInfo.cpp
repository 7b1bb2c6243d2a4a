/*
 * Collects a skin's styles and images from files and from a design's archive, and answers look-ups
 * with a fallback when something is missing. Styles from files are read by the constructor, images
 * on demand by GetBitmap, which also remembers failures. What Serialize reads is appended behind
 * the entries already there and is only on loan. The load ends that state with AdoptLoaded to keep
 * the objects, ForgetLoadedLinks to drop them while they live, or AbandonLoaded once they are
 * freed.
 */
#include "gui/SkinInfo.h"

#include "gui/SkinFiles.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/Path.h"

IMPLEMENT_SERIAL(SkinInfo, CObject, 1)

SkinInfo::SkinInfo(SkinManager* manager, const CString& name, int32_t index)
    : manager_(manager), name_(name), index_(index)
{
    // Written with this-> because the parameter `manager` hides the method of that name.
    const std::string folder = this->manager().GetSkinsFolder();
    std::vector<CString> lines;
    // The file of "default" is tried only when the skin's own cannot be read. An own file that is
    // readable but empty counts as read and leaves the skin without styles.
    if (!ks::gui::readSkinTextFile(ks::joinPath(ks::joinPath(folder, name.ToUtf8()), "global.txt"), lines) &&
        !ks::gui::readSkinTextFile(ks::joinPath(ks::joinPath(folder, "default"), "global.txt"), lines))
        return;
    ks::gui::applyStyleLines(lines, EnumFontFamilies(), styles_);
}

SkinInfo::~SkinInfo()
{
    // Objects a load still owns are never freed here.
    if (holdsLoaded_) AbandonLoaded();
}

SkinManager& SkinInfo::manager() const
{
    return manager_ ? *manager_ : GetSkinManager();
}

void SkinInfo::Serialize(CArchive& ar)
{
    ks::requireLoading(ar);
    // A skin the archive made on its own is not a skin of the design: it reads its record and keeps
    // nothing (the load frees what the archive made).
    const bool keep = manager_ != nullptr;
    ar >> name_;
    if (keep)
    {
        // The marks are set before the first object is read, so that an archive error halfway
        // still leaves the exact range to let go of. With three styles from files, the loaded ones
        // start at position 3.
        holdsLoaded_ = true;
        firstLoadedImage_ = images_.size();
        firstLoadedStyle_ = styles_.size();
    }
    for (;;)
    {
        CAnimBitmap* image = nullptr;
        ar >> image;
        if (!image) break;
        if (keep) images_.emplace_back(image);
    }
    const uint32_t count = ar.ReadCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        SkinFontInfo* style = nullptr;
        ar >> style;
        // A null entry in the style list is skipped, whereas in the image list above it marks the
        // end.
        if (style && keep) styles_.emplace_back(style);
    }
}

void SkinInfo::ForgetLoadedLinks()
{
    if (!holdsLoaded_) return;
    // The count taken when the image was stored has to be given back by hand, since forget() only
    // gives up the pointer. This touches the image, which must still be alive.
    for (size_t i = firstLoadedImage_; i < images_.size(); ++i)
        images_[i].forget()->DropReference();
    images_.resize(firstLoadedImage_);
    // Releasing first leaves null pointers, so the resize below destroys nothing the load still
    // owns.
    for (size_t i = firstLoadedStyle_; i < styles_.size(); ++i)
        (void)styles_[i].release();
    styles_.resize(firstLoadedStyle_);
    holdsLoaded_ = false;
}

void SkinInfo::AbandonLoaded()
{
    if (!holdsLoaded_) return;
    // Unlike in ForgetLoadedLinks, the reference count is left alone, because it lies in memory
    // that may be freed.
    for (size_t i = firstLoadedImage_; i < images_.size(); ++i)
        (void)images_[i].forget();
    images_.resize(firstLoadedImage_);
    for (size_t i = firstLoadedStyle_; i < styles_.size(); ++i)
        (void)styles_[i].release();
    styles_.resize(firstLoadedStyle_);
    holdsLoaded_ = false;
}

std::vector<CObject*> SkinInfo::LoadedObjects() const
{
    // The pointers are borrowed, and an object the archive names twice is listed twice. After
    // AdoptLoaded the list is empty, so it must be fetched before.
    std::vector<CObject*> objects;
    if (!holdsLoaded_) return objects;
    for (size_t i = firstLoadedImage_; i < images_.size(); ++i)
        objects.push_back(images_[i].get());
    for (size_t i = firstLoadedStyle_; i < styles_.size(); ++i)
        objects.push_back(styles_[i].get());
    return objects;
}

const SkinFontInfo* SkinInfo::GetStyle(const CString& name) const
{
    for (const std::unique_ptr<SkinFontInfo>& style : styles_)
        if (style->name == name) return style.get();
    // Never null, so callers such as SkinTextScope dereference the result unchecked.
    return &DefaultSkinStyle();
}

const SkinFontInfo* SkinInfo::GetStyleByIndex(int index) const
{
    static const char16_t* const names[] = {u"normal", u"heading 1", u"heading 2", u"heading 3",
                                            u"user 1", u"user 2",    u"user 3"};
    return GetStyle(index >= 1 && index <= 6 ? names[index] : names[0]);
}

CFont SkinInfo::GetStyleFont(const CString& name) const
{
    return GetStyle(name)->GetFont();
}

// ---- Images ----------------------------------------------------------------------------------------

std::string SkinInfo::folderOf(const CString& skin) const
{
    const std::string& folder = manager().GetSkinsFolder();
    // The pseudo-skin "global" is the skins folder itself.
    return skin == u"global" ? folder : ks::joinPath(folder, skin.ToUtf8()) + "/";
}

CountedRef<CAnimBitmap> SkinInfo::GetBitmap(const CString& name, int32_t kind)
{
    const std::string asked = name.ToUtf8();
    // The key drops the extension, so "knob.png" and "knob.bmp" share one entry per kind. An entry
    // without pixels is a remembered failure and ends the search at once.
    const CString key = CString::FromUtf8(ks::gui::withoutExtension(asked));
    for (const CountedRef<CAnimBitmap>& image : images_)
        if (image->GetName() == key && image->GetKind() == kind)
            return image->HasPixels() ? image : CountedRef<CAnimBitmap>();

    CountedRef<CAnimBitmap> image(new CAnimBitmap(key, kind));
    CString searched = name_;
    std::string path;
    // Every file looked for, in order, for the message when none is there.
    std::string lookedFor;
    auto lookFor = [&lookedFor](const std::string& file)
    {
        if (lookedFor.find(file) != std::string::npos) return;
        lookedFor += lookedFor.empty() ? file : " or " + file;
    };
    for (;;)
    {
        const std::string folder = folderOf(searched);
        if (ks::isAbsolutePath(asked))
            path = asked;
        else
            // A name stored with a Windows drive is looked for by its last component.
            path = ks::joinPath(folder, ks::localPathFromStored(asked));
        CString extension = CString::FromUtf8(ks::gui::extensionOf(path));
        extension.MakeLower();
        // For "knob.gif" that is not there, "knob.png" is tried next and then "knob.bmp". If
        // neither exists, the .bmp path is kept and left to fail in LoadFromFile.
        if (extension.IsEmpty() || ks::gui::findSkinFile(path).empty())
        {
            if (!extension.IsEmpty() && extension != u"png" && extension != u"bmp") lookFor(path);
            const std::string stem = ks::gui::withoutExtension(path);
            lookFor(stem + ".png");
            lookFor(stem + ".bmp");
            path = ks::gui::findSkinFile(stem + ".png").empty() ? stem + ".bmp" : stem + ".png";
        }
        lookFor(path);
        // A false result means the image was loaded; a true one sends the search on to "default",
        // or to the message if that was the folder just tried.
        if (!image->LoadFromFile(path)) break;
        if (searched == u"default")
        {
            // The paths are an argument of the message, never its format.
            AfxMessageBox(
                CString(u"Error Loading Image.  Check this file exists: ") + CString::FromUtf8(lookedFor), MB_OK);
            break;
        }
        searched = u"default";
    }
    // Kept whether or not it loaded, so that a name is read, and reported, once.
    images_.push_back(image);
    return image->HasPixels() ? image : CountedRef<CAnimBitmap>();
}
