// Finding skins, their styles, the shared font cache and selecting a style into a device context.

#include "SkinKit.h"

using namespace ks::test;

using SkinRegistry = SkinTest;

TEST_F(SkinRegistry, FindSkinFallsBackToDefaultElseTheFirstAndTellsOncePerName)
{
    // Without any skin an empty "default" is made, so a widget always has one to draw with.
    SkinInfo* made = manager.FindSkin(u"blue");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), u"default");
    EXPECT_EQ(manager.GetSkinCount(), 1);

    SkinManager noDefault;
    noDefault.SetSkinsFolder(temp.path());
    SkinInfo* alpha = noDefault.AddSkin(std::make_unique<SkinInfo>(&noDefault, u"Alpha", 0));
    noDefault.AddSkin(std::make_unique<SkinInfo>(&noDefault, u"Beta", 1));
    // Names are compared ignoring case. "ALPHA" returns the skin already held, the new object is
    // not added and the count stays at 2.
    EXPECT_EQ(noDefault.AddSkin(std::make_unique<SkinInfo>(&noDefault, u"ALPHA", 2)), alpha) << "a held name";
    EXPECT_EQ(noDefault.GetSkinCount(), 2);

    // Capturing has to start before the first lookup, since the whole output is compared below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(noDefault.FindSkin(u"beta")->GetName(), u"Beta");
    EXPECT_EQ(noDefault.FindSkin(u"missing"), alpha) << "no default: the first skin";
    // The same missing name again gives the same skin but no second line, as the expected output
    // shows; the manager keeps the last name it missed.
    EXPECT_EQ(noDefault.FindSkin(u"missing"), alpha);
    EXPECT_EQ(noDefault.GetLastMissingSkin(), u"missing");
    noDefault.AddSkin(std::make_unique<SkinInfo>(&noDefault, u"default", 2));
    EXPECT_EQ(noDefault.FindSkin(u"DEFAULT")->GetName(), u"default");
    EXPECT_EQ(noDefault.FindSkin(u"other")->GetName(), u"default");
    const std::string told = testing::internal::GetCapturedStderr();
    // Five lookups give two lines. "beta" and "DEFAULT" are found ignoring case and say nothing,
    // and "missing" is told once. The second line names "default" because that skin has been added
    // by then.
    EXPECT_EQ(told, "Can't find skin 'missing'. Using Alpha\nCan't find skin 'other'. Using default\n");

    EXPECT_EQ(noDefault.GetSkinByIndex(1)->GetName(), u"Beta");
    // With three skins held, an index on either side of 0 to 2 gives the default skin rather than
    // null.
    EXPECT_EQ(noDefault.GetSkinByIndex(9)->GetName(), u"default");
    EXPECT_EQ(noDefault.GetSkinByIndex(-1)->GetName(), u"default");
}

