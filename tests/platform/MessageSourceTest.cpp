// Every message names the plug-in that speaks once: its library's file name comes first, unless the
// text already starts with the plug-in's name (the file name, or the name without its extension).

#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

namespace
{
/// Names the speaker while it lives; names no one afterwards.
class MessageSourceNamed
{
public:
    explicit MessageSourceNamed(const char16_t* name) { ks::setMessageSource(name); }
    ~MessageSourceNamed() { ks::setMessageSource(CString()); }
    MessageSourceNamed(const MessageSourceNamed&) = delete;
    MessageSourceNamed& operator=(const MessageSourceNamed&) = delete;
};
} // namespace

TEST(MessageSource, TheSpeakerIsNamedOnce)
{
    const struct
    {
        const char* name;
        const char16_t* source;
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {"a plain text", u"Synth.so", u"Can't open VST Plugin.", u"Synth.so: Can't open VST Plugin."},
        {"named by its stem", u"Synth.so", u"Synth: Can't find plugin data file. (/p/Synth.dat)",
         u"Synth: Can't find plugin data file. (/p/Synth.dat)"},
        {"named by its file name", u"Synth.so", u"Synth.so: told", u"Synth.so: told"},
        {"a longer word", u"Synth.so", u"Synthesis: told", u"Synth.so: Synthesis: told"},
        {"the name without a colon", u"Synth.so", u"Synth is here", u"Synth.so: Synth is here"},
        {"the name in other letter case", u"Synth.so", u"synth: told", u"Synth.so: synth: told"},
        {"a stem with dots", u"My.Synth.so", u"My.Synth: told", u"My.Synth: told"},
        {"only part of that stem", u"My.Synth.so", u"My: told", u"My.Synth.so: My: told"},
        {"a name without extension", u"Synth", u"Synth: told", u"Synth: told"},
        {"the text is only the name", u"Synth.so", u"Synth:", u"Synth.so: Synth:"},
        {"no one named", u"", u"Synth: told", u"Synth: told"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MessageSourceNamed named(c.source);
        EXPECT_EQ(ks::sourcedMessage(c.text), CString(c.shown));
        ks::MessageCapture capture;
        AfxMessageBox(c.text, MB_ICONEXCLAMATION);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.messages()[0].text, CString(c.shown));
    }
}
