/*
 * Follows a message from its id and body bytes to the object that receives it. The first tests pin
 * the byte layout, since writer and reader share no field tags and agree only on order and size.
 * The later ones send finished "updt" and "prnt" messages through a queue, parse the recorded
 * bodies again, and finally dispatch by handle through a registry to display objects.
 */
#include "QueTestSupport.h"

#include "engine/MessageFormats.h"
#include "engine/MessageTarget.h"

#include <gtest/gtest.h>

namespace
{
// Takes ints so that byte values such as 0xFF and characters can be mixed in one list without
// casts.
std::vector<uint8_t> bytesOf(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}
} // namespace

TEST(MessageId, PackedMostSignificantFirstAsSignedBytes)
{
    EXPECT_EQ(ks::fourCharId("noti"), 0x6E6F7469);
    // A three-letter id is filled up with a zero in the lowest byte.
    EXPECT_EQ(ks::fourCharId("ppc"), 0x70706300);
    EXPECT_EQ(ks::msgid::updt, 0x75706474);
    // A character above 0x7F counts as a negative byte.
    EXPECT_EQ(ks::fourCharId("\x80"), int32_t(0x80000000u));
    // 0xFF counts as -1 and borrows from the byte above: 97 * 256 - 1 = 0x60FF, so the id is
    // 0x60FF0000 and not 0x61FF0000.
    EXPECT_EQ(ks::fourCharId("a\xFF"), (97 * 256 - 1) * 65536);
}

TEST(MessageBody, EncodingsAreLittleEndianFieldByField)
{
    ks::MemoryOutputStream out;
    out.WriteInt32(-2);
    out.WriteFloat(1.0f);
    out.WriteDouble(-2.0);
    out.WriteBool(true);
    // The count is in 16-bit units, not bytes: two units here, four bytes of text after the count.
    out.WriteCString(CString(u"h\u20AC"));
    out.WriteCString(CString());
    const uint8_t blob[3] = {9, 8, 7};
    out.WriteBlob(blob, 3);
    const auto expected = bytesOf({0xFE, 0xFF, 0xFF, 0xFF,                     // int32 -2
                                   0x00, 0x00, 0x80, 0x3F,                     // 1.0f
                                   0,    0,    0,    0,    0,   0, 0x00, 0xC0, // -2.0
                                   0x01,                                       // bool
                                   0x02, 0,    0,    0,    'h', 0, 0xAC, 0x20, // text of 2
                                   0,    0,    0,    0,                        // empty text: count only
                                   3,    0,    0,    0,    9,   8, 7});        // blob
    EXPECT_EQ(out.bytes(), expected);

    ks::MemoryInputStream in(out.bytes().data(), int32_t(out.bytes().size()));
    // Reads must follow the order of the writes exactly; a skipped or swapped field would shift
    // all that come after it.
    EXPECT_EQ(in.ReadInt32(), -2);
    EXPECT_EQ(in.ReadFloat(), 1.0f);
    EXPECT_EQ(in.ReadDouble(), -2.0);
    EXPECT_TRUE(in.ReadBool());
    CString text;
    EXPECT_TRUE(in.ReadString(text));
    EXPECT_EQ(text, CString(u"h\u20AC"));
    // An empty text is a success, and it must clear what the previous read left in the variable.
    EXPECT_TRUE(in.ReadString(text));
    EXPECT_TRUE(text.IsEmpty());
    std::vector<uint8_t> b;
    EXPECT_TRUE(in.ReadBlob(b));
    EXPECT_EQ(b, bytesOf({9, 8, 7}));
    EXPECT_EQ(in.BytesLeft(), 0);
    EXPECT_FALSE(in.IsOverrun());
}

TEST(MessageBody, CountsLargerThanTheBodyAreCut)
{
    // Each body holds a count that does not match the bytes behind it. A count of 100 asks for 200
    // bytes where 4 are left, so "ab" is all there is; 0x7FFFFFFF would overflow 32 bits when
    // doubled to bytes.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> body;
        std::u16string text;
    };
    const Case cases[] = {
        {"count beyond body", bytesOf({100, 0, 0, 0, 'a', 0, 'b', 0}), u"ab"},
        {"huge count", bytesOf({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}), u"a"},
        {"negative count", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), u""},
        {"count field cut", bytesOf({1, 0}), u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ks::MemoryInputStream in(c.body.data(), int32_t(c.body.size()));
        CString text;
        // A failed read still hands over the units that were present, so callers must test the
        // result and not the text.
        EXPECT_FALSE(in.ReadString(text));
        EXPECT_EQ(text.str(), c.text);
    }
}

