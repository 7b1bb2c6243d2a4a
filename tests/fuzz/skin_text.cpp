// Fuzz target of skin text files: the bytes are decoded as a skin text file and read both as a
// "global.txt" and as an image description; every token either tokeniser gives must be non-empty
// text of the line (a style file's tokens without their quotes).

#include "FuzzTarget.h"
#include "gui/CAnimBitmap.h"
#include "gui/SkinFiles.h"
#include "gui/SkinFontInfo.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<CString> lines = ks::gui::skinTextLines(std::span<const uint8_t>(data, size));
    for (const CString& line : lines)
    {
        for (const CString& token : ks::gui::styleFileTokens(line))
            if (token.GetLength() > line.GetLength()) __builtin_trap();
        for (const CString& token : ks::gui::descriptionTokens(line))
            if (token.IsEmpty() || line.Find(token) < 0) __builtin_trap();
    }
    std::vector<std::unique_ptr<SkinFontInfo>> styles;
    ks::gui::applyStyleLines(lines, {u"DejaVu Sans", u"DejaVu Serif"}, styles);
    for (const std::unique_ptr<SkinFontInfo>& style : styles)
        if (!style) __builtin_trap();
    ks::gui::AnimDescription description;
    ks::gui::DescriptionExtras extras;
    ks::gui::applyDescriptionLines(lines, description, extras);
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    return {
        {"global_txt",
         bytes("\xEF\xBB\xBF; styles\r\nFONT_CATEGORY Control_Label\r\nfont-family Foo, \"Times New Roman\", "
               "'Arial'\r\nfont-size 14\r\nfont-color #FF0000\r\nbackground-color 255\r\n"
               "text-align right ;left\r\nfont-weight 600\r\nFONT_CATEGORY \"heading 1\"\r\n")},
        {"description", bytes("type slider ;note\nframe_size 40 40\npadding 1 2 3 4\nhandle_rect 0,0,10,10\n"
                              "handle_range 5\nsegment 2 3\nmouse_response rotary\ntransparent_pixel 0 0\n"
                              " type knob\nline_end_length 7")},
        {"windows_1252", bytes("FONT_CATEGORY \xE9t\xE9\nfont-family \"caf\xE9\n")},
    };
}
