// win_demo --png FILE: draws a test card of the drawing layer into a PNG file for a person to look
// at: grid lines and frames, texts aligned left, centre and right of a marker, wrapped and clipped
// text, a bitmap copied in, the resource pictures, a polyline and the anti-aliased path.
// win_demo --png FILE --script FILE: a small window tree driven by the script's input instead
// (WindowDemo.cpp); with --controls (and an optional script) a panel of every control.
// win_demo --x11 [--parent ID] [--controls]: the window tree on the X display, for a person to try,
// in a window of its own or inside a host's window.

#include "platform/win/CDC.h"
#include "platform/win/Pictures.h"

#include "WindowDemo.h"
#include "tools/ToolUsage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int kWidth = 480, kHeight = 320;

CFont font(int pixels, LONG weight = FW_NORMAL, BYTE family = FF_SWISS, bool italic = false,
           bool underline = false)
{
    LOGFONT lf;
    lf.lfHeight = -pixels;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfPitchAndFamily = family;
    CFont f;
    f.CreateFontIndirect(&lf);
    return f;
}

void drawGrid(CDC& dc)
{
    const CRect all(0, 0, kWidth, kHeight);
    const CBrush face(GetSysColor(COLOR_BTNFACE));
    dc.FillRect(&all, &face);
    const CPen grid(PS_SOLID, 1, RGB(215, 215, 215));
    const CPen old = dc.SelectObject(grid);
    for (int x = 0; x < kWidth; x += 20)
        dc.MoveTo(x, 0), dc.LineTo(x, kHeight);
    for (int y = 0; y < kHeight; y += 20)
        dc.MoveTo(0, y), dc.LineTo(kWidth, y);
    dc.SelectObject(old);
}

void drawTexts(CDC& dc)
{
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(font(18, FW_BOLD));
    dc.TextOut(10, 6, u"Drawing layer test card");

    // Three alignments around the red marker at x = 240.
    dc.SelectObject(CPen(PS_SOLID, 1, RGB(220, 0, 0)));
    dc.MoveTo(240, 36), dc.LineTo(240, 100);
    dc.SelectObject(font(13));
    const struct
    {
        UINT align;
        const char16_t* text;
        int y;
    } rows[] = {{TA_LEFT, u"starts at the marker", 40},
                {TA_CENTER, u"centred on the marker", 60},
                {TA_RIGHT, u"ends at the marker", 80}};
    for (const auto& row : rows)
    {
        dc.SetTextAlign(row.align);
        dc.TextOut(240, row.y, row.text);
    }
    dc.SetTextAlign(TA_LEFT | TA_TOP);

    // Word-wrapped text in a frame, and a clipped opaque label.
    CRect box(10, 110, 170, 200);
    dc.SelectObject(CPen(PS_SOLID, 1, RGB(0, 0, 0)));
    dc.SelectObject(CBrush(RGB(255, 255, 255)));
    dc.Rectangle(&box);
    box.DeflateRect(4, 3);
    dc.DrawText(u"This text is broken between words so that every line stays inside its frame.", &box,
                DT_WORDBREAK | DT_CENTER);
    dc.SetBkColor(RGB(255, 240, 160));
    const CRect label(10, 210, 110, 230);
    dc.ExtTextOut(14, 212, ETO_OPAQUE | ETO_CLIPPED, &label, u"Clipped label runs out of room");
    dc.SelectObject(font(13, FW_NORMAL, FF_ROMAN, true, true));
    dc.TextOut(10, 240, u"Serif, italic, underlined");
    dc.SelectObject(font(13, FW_NORMAL, FF_MODERN));
    dc.TextOut(10, 260, u"Monospace 0123456789");
    const CRect greyed(10, 280, 170, 300);
    dc.GrayString(nullptr, u"Greyed text", greyed.left, greyed.top, greyed.Width(), greyed.Height());
}

void drawBitmaps(CDC& dc)
{
    // A colour gradient made in memory and copied in.
    CBitmap gradient;
    gradient.CreateBitmap(64, 64, 1, 24);
    const BitmapPixels p = gradient.GetPixels();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            p.data[y * p.stride + x] = uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t(255 - x * 2);
    gradient.PixelsChanged();
    CDC memory;
    memory.SelectObject(gradient);
    dc.BitBlt(190, 110, 64, 64, &memory, 0, 0, SRCCOPY);

    int x = 270;
    for (UINT id : {IDB_ZOOM, IDB_NO_IMAGE, IDB_BROWSE_BTNU})
    {
        const CBitmap picture = LoadBitmap(id, LR_LOADMAP3DCOLORS);
        memory.SelectObject(picture);
        dc.BitBlt(x, 110, picture.Width(), picture.Height(), &memory, 0, 0, SRCCOPY);
        x += picture.Width() + 10;
    }
    x = 270;
    for (UINT id : {IDI_CONTAINER, IDI_EXCLUDED})
    {
        dc.DrawIconEx(x, 140, LoadIcon(id), 0, 0, 0, nullptr, DI_NORMAL);
        dc.DrawIconEx(x + 20, 140, LoadIcon(id, 32, 32), 0, 0, 0, nullptr, DI_NORMAL);
        x += 60;
    }
}

