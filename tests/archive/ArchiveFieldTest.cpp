/*
 * Pins down the archive's byte format and its behaviour at the edges: field layouts, count
 * encoding, truncated input, use in the wrong direction, and buffering. Most tests build bytes
 * with artest::store or from hex, then read them through a Loader or ask failureCause which
 * exception a read ends in. The last ones drive an archive over a memory file directly, because
 * they check what the file holds or where it stands once the archive is gone.
 */
#include "ArchiveFixtures.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

using ks::test::bytesFromHex;
using ks::test::hexFromBytes;

TEST(ArchiveFields, FixedWidthFieldsAreLittleEndian)
{
    const auto bytes = artest::store(
        [](CArchive& ar)
        {
            // Each literal is cast to a fixed width, as the overload chosen decides how many bytes
            // are written.
            ar << int8_t(-1) << uint16_t(0x1234) << int16_t(-2) << int32_t(-2) << uint32_t(0xA1B2C3D4)
               << int64_t(-3) << 1.5f << -2.25 << true << false;
            ar << CRect(1, -1, 300, 70000) << CPoint(-2, 3) << CSize(16, 9);
        });
    // The expected text goes through both helpers, so its bars and spacing drop out of the
    // comparison. In the rectangle, 300 is 0x12C (2c 01 00 00) and 70000 is 0x11170 (70 11 01 00).
    EXPECT_EQ(hexFromBytes(bytes),
              hexFromBytes(bytesFromHex("ff | 34 12 | fe ff | fe ff ff ff | d4 c3 b2 a1 |"
                                        "fd ff ff ff ff ff ff ff | 00 00 c0 3f |"
                                        "00 00 00 00 00 00 02 c0 | 01 | 00 |"
                                        "01 00 00 00 ff ff ff ff 2c 01 00 00 70 11 01 00 |"
                                        "fe ff ff ff 03 00 00 00 | 10 00 00 00 09 00 00 00")));
}

TEST(ArchiveFields, AnyNonZeroByteReadsTrue)
{
    // A bool occupies one byte, and values other than 1 must be accepted when reading.
    artest::Loader loader(bytesFromHex("00 01 02 ff"));
    bool b[4];
    loader.ar() >> b[0] >> b[1] >> b[2] >> b[3];
    EXPECT_FALSE(b[0]);
    EXPECT_TRUE(b[1] && b[2] && b[3]);
}

TEST(ArchiveFields, CountsEscapeTo32Bits)
{
    // 0xFFFE is the largest count that fits the short form. 0xFFFF is itself the escape mark, so
    // it already needs the long form: ff ff, then the count in four bytes.
    const struct
    {
        uint32_t count;
        const char* hex;
    } cases[] = {
        {0, "00 00"},
        {0xFFFE, "fe ff"},
        {0xFFFF, "ff ff ff ff 00 00"},
        {0x12345, "ff ff 45 23 01 00"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hex);
        const auto bytes = artest::store([&](CArchive& ar) { ar.WriteCount(c.count); });
        EXPECT_EQ(hexFromBytes(bytes), c.hex);
        // A count must not exceed the bytes after it.
        auto padded = bytes;
        // Zero bytes stand in for the counted items, giving the reader exactly as many bytes as
        // the count claims.
        padded.resize(bytes.size() + c.count);
        artest::Loader loader(padded);
        EXPECT_EQ(loader.ar().ReadCount(), c.count);
        // One byte fewer than claimed must fail. For a count of 0 there is no item byte to take
        // away: the cut would hit the count itself.
        if (c.count > 0)
        {
            padded.pop_back();
            EXPECT_EQ(artest::failureCause(padded, [](CArchive& ar) { ar.ReadCount(); }),
                      CArchiveException::endOfFile);
        }
    }
    // After the escape and a four-byte count of all ones, only eight bytes are left, far fewer
    // than claimed.
    EXPECT_EQ(artest::failureCause(bytesFromHex("ff ff ff ff ff ff ff ff ff ff ff ff ff ff"),
                                   [](CArchive& ar) { ar.ReadCount(); }),
              CArchiveException::endOfFile);
}

