#pragma once
// Placeholders of retired modules: an early four-way switch each way ("Switch_obs",
// "Switch2_obs") and an early push button ("Button"). They keep the old pin lists so that older
// designs load with their wiring, process nothing (outputs never change, inputs are ignored), and
// each time they open (every engine start) tell the user, through the module's message box, that
// the design holds an obsolete module that is disabled. Hidden from the module lists.

#include "engine/ug_base.h"

class ug_obsolete : public ug_base
{
public:
    int Open() override;
};

class ug_obs_USwitch_v1 : public ug_obsolete
{
public:
    ug_base* Create() override { return new ug_obs_USwitch_v1; }
    void ListInterface(InterfaceObjectArray& list) override;

protected:
    CString ClassName() const override { return "ug_obs_USwitch_v1"; }
};

class ug_obs_USwitch2_v1 : public ug_obsolete
{
public:
    ug_base* Create() override { return new ug_obs_USwitch2_v1; }
    void ListInterface(InterfaceObjectArray& list) override;

protected:
    CString ClassName() const override { return "ug_obs_USwitch2_v1"; }
};

class ug_obs_UPushButton : public ug_obsolete
{
public:
    ug_base* Create() override { return new ug_obs_UPushButton; }
    void ListInterface(InterfaceObjectArray& list) override;

protected:
    CString ClassName() const override { return "ug_obs_UPushButton"; }
};
