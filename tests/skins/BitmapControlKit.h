#pragma once
// The bitmap-control tests' fixture: a skin of the test's own whose cache holds images made in memory,
// a panel root that answers that skin (and a view mode), and recorders of GUI pin values.

#include "SkinKit.h"

#include "gui/CAnimBitmap.h"
#include "gui/ContextMenuBuilder.h"
#include "gui/GuiPin.h"
#include "platform/sys/GuiContext.h"
#include "support/PanelKit.h"

#include <functional>
#include <string>
#include <vector>

namespace ks::test
{
/// A drawn root with children that answers a skin and a view mode.
class SkinnedPanel : public TestNode
{
public:
    explicit SkinnedPanel(SkinInfo* skin) : TestNode("panel"), skin(skin) {}
    SkinInfo* GetSkin() override { return skin; }
    int GetViewMode() override { return viewMode; }

    SkinInfo* skin;
    int viewMode = 128;
};

/// Every value an output pin takes, in order (connect a widget's input pin to it with `connect`).
template <class T> class PinRecorder : public GuiPinOut<T>
{
public:
    PinRecorder() { this->AddUpdateDelegate(new GuiPinUpdateDelegate_A(this, &PinRecorder::note)); }
    /// Binds the widget's input pin to this value.
    void connect(IGuiPin* pin) { dynamic_cast<generic_control*>(pin)->Attach(this); }
    std::vector<T> values;

private:
    void note() { values.push_back(this->Get()); }
};

/// The entries a control adds to a context menu.
class MenuRecorder : public IContextMenuBuilder
{
public:
    struct Item
    {
        CVisualOb* target;
        int32_t id;
        std::string text;
        int32_t group;
    };
    void BuildAndTrack(int, int, CWnd*) override {}
    void AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t) override
    {
        items.push_back(Item{target, id, text.ToUtf8(), group});
    }
    void AddItemWithId(CVisualOb* target, int32_t id, const CString& text, int32_t group,
                       int32_t kind) override
    {
        AddItem(target, id, text, group, kind);
    }
    void AddPopup(HMENU, const CString&, int32_t) override {}
    std::vector<Item> items;
};

/// The fixture: a skin "panel skin" with an in-memory image cache and a panel root showing it.
class BitmapControlTest : public SkinTest
{
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        theSkin = skin(u"panel skin");
        panel = std::make_unique<SkinnedPanel>(theSkin);
        panel->SetRect(CRect(0, 0, 400, 300));
        panel->Open();
    }

    /// Adds an image of `pixels` and `description` to the skin's cache under `name`.
    CAnimBitmap* image(const CString& name, ks::gui::SkinPixels pixels,
                       const ks::gui::AnimDescription& description, int32_t kind = 0)
    {
        auto* made = new CAnimBitmap(name, kind);
        made->SetPixels(std::move(pixels));
        made->SetDescription(description);
        theSkin->AddImage(made);
        return made;
    }

    /// `control` added to the panel at (left, top) (owned), its file name set and opened.
    template <class C> C* place(C* control, const char16_t* file, int left = 0, int top = 0)
    {
        panel->add(control, CRect(left, top, left, top));
        control->GetPin(1)->SetValueFromText(file);
        control->Open();
        return control;
    }

    ks::GuiContextLock gui;
    SkinInfo* theSkin = nullptr;
    std::unique_ptr<SkinnedPanel> panel;
};

/// A description of the given type and mode with a frame of w x h and `frames` frames.
inline ks::gui::AnimDescription describe(int32_t type, int32_t mode, int w, int h, int frames)
{
    ks::gui::AnimDescription d;
    d.type = type;
    d.mode = mode;
    d.frameWidth = w;
    d.frameHeight = h;
    d.lastFrame = frames - 1;
    return d;
}
} // namespace ks::test
