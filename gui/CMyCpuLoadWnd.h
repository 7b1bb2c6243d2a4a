#pragma once
// CMyCpuLoadWnd: a small bar showing a processor load of 0..100 percent, 100 pixels wide: red-to-
// orange up to the load, black beyond, on the button face. GUI side only.

#include "platform/win/CWnd.h"

class CMyCpuLoadWnd : public CWnd
{
public:
    ~CMyCpuLoadWnd() override { DestroyWindow(); }

    /// A different load is stored and drawn (without erasing first).
    void SetLoad(float load);
    float GetLoad() const { return load_; }

protected:
    void OnPaint() override;

private:
    float load_ = 0.0f;
};
