/*
 * Copies blocks of input to an attached device in small chunks under a running fade gain. The gain
 * and its step are members that last between calls, so a fade can span many blocks. A subclass
 * binds the input pointers through its pin list; "Sound Out" does just that and does not call
 * WriteChunks.
 */
#include "modules/control/ug_soundcard_out.h"

#include "catalogue/ModuleRegistry.h"
#include "catalogue/Module_Info.h"
#include "platform/afx/Number.h"

#include <algorithm>
#include <typeinfo>

namespace
{
ks::ModuleRegistration soundcardOutRegistration("Sound Out", 515, 323, nullptr,
                                                &ks::dspFactory<ug_soundcard_out>,
                                                ModuleFlags::StructureView);
}

ug_soundcard_out_base::ug_soundcard_out_base()
{
    for (int c = 0; c < kMaxChannels; ++c)
        channelLines_[size_t(c)] = lineStorage_[size_t(c)].data();
}

ug_soundcard_out_base::~ug_soundcard_out_base() = default;

void ug_soundcard_out_base::SetDevice(SoundOutputDevice* device, int channelCount)
{
    device_ = device;
    // The count indexes arrays of twelve, so 20 becomes 12 and -1 becomes 0.
    channelCount_ = int16_t(std::clamp(channelCount, 0, kMaxChannels));
}

void ug_soundcard_out_base::WriteChunks(int bufferOffset, int sampleFrames)
{
    if (!device_) return;
    const int channels = channelCount_;
    while (sampleFrames > 0)
    {
        const int frames = std::min(sampleFrames, kChunkFrames);
        // Each channel starts from the same stored gain and so gets the same ramp; storing it
        // inside the channel loop would make later channels louder or softer. From gain 0 with
        // step 0.01, a block of 100 goes out as 40, 40 and 20 samples, reaching about 0.4, 0.8 and
        // 1.0. With no channels the gain stays put.
        float reached = gain;
        for (int c = channels - 1; c >= 0; --c)
        {
            const float* in = inputs_[size_t(c)];
            float* line = lineStorage_[size_t(c)].data();
            float g = gain;
            for (int i = 0; i < frames; ++i)
            {
                // An unbound input gives silence, so stale samples of an earlier chunk do not
                // reach the device.
                line[i] = in ? g * in[bufferOffset + i] : 0.0f;
                g = std::clamp(g + gainStep, 0.0f, 1.0f);
            }
            reached = g;
        }
        device_->WriteChunk(channelLines_.data(), channels, frames, &deviceArgument);
        gain = reached;
        bufferOffset += frames;
        sampleFrames -= frames;
    }
}

ug_soundcard_out::ug_soundcard_out()
{
    flags |= UGF_BARRIER;
}

ug_soundcard_out::~ug_soundcard_out() = default;

ug_base* ug_soundcard_out::Create()
{
    return new ug_soundcard_out;
}

void ug_soundcard_out::ListInterface(InterfaceObjectArray& list)
{
    for (int i = 0; i < kMaxChannels; ++i)
        list.push_back(new InterfaceObject(nullptr, typeid(float*), ks::formatInt(i + 1), DR_IN, DT_FSAMPLE,
                                           CString(), CString(), PinFlags::LinearInput, CString(),
                                           &inputs_[size_t(i)]));
}
