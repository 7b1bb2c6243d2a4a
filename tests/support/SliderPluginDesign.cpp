#include "support/SliderPluginDesign.h"

#include "support/CatalogueDesign.h"
#include "support/DesignBuilderExtras.h"
#include "support/DesignBuilderPatch.h"

#include "document/ClassRegistrations.h"
#include "engine/UPlug.h"

namespace ks::test
{
std::vector<uint8_t> writeSliderPluginDesign(const SliderPluginSpec& shape)
{
    registerDocumentSide();
    DesignBuilder b(112700);
    DesignBuilder::Node* containerSpare = nullptr;
    DesignBuilder::Node* ioSpare = nullptr;
    DesignBuilder::Node* containerInfo = boundaryInfo(b, "Container", containerSpare);
    DesignBuilder::Node* ioInfo = boundaryInfo(b, "IO Mod", ioSpare);
    CatalogueModule slider = catalogueModule(b, "Slider", u"Level", shape.values);
    if (shape.panelRect) writeAsPanelControl(b, slider.module, "Ctl_Slider", *shape.panelRect);
    IoPair out = ioPair(b, containerSpare, ioSpare, u"Out", DT_FSAMPLE, 1);
    DesignBuilder::Node* io = b.module(ioInfo, u"IO Mod", {out.inner});
    PatchManagerSpec patches;
    patches.parameters.push_back(voltsParameter(slider.module, u"Level", shape.volts, 3001));
    DesignBuilder::Node* main = containerWithPatchManager(
        b, containerInfo, u"Synth", {out.outer},
        {io, slider.module, b.line(slider.plug(u"Signal Out"), out.inner)}, patchManager(b, patches));
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    int32_t handle = 2001;
    for (DesignBuilder::Node* n : {root, main, io, slider.module})
        n->handle = handle++;
    DesignHeaderSpec header;
    header.flags = 0;
    if (shape.panelWidth > 0) header.panelWidth = shape.panelWidth;
    if (shape.panelHeight > 0) header.panelHeight = shape.panelHeight;
    return b.writeDesign(root, {containerInfo, ioInfo, slider.info}, header);
}
} // namespace ks::test
