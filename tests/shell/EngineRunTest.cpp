// The plug-in running its design as a host drives it: audio and MIDI through the host modules,
// resume and suspend, a rebuild on a new rate, a feedback design, and the host's malformed data.
#include "EngineRunSupport.h"

#include "engine/KsAudioMaster.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "platform/sys/TickThread.h"
#include "shell/ug_vst_in.h"
#include "shell/ug_vst_out.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace
{
class EngineRunFixture : public ::testing::Test
{
protected:
    void SetUp() override { ks::TickThread::instance().setAutomatic(false); }
    TempFolder folder;
    ks::MessageCapture messages;
    RecordingHost host;
};

const std::vector<uint8_t> kAllNotesOff = {0xB0, 0x7B, 0x00, 0x00};
} // namespace

using EngineRun = EngineRunFixture;

TEST_F(EngineRun, RampPassesBitExactAcrossHostBlockSizes)
{
    for (int32_t block : {64, 512, 1000})
    {
        SCOPED_TRACE(block);
        RunningInstance run(folder, writePassThroughDesign(), 44100.0f, block);
        ASSERT_NE(run.effect(), nullptr);
        run.resume();
        ASSERT_NE(run.plugin()->GetApp().GetEngine(), nullptr);
        int64_t n = 0;
        for (int i = 0; i < 7; ++i)
        {
            Buffers in(2, block), out(2, block);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t s = 0; s < block; ++s)
                    in.data[size_t(c)][size_t(s)] = rampSample(c, n + s);
            out.fill(123.0f);
            run.replacing(in.get(), out.get(), block);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t s = 0; s < block; ++s)
                    ASSERT_EQ(out.data[size_t(c)][size_t(s)], rampSample(c, n + s))
                        << "channel " << c << " sample " << n + s;
            n += block;
        }
        run.suspend();
    }
    EXPECT_TRUE(messages.messages().empty());
}