void drawLines(CDC& dc)
{
    const POINT zigzag[] = {{190, 300}, {220, 200}, {250, 280}, {280, 210}, {310, 290}};
    dc.SelectObject(CPen(PS_SOLID, 1, RGB(0, 0, 160)));
    dc.Polyline(zigzag, 5);
    const POINT path[] = {{330, 300}, {360, 200}, {390, 280}, {420, 210}, {450, 290}};
    dc.DrawPathAntialiased(path, 5, MakeARGB(143, 200, 0, 0), 3.0f);
    const POINT path2[] = {{330, 190}, {460, 190}, {460, 240}};
    dc.DrawPathAntialiased(path2, 3, MakeARGB(255, 0, 120, 0), 6.0f);
    dc.SelectObject(CPen(PS_SOLID, 1, RGB(0, 0, 0)));
    dc.SelectObject(CBrush(RGB(120, 40, 25)));
    const POINT triangle[] = {{400, 110}, {440, 110}, {420, 150}};
    dc.Polygon(triangle, 3);
}
const char* const kWinDemoUsage =
    "usage: win_demo --png FILE\n"
    "         draw a test card of the drawing layer into the PNG file FILE\n"
    "       win_demo --png FILE --script SCRIPT\n"
    "         build a small window tree on the in-memory screen, replay SCRIPT's input (move, down,\n"
    "         up, click X Y [right], wheel X Y DELTA, key NAME [down|up], type TEXT, advance MS,\n"
    "         menu TEXT, dismiss) and save the result as FILE\n"
    "       win_demo --png FILE --controls [--script SCRIPT]\n"
    "         the same with a panel of every control\n"
    "       win_demo --x11 [--parent WINDOW-ID] [--controls]\n"
    "         the same windows on the X display, in a window of their own or inside WINDOW-ID\n";

/// What is wrong with a command line that fits no form: the first unknown option, else the form.
std::string winDemoMisuse(int argc, char** argv)
{
    if (argc < 2) return "--png FILE or --x11 expected";
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-' && word != "--png" && word != "--script" &&
            word != "--controls" && word != "--x11" && word != "--parent")
            return "unknown option " + word;
    }
    return "expected --png FILE [--controls] [--script SCRIPT]";
}
} // namespace

int main(int argc, char** argv)
{
    if (kstool::asksForHelp(argc, argv))
    {
        std::fputs(kWinDemoUsage, stdout);
        std::fputs(kstool::kExitStatusRule, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--x11") == 0)
    {
        uintptr_t parent = 0;
        bool controls = false, bad = false;
        for (int i = 2; i < argc && !bad; ++i)
        {
            if (std::strcmp(argv[i], "--controls") == 0)
                controls = true;
            else if (std::strcmp(argv[i], "--parent") == 0 && i + 1 < argc)
            {
                char* end = nullptr;
                parent = uintptr_t(std::strtoull(argv[++i], &end, 0));
                bad = !*argv[i] || *end || parent == 0;
            }
            else
                bad = true;
        }
        if (!bad) return runX11Demo(parent, controls);
        return kstool::usageError("win_demo", "--x11 takes [--parent WINDOW-ID] [--controls]");
    }
    const bool scripted = argc == 5 && std::strcmp(argv[3], "--script") == 0;
    const bool controls = argc >= 4 && std::strcmp(argv[3], "--controls") == 0 &&
                          (argc == 4 || (argc == 6 && std::strcmp(argv[4], "--script") == 0));
    if ((argc != 3 && !scripted && !controls) || std::strcmp(argv[1], "--png") != 0)
        return kstool::usageError("win_demo", winDemoMisuse(argc, argv));
    if (controls) return runWindowDemo(argv[2], argc == 6 ? argv[5] : "", true);
    if (scripted) return runWindowDemo(argv[2], argv[4]);
    CBitmap card;
    if (!card.CreateBitmap(kWidth, kHeight, 1, 32))
    {
        std::fprintf(stderr, "win_demo: cannot make the card\n");
        return 1;
    }
    CDC dc;
    dc.SelectObject(card);
    drawGrid(dc);
    drawTexts(dc);
    drawBitmaps(dc);
    drawLines(dc);
    std::string error;
    if (!card.SavePng(argv[2], error))
    {
        std::fprintf(stderr, "win_demo: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::printf("wrote %s (%d x %d)\n", argv[2], kWidth, kHeight);
    return 0;
}