TEST_F(SkinRegistry, StylesByIndex)
{
    folders.text("default", "global.txt",
                 "FONT_CATEGORY normal\nfont-size 10\nFONT_CATEGORY \"Heading 1\"\nfont-size 11\n"
                 "FONT_CATEGORY 'user 3'\nfont-size 16\nFONT_CATEGORY heading 2\nfont-size 20\n");
    // Index 0 is "normal", 1 to 3 are the headings and 4 to 6 the user styles. Outside that range,
    // as with 9 and -1, "normal" is used. Index 2 looks for "heading 2", which the unquoted line
    // did not create, and so gets the default style's size 12.
    SkinInfo* s = skin(u"default");
    // Names with a space are quoted; unquoted, the name ends at the space ("heading").
    for (const auto& [index, size] : {std::pair{0, 10}, {9, 10}, {-1, 10}, {1, 11}, {6, 16}, {2, 12}})
        EXPECT_EQ(s->GetStyleByIndex(index)->size, size) << index;
    EXPECT_EQ(s->GetStyle(u"heading")->size, 20);
    EXPECT_EQ(GetSkinStyleNames(), u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3");
}

TEST_F(SkinRegistry, FontsAreCachedByFamilyAndSizeAndOutliveTheirEviction)
{
    SkinFontInfo bold(u"b", u"Arial", 12, 0);
    bold.flags |= SkinFontInfo::kBold;
    SkinFontInfo plain(u"p", u"Arial", 12, 0);
    // The bold style comes first on purpose: the plain one then receives a bold font, which shows
    // that only family and size are compared.
    FontCache* first = manager.GetFontCache(bold);
    EXPECT_EQ(manager.GetFontCache(plain), first) << "weight is not part of the key";
    EXPECT_EQ(first->font.GetLogFont().lfWeight, FW_BOLD) << "the font of whichever came first";
    // A copy of the font, not the pointer to the cache entry, because the entry is about to be
    // dropped.
    const CFont held = first->font;

    for (int size = 13; size < 23; ++size) // ten more pairs: eleven in all
        manager.GetFontCache(SkinFontInfo(u"s", u"Arial", size, 0));
    EXPECT_EQ(manager.GetFontCacheCount(), SkinManager::kMaxFonts);
    EXPECT_EQ(manager.GetFontCache(plain)->font.data(), held.data()) << "still cached";
    // One pair too many removes the pair that was made first, although it was asked for just
    // above: using an entry does not protect it.
    manager.GetFontCache(SkinFontInfo(u"s", u"Arial", 23, 0)); // the twelfth pair
    EXPECT_EQ(manager.GetFontCacheCount(), SkinManager::kMaxFonts);
    const FontCache* again = manager.GetFontCache(plain);
    EXPECT_NE(again->font.data(), held.data()) << "the first pair was made again";
    // This time the plain style made the font, so the weight is 0 and no longer FW_BOLD.
    EXPECT_EQ(again->font.GetLogFont().lfWeight, 0);
    // A font handed out before stays usable after the cache let go of it.
    ASSERT_FALSE(held.IsNull());
    EXPECT_EQ(held.GetFamilyName(), u"DejaVu Sans");
    CDC dc;
    dc.SelectObject(held);
    EXPECT_GT(dc.GetTextExtentPoint32(CString(u"M")).cx, 0);
}

TEST_F(SkinRegistry, FontsFromStyles)
{
    struct Row
    {
        const char* name;
        CString family;
        int32_t size, flags;
        CString face;
        BYTE pitchAndFamily;
        LONG weight;
        BYTE italic, underline;
        CString installed;
    };
    // Exact lower-case generic names are replaced by a Windows face and get a family bit. "Serif"
    // with a capital is taken as a face name and gets none, though a serif font is still found for
    // it. In the flags 0x80 is bold and 0x100 light; with both set, light wins.
    const Row rows[] = {
        {"plain", u"Arial", 14, 0x1, u"Arial", 0, 0, 0, 0, u"DejaVu Sans"},
        {"generic monospace", u"monospace", 9, 0x1, u"Courier New", FF_MODERN, 0, 0, 0, u"DejaVu Sans Mono"},
        {"generic serif, bold and light: light", u"serif", 10, 0x181, u"Times New Roman", FF_ROMAN, FW_LIGHT,
         0, 0, u"DejaVu Serif"},
        {"generic names are exact", u"Serif", 11, 0x1, u"Serif", 0, 0, 0, 0, u"DejaVu Serif"},
        {"italic and underline", u"sans-serif", 15, 0x241, u"Arial", FF_SWISS, 0, 1, 1, u"DejaVu Sans"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SkinFontInfo style(u"s", row.family, row.size, 0);
        // Replaces all the flags, so each row has to carry the 0x1 that a new style starts with.
        style.flags = row.flags;
        const FontCache font(style);
        const LOGFONT d = font.font.GetLogFont();
        // A negative height in a LOGFONT is the em height without the internal leading, which is
        // why the em size below equals the style's size.
        EXPECT_EQ(d.lfHeight, -row.size);
        EXPECT_EQ(d.lfFaceName, row.face);
        EXPECT_EQ(d.lfPitchAndFamily, row.pitchAndFamily);
        EXPECT_EQ(d.lfWeight, row.weight);
        EXPECT_EQ(d.lfItalic, row.italic);
        EXPECT_EQ(d.lfUnderline, row.underline);
        EXPECT_EQ(font.font.GetFamilyName(), row.installed);
        EXPECT_DOUBLE_EQ(font.font.GetEmSize(), row.size);
        // "8" and "M" share the line height; their mean width lies between theirs.
        CDC dc;
        dc.SelectObject(font.font);
        const CSize eight = dc.GetTextExtentPoint32(CString(u"8")),
                    em = dc.GetTextExtentPoint32(CString(u"M"));
        EXPECT_EQ(font.averageHeight, eight.cy);
        EXPECT_GE(font.averageWidth, std::min(eight.cx, em.cx));
        EXPECT_LE(font.averageWidth, std::max(eight.cx, em.cx));
    }
}

TEST_F(SkinRegistry, TextScopesSelectAStyleAndPutTheContextBack)
{
    folders.text("default", "global.txt",
                 "FONT_CATEGORY label\nfont-family \"DejaVu Serif\"\nfont-color #0000FF\n"
                 "FONT_CATEGORY \"heading 1\"\ntext-align centre\nbackground-color #112233\nfont-color 5\n"
                 "FONT_CATEGORY \"user 1\"\ntext-align right\n");
    SkinInfo* s = skin(u"default");
    struct Row
    {
        const char* name;
        bool byIndex;
        const char16_t* style;
        int index, align;
        COLORREF text, background;
        int mode;
        UINT expectedAlign;
        CString family;
    };
    // A background colour no style uses. Selecting by name must leave it alone, whereas selecting
    // by index without a background sets white.
    const COLORREF keep = RGB(9, 8, 7);
    // An alignment of -1 takes the style's own; any other value replaces it. Index 4 is "user 1",
    // which sets no font colour and so has the 0xFFFFFF of a new style. A style with a background
    // turns the mode to OPAQUE, one without turns it to TRANSPARENT.
    const Row rows[] = {
        {"by name", false, u"label", 0, -1, 0x0000FF, keep, TRANSPARENT, TA_LEFT | TA_TOP, u"DejaVu Serif"},
        {"by name, given alignment", false, u"label", 0, TA_BASELINE, 0x0000FF, keep, TRANSPARENT,
         TA_BASELINE, u"DejaVu Serif"},
        {"missing name: the default style", false, u"nothing", 0, -1, 0, keep, TRANSPARENT, TA_LEFT,
         u"DejaVu Sans"},
        {"by index: centred with a background", true, nullptr, 1, -1, 5, 0x112233, OPAQUE, TA_CENTER,
         u"DejaVu Sans"},
        {"by index: right, no background", true, nullptr, 4, -1, 0xFFFFFF, RGB(255, 255, 255), TRANSPARENT,
         TA_RIGHT, u"DejaVu Sans"},
        {"by index, given alignment", true, nullptr, 1, TA_BOTTOM, 5, 0x112233, OPAQUE, TA_BOTTOM,
         u"DejaVu Sans"},
    };
    const SkinFontInfo other(u"x", u"monospace", 20, 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CDC dc;
        // The context is given values of its own before the scope starts, so that Restore has
        // something to bring back that differs from plain defaults.
        dc.SelectObject(other.GetFont());
        dc.SetTextColor(RGB(1, 2, 3));
        dc.SetBkColor(keep);
        dc.SetBkMode(OPAQUE);
        dc.SetTextAlign(TA_UPDATECP);
        SkinTextScope scope;
        if (row.byIndex)
            scope.SelectByIndex(s, dc, row.index, row.align);
        else
            scope.Select(s, dc, row.style, row.align);
        EXPECT_EQ(dc.GetTextColor(), row.text);
        EXPECT_EQ(dc.GetBkColor(), row.background);
        EXPECT_EQ(dc.GetBkMode(), row.mode);
        EXPECT_EQ(dc.GetTextAlign(), row.expectedAlign);
        EXPECT_EQ(dc.GetCurrentFont().GetFamilyName(), row.family);
        scope.Restore(dc);
        EXPECT_EQ(dc.GetTextColor(), RGB(1, 2, 3));
        EXPECT_EQ(dc.GetBkColor(), keep);
        EXPECT_EQ(dc.GetBkMode(), OPAQUE);
        EXPECT_EQ(dc.GetTextAlign(), TA_UPDATECP);
        // The same font data is expected, not just an equal font: the scope puts back the very
        // font that was selected before.
        EXPECT_EQ(dc.GetCurrentFont().data(), other.GetFont().data());
    }
}
