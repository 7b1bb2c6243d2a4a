#pragma once
// A stand-in for the document object of a "Multistage Env" (the envelope editor): it keeps the
// segment-table versions and, as the editor does after each change of the drawing, appends a new
// version and notifies the DSP module and each of its voice clones (code 7). GUI side.

#include "document/CUG.h"
#include "document/EnvelopeSegments.h"
#include "engine/ug_base.h"

#include <vector>

namespace ks::test
{
class EnvelopeEditorStandIn : public CUG, public EnvelopeSegmentSource
{
public:
    /// Made before the test engine and destroyed after it, as a document outlives its graph; the
    /// engine's teardown has deleted the module by then.
    ~EnvelopeEditorStandIn() override { ClearDspObject(); }

    EnvelopeSegmentArrays& SegmentArrays() override { return arrays; }

    /// Makes this the document object of `module` (before the module opens or is cloned).
    void Attach(ug_base* module)
    {
        module->documentObject = this;
        SetDspObject(module);
    }
    /// A drawing before the engine starts: a version, no notification.
    void Prepare(const std::vector<env_seg>& points, int sustainIndex = -1)
    {
        arrays.Append(MakeSegmentRecords(points, sustainIndex));
    }
    /// A new drawing: a new version, then notification 7 to the module and its clones.
    void Draw(const std::vector<env_seg>& points, int sustainIndex = -1)
    {
        arrays.Append(MakeSegmentRecords(points, sustainIndex));
        ForEachDspClone(7, 0);
    }

    EnvelopeSegmentArrays arrays;
};
} // namespace ks::test
