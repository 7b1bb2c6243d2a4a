/*
 * Turns callbacks into text that a test can compare in one go: probes append entries to a Log
 * owned by the test, and joined() puts them on one line, as in "a:m a:v". The probes keep only a
 * reference to the log, so it has to outlive them.
 */
#pragma once
// Controls and owners that write what they hear into a shared log ("name:event"), for the value,
// converter and splitter tests.

#include "patch/Variable.h"

#include <functional>
#include <string>
#include <vector>

using Log = std::vector<std::string>;

template <class T, class M> class Probe : public control_std<T, M>
{
public:
    Probe(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void OnValueChanged() override
    {
        // Logged before the reaction runs, because onValue may delete this probe.
        log_.push_back(name_ + ":v");
        if (onValue) onValue();
    }
    void OnMetadataChanged() override { log_.push_back(name_ + ":m"); }
    void Detach() override
    {
        log_.push_back(name_ + ":d");
        // Passed on so that a logged probe still detaches as an ordinary control does.
        control_std<T, M>::Detach();
    }
    std::function<void()> onValue;

private:
    std::string name_;
    Log& log_;
};

class OwnerProbe : public has_features
{
public:
    OwnerProbe(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void OnVariableChanged(generic_feature*) override { log_.push_back(name_ + ":owner"); }
    void OnControlValueChanged(generic_control*) override { log_.push_back(name_ + ":ctl-v"); }
    void OnControlMetadataChanged(generic_control*) override { log_.push_back(name_ + ":ctl-m"); }

private:
    std::string name_;
    Log& log_;
};

inline std::string joined(const Log& log)
{
    std::string s;
    for (const auto& e : log)
        s += (s.empty() ? "" : " ") + e;
    return s;
}
