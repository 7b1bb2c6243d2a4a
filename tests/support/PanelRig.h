#pragma once
// A rig for panel-control and meter modules without their panel halves: a builder-made root
// "Main" that keeps programs, holding modules written as the catalogue lists them, each bound to a
// patch parameter through its "patchValue" pin. Loaded with the process catalogue and run on the fake
// engine host as the plug-in runs it: before every block the GUI-to-DSP messages are serviced
// (a GUI-side change goes to the engine as "ppc"), after it the DSP-to-GUI messages are delivered to
// the GUI-side parameters, where what a meter publishes can be read back, and the modules' own
// reports ("refr", "prnt") to the document objects of the modules.

#include "patch/PatchParameter.h"
#include "support/CatalogueDesign.h"
#include "support/DesignBuilderPatch.h"
#include "support/EngineHostFake.h"
#include "support/SignalModules.h"

#include "document/DesignLoad.h"
#include "engine/KsAudioMaster.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CContainer;
class CUG;
class ug_base;

namespace ks::test
{
class Recorder;

class PanelRig
{
public:
    explicit PanelRig(float sampleRate = 44100.0f, int blockSize = 32);
    ~PanelRig();
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    /// Module `id` titled `title`; `values` sets pin value texts by pin name.
    CatalogueModule add(const char* id, const CString& title,
                        const std::map<std::u16string, CString>& values = {});
    /// As `add`, written as the panel control of document class `documentClass` (a string literal)
    /// with the panel rectangle `panelRect`.
    CatalogueModule addControl(const char* id, const char* documentClass, const CString& title,
                               const std::map<std::u16string, CString>& values = {},
                               const CRect& panelRect = CRect(10, 10, 100, 100));
    void wire(DesignBuilder::Node* from, DesignBuilder::Node* to);
    DesignBuilder& builder() { return b_; }
    /// A recorder titled `title` on `from`.
    void record(DesignBuilder::Node* from, const CString& title);
    /// A patch parameter of `owner`'s "patchValue" pin: `typeId` as PatchParameterSpec (0 enumeration,
    /// 1 text, 6 float), holding `value` in program 0.
    void bind(const CatalogueModule& owner, int32_t typeId, std::vector<uint8_t> value,
              const CString& enumList = {}, const CString& fileExtension = {});
    /// As `bind`, with the values of programs 0, 1, ... in order.
    void bindPrograms(const CatalogueModule& owner, int32_t typeId,
                      std::vector<std::vector<uint8_t>> programs, const CString& enumList = {},
                      const CString& fileExtension = {});

    /// Writes, loads and starts the design; false, with `error` saying why, when it cannot.
    bool start();
    /// Runs whole blocks until at least `samples` more samples have been processed.
    void run(int samples);

    /// The GUI-side parameter of the module titled `title` (null when none).
    PatchParameter_base* parameter(const CString& title) const;
    /// A GUI-side change of the value of `title`'s parameter.
    void set(const CString& title, const std::vector<uint8_t>& value);
    /// The GUI-side value of `title`'s parameter in the current program, as a float (0 when none).
    float floatValue(const CString& title) const;
    /// How often the GUI side received a value for `title`'s parameter.
    int received(const CString& title) const;

    CUG* module(const CString& title) const;
    /// The loaded root container (null before `start`).
    CContainer* root() const { return design_.root.get(); }
    ug_base* dsp(const CString& title) const;
    Recorder* recorder(const CString& title) const;
    SampleTime clock() const { return master->Clock(); }

    std::string error;
    /// The skin the root container names (its panel's skin).
    CString skin{u"default"};
    EngineHostFake host;
    std::unique_ptr<KsAudioMaster> master;

private:
    void deliverGuiMessages();

    DesignBuilder b_;
    std::vector<DesignBuilder::Node*> infos_;
    std::vector<DesignBuilder::Node*> children_;
    PatchManagerSpec patches_;
    Design design_;
    std::unique_ptr<ug_base> graph_;
    std::map<int32_t, int> received_; // by parameter handle
    int32_t nextHandle_ = 7001;
    int blockSize_;
};
} // namespace ks::test
