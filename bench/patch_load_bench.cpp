// Loading a design whose main container keeps programs, as designs grow: N modules of a type with two
// patch parameters each (a float and an int), every parameter also stored in the patch manager's
// record, as the editor saves them. Loading reads the record and then has the patch manager find
// (or make) each module's parameters; the time should grow with N, not with its square.
//
// Counters: "parameters" found in the loaded patch memory (2 N), "ms_per_load".

#include "support/DesignBuilderPatch.h"

#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "patch/CPatchManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using ks::test::DesignBuilder;

std::vector<uint8_t> writeManyModulesDesign(int32_t modules)
{
    DesignBuilder b(112700);
    DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
    ks::test::ParameterSpec level;
    level.id = 0;
    level.datatype = 6;
    ks::test::ParameterSpec steps;
    steps.id = 1;
    steps.datatype = 8;
    DesignBuilder::Node* info = b.moduleInfo(u"KS Bench Two Parameters", 0, {}, {}, {level, steps});
    std::vector<DesignBuilder::Node*> children;
    ks::test::PatchManagerSpec pm;
    int32_t handle = 10;
    for (int32_t i = 0; i < modules; ++i)
    {
        DesignBuilder::Node* m = b.module(info, CString(u"Module"), {});
        m->handle = handle++;
        children.push_back(m);
        for (int32_t id : {0, 1})
        {
            ks::test::PatchParameterSpec p;
            p.typeId = id == 0 ? 6 : 8;
            p.handle = 100000 + 2 * i + id;
            p.parameterId = id;
            p.ownerModule = m;
            p.values = ks::test::oneVoice(std::vector<std::vector<uint8_t>>(
                128, id == 0 ? ks::test::valueBytes(float(i % 10)) : ks::test::valueBytes(int32_t(i % 10))));
            pm.parameters.push_back(p);
        }
    }
    DesignBuilder::Node* main =
        ks::test::containerWithPatchManager(b, containerInfo, u"Main", {}, children, ks::test::patchManager(b, pm));
    main->handle = 2;
    DesignBuilder::Node* root = b.container(containerInfo, u"Root", {}, {main});
    root->handle = 1;
    return b.writeDesign(root, {containerInfo, info});
}

void PatchMemoryLoad(benchmark::State& state)
{
    const auto modules = int32_t(state.range(0));
    const std::vector<uint8_t> bytes = writeManyModulesDesign(modules);
    int32_t parameters = 0;
    for (auto _ : state)
    {
        ks::Design design;
        CMemFile file(bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        if (!ks::loadDesign(ar, design).ok())
        {
            state.SkipWithError("the design did not load");
            return;
        }
        CContainer* main = nullptr;
        for (POSITION pos = design.root->GetFirstModulePosition(); pos && !main;)
            main = dynamic_cast<CContainer*>(design.root->GetNextModule(pos));
        CPatchManager* manager = main ? main->GetOwnPatchManager() : nullptr;
        parameters = manager ? manager->GetParameterCount() : 0;
        benchmark::DoNotOptimize(parameters);
        state.PauseTiming(); // the design's teardown is not the load
        design.root.reset();
        state.ResumeTiming();
    }
    state.counters["parameters"] = parameters;
    state.counters["modules"] = modules;
}
BENCHMARK(PatchMemoryLoad)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->MinTime(0.5);
} // namespace