TEST(MessageFormats, UpdtAndPrntBodiesAndLengths)
{
    // Both messages take 12 header bytes plus 12 body bytes, 48 in all, so they fit the ring and
    // one read without a Pump gets them.
    interThreadQue q(256);
    ks::writeUpdtMessage(&q, 77, 3, u"Hi");
    ks::writePrntMessage(&q, 78, u"Line");
    kstest::RecordingUser raw;
    q.ReadMessages(&raw);
    ASSERT_EQ(raw.got.size(), 2u);
    EXPECT_EQ(raw.got[0].handle, 77);
    EXPECT_EQ(raw.got[0].id, ks::msgid::updt);
    // Plug index first, then the count of 2 units, then the text.
    EXPECT_EQ(raw.got[0].body, bytesOf({3, 0, 0, 0, 2, 0, 0, 0, 'H', 0, 'i', 0})); // 2n + 8
    EXPECT_EQ(raw.got[1].id, ks::msgid::prnt);
    EXPECT_EQ(raw.got[1].body, bytesOf({4, 0, 0, 0, 'L', 0, 'i', 0, 'n', 0, 'e', 0})); // 2n + 4

    ks::UpdtBody updt;
    ks::MemoryInputStream u(raw.got[0].body.data(), int32_t(raw.got[0].body.size()));
    ASSERT_TRUE(ks::readUpdtBody(&u, updt));
    EXPECT_EQ(updt.plugIndex, 3);
    EXPECT_EQ(updt.text, CString(u"Hi"));
    CString line;
    ks::MemoryInputStream p(raw.got[1].body.data(), int32_t(raw.got[1].body.size()));
    ASSERT_TRUE(ks::readPrntBody(&p, line));
    EXPECT_EQ(line, CString(u"Line"));
}

namespace
{
// A panel text display: takes "prnt", ignores the rest.
struct TextDisplay : ui_msg_target
{
    std::vector<CString> lines;
    void OnDspMessage(int32_t id, my_input_stream* stream) override
    {
        CString text;
        // The id is tested first so that the body of another message is never parsed as text.
        // Whatever is left unread is for the queue to skip.
        if (id == ks::msgid::prnt && ks::readPrntBody(stream, text)) lines.push_back(text);
    }
};

// The application's side of the DSP-to-GUI queue, reduced to the dispatch by handle.
struct App : interThreadQueUser
{
    HandleRegistry registry;
    int dropped = 0;
    void OnQueueMessage(int32_t handle, int32_t id, my_input_stream* stream) override
    {
        // Counts just the messages for which dispatch reports failure; a target that ignores an id
        // does not add to it.
        if (!ks::dispatchToUiTarget(registry, handle, id, stream)) ++dropped;
    }
};
} // namespace

TEST(MessageDispatch, UnknownHandleAndUnknownIdAreSkippedWithoutLosingTheNext)
{
    App app;
    TextDisplay display;
    ui_msg_target plain; // a document object that handles no message
    app.registry.RegisterWithNewHandle(&display);
    app.registry.RegisterWithNewHandle(&plain);
    // The registry picks the handles itself, so 12345 could be in use; step on until a free number
    // is found.
    int32_t unknown = 12345;
    while (app.registry.FindObject(unknown))
        ++unknown;

    interThreadQue q(ks::kDspToGuiQueueBytes);
    ks::writePrntMessage(&q, unknown, u"lost");             // no such object
    ks::writeUpdtMessage(&q, display.GetHandle(), 1, u"x"); // an id the display ignores
    ks::writeUpdtMessage(&q, plain.GetHandle(), 2, u"yz");  // no receiver for "updt" at all
    ks::writePrntMessage(&q, display.GetHandle(), u"first");
    ks::writePrntMessage(&q, display.GetHandle(), u"second");
    q.ReadMessages(&app);
    // Only the message to the unknown handle counts. The two ignored ids reached an existing
    // object, and both later texts still arrive intact.
    EXPECT_EQ(app.dropped, 1);
    ASSERT_EQ(display.lines.size(), 2u);
    EXPECT_EQ(display.lines[0], CString(u"first"));
    EXPECT_EQ(display.lines[1], CString(u"second"));
    EXPECT_TRUE(q.IsEmpty());
}