TEST(ArchiveFields, ShortFixedBlocksAreEndOfFile)
{
    // One byte short of the 16 that four 32-bit coordinates take; the double below is likewise one
    // short of 8.
    const auto rect15 = std::vector<uint8_t>(15, 0);
    EXPECT_EQ(artest::failureCause(rect15,
                                   [](CArchive& ar)
                                   {
                                       CRect r;
                                       ar >> r;
                                   }),
              CArchiveException::endOfFile);
    EXPECT_EQ(artest::failureCause(std::vector<uint8_t>(7, 0),
                                   [](CArchive& ar)
                                   {
                                       double d;
                                       ar >> d;
                                   }),
              CArchiveException::endOfFile);
    // The same five bytes go through both calls: Read returns what there is without throwing,
    // hence the -1, while ReadExactly treats the shortage as an error.
    std::vector<uint8_t> five(5, 1);
    EXPECT_EQ(artest::failureCause(five,
                                   [](CArchive& ar)
                                   {
                                       uint8_t buf[8];
                                       EXPECT_EQ(ar.Read(buf, 8), 5u); // Read reports a short count
                                   }),
              -1);
    EXPECT_EQ(artest::failureCause(five,
                                   [](CArchive& ar)
                                   {
                                       uint8_t buf[8];
                                       ar.ReadExactly(buf, 8);
                                   }),
              CArchiveException::endOfFile);
}

TEST(ArchiveFields, WrongDirectionIsReadOnlyOrWriteOnly)
{
    CMemFile file;
    CArchive storing(&file, CArchive::store);
    int32_t v = 0;
    CString s;
    // Yields the cause of the archive exception, or -1 if the call went through.
    const auto cause = [](auto&& f)
    {
        try
        {
            f();
        }
        catch (const CArchiveException& e)
        {
            return e.m_cause;
        }
        return -1;
    };
    EXPECT_EQ(cause([&] { storing >> v; }), CArchiveException::writeOnly);
    EXPECT_EQ(cause([&] { storing >> s; }), CArchiveException::writeOnly);
    // The null argument shows that the direction is checked before the class is looked at.
    EXPECT_EQ(cause([&] { storing.ReadObject(nullptr); }), CArchiveException::writeOnly);
    EXPECT_EQ(cause([&] { storing.ReadCount(); }), CArchiveException::writeOnly);

    const uint8_t bytes[8] = {};
    CMemFile input(bytes, sizeof bytes);
    CArchive loading(&input, CArchive::load);
    EXPECT_EQ(cause([&] { loading << v; }), CArchiveException::readOnly);
    EXPECT_EQ(cause([&] { loading << s; }), CArchiveException::readOnly);
    EXPECT_EQ(cause([&] { loading.WriteObject(nullptr); }), CArchiveException::readOnly);
    EXPECT_EQ(cause([&] { loading.WriteCount(1); }), CArchiveException::readOnly);
}

TEST(ArchiveFields, ClosingALoadingArchiveGivesBackWhatItReadAhead)
{
    const uint8_t bytes[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    CMemFile file(bytes, sizeof bytes);
    {
        // The inner scope ends the archive's life before the file position is examined.
        CArchive ar(&file, CArchive::load);
        int32_t first;
        ar >> first;
        EXPECT_EQ(first, 1);
        EXPECT_EQ(ar.GetBytesLeft(), 8u);
    }
    // Only the four bytes consumed count. Without giving back the other eight, the position would
    // be 12, and a later reader of the same file would miss them.
    EXPECT_EQ(file.GetPosition(), 4u);
}

TEST(ArchiveFields, StoringThroughASmallBufferKeepsOrder)
{
    CMemFile file;
    {
        // The integers (400 bytes) and the block (200) each exceed the requested 64, so data must
        // spill while storing. The block must not overtake integers still buffered, nor the final
        // -1 overtake the block.
        CArchive ar(&file, CArchive::store, 64);
        for (int i = 0; i < 100; ++i)
            ar << int32_t(i);
        std::vector<uint8_t> block(200, 0xAB);
        ar.Write(block.data(), uint32_t(block.size()));
        ar << int32_t(-1);
    } // the destructor flushes
    const auto bytes = file.Detach();
    // An assertion that stops the test, as the reads below rely on the full length.
    ASSERT_EQ(bytes.size(), 400u + 200u + 4u);
    artest::Loader loader(bytes);
    for (int i = 0; i < 100; ++i)
    {
        int32_t v;
        loader.ar() >> v;
        ASSERT_EQ(v, i);
    }
    std::vector<uint8_t> block(200);
    loader.ar().ReadExactly(block.data(), 200);
    EXPECT_EQ(block, std::vector<uint8_t>(200, 0xAB));
    int32_t last;
    loader.ar() >> last;
    EXPECT_EQ(last, -1);
}
