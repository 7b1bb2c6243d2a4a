// The background file writer: bytes a producer thread appends reach the file in order behind the
// header, across many turns of the ring, while the header on disk follows the data.
#include "platform/sys/BackgroundFileWriter.h"
#include "platform/sys/ByteOrder.h"
#include "support/Eventually.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <vector>

namespace
{
using ks::BackgroundFileWriter;
using ks::test::eventually;
using ks::test::TempFolder;

constexpr size_t kHeader = 8;

/// "HDR:" and the data size as 32-bit little-endian.
void makeHeader(uint64_t dataBytes, uint8_t* header)
{
    std::memcpy(header, "HDR:", 4);
    ks::writeLe32(header + 4, uint32_t(dataBytes));
}

uint8_t patternByte(uint64_t i)
{
    return uint8_t((i * 7 + i / 251) & 0xFF);
}

std::unique_ptr<ks::FileSink> createFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 ? std::make_unique<ks::FdFileSink>(fd) : nullptr;
}

TEST(BackgroundWriterThreads, AppendedBytesReachTheFileInOrderBehindACurrentHeader)
{
    TempFolder folder;
    const std::string path = folder.file("out.bin");
    BackgroundFileWriter writer;
    ASSERT_TRUE(writer.open(createFile(path), kHeader, makeHeader));
    EXPECT_EQ(writer.ringBytes(), BackgroundFileWriter::kMinRingBytes);
    EXPECT_EQ(ks::test::readBytes(path), std::vector<uint8_t>({'H', 'D', 'R', ':', 0, 0, 0, 0}));

    // A first piece: the header on disk counts it while the file is still open.
    std::vector<uint8_t> piece(1000);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = patternByte(i);
    ASSERT_TRUE(writer.tryAppend(piece.data(), piece.size()));
    EXPECT_TRUE(eventually(
        [&]
        {
            const std::vector<uint8_t> now = ks::test::readBytes(path);
            return now.size() == kHeader + 1000 && ks::readLe32(now.data() + 4) == 1000;
        }));

    // Then three and a half rings' worth from another thread, in pieces that do not divide the ring,
    // waiting for room as an offline render does.
    const uint64_t total = 1000 + 7 * BackgroundFileWriter::kMinRingBytes / 2;
    std::thread producer(
        [&]
        {
            std::vector<uint8_t> bytes(3001);
            for (uint64_t at = 1000; at < total;)
            {
                const size_t n = size_t(std::min<uint64_t>(bytes.size(), total - at));
                for (size_t i = 0; i < n; ++i)
                    bytes[i] = patternByte(at + i);
                if (!writer.tryAppend(bytes.data(), n))
                {
                    ASSERT_TRUE(writer.waitForRoom(n));
                    continue;
                }
                at += n;
            }
            writer.finish();
        });
    producer.join();
    const BackgroundFileWriter::Outcome outcome = writer.close();
    EXPECT_TRUE(outcome.dataWritten);
    EXPECT_TRUE(outcome.headerWritten);
    EXPECT_EQ(outcome.dataBytes, total);
    EXPECT_EQ(outcome.droppedBytes, 0u);
    EXPECT_FALSE(writer.isOpen());

    const std::vector<uint8_t> file = ks::test::readBytes(path);
    ASSERT_EQ(file.size(), kHeader + total);
    EXPECT_EQ(ks::readLe32(file.data() + 4), uint32_t(total));
    size_t wrong = 0;
    for (uint64_t i = 0; i < total; ++i)
        wrong += file[kHeader + i] != patternByte(i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(writer.tryAppend(piece.data(), 1)) << "nothing is taken once the file is closed";
}
} // namespace
