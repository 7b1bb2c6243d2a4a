#pragma once
// ug_envelope_ms ("Multistage Env"): an envelope drawn on the panel as a list of points, one of
// which may be the sustain point.
//
// The panel turns the drawing into a segment table (document/EnvelopeSegments.h) and hands it over
// as a new version; the module takes the newest version when it opens and on notification 7, and
// runs it with the envelope engine: each segment ramps to its point's level at its rate, the
// envelope waits at the sustain point while the gate is high, and ends at the last point's level. A
// held note whose sustain level is moved glides to the new level at the sustain segment's rate.
// Without any version the envelope rests at 0 V with its output stopped. Audio thread only, except
// Open (while the engine is built).

#include "document/EnvelopeSegments.h"
#include "modules/audio/ug_envelope.h"

class ug_envelope_ms : public ug_envelope_base
{
public:
    enum Pin
    {
        PN_GATE,
        PN_OVERALL,
        PN_OUT,
        PN_IGNORE_PROGRAM_CHANGE,
    };
    static constexpr int32_t kNotifyNewSegments = 7;

    ug_envelope_ms();
    ~ug_envelope_ms() override;

    void OnUiNotify(int32_t code, int32_t value) override;
    ug_base* Create() override;
    void OnPlugStateChange(ks::SampleTime time, UPlug* plug, state_type state) override;
    void ListInterface(InterfaceObjectArray& list) override;
    int Open() override;
    void SetupSegment() override;
    /// As the engine's, but any segment other than the end segment advances.
    void NextSegment() override;

    /// Lets go of the version held and takes the newest: its sustain and end segments.
    void LoadSegments();
    /// Notification 7: the newest version; a held note glides to a moved sustain level, and a moving
    /// segment restarts its ramp from the current level with its new record.
    void ReloadSegments();

    // Read-outs for tests.
    const ks::ug_env_seg_pointer* HeldVersion() const { return held_; }
    int SustainSegment() const { return sustainSegment; }
    int EndSegment() const { return endSegment; }

private:
    ks::EnvelopeSegmentArrays* arrays_ = nullptr;
    ks::ug_env_seg_pointer* held_ = nullptr;
    const ks::EnvelopeSegmentRecord* segments_;

    CString ClassName() const override { return "ug_envelope_ms"; }
};
