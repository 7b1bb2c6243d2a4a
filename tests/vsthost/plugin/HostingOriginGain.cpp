// The library the KS_HOSTING_ORIGIN build of the hosting test plug-in links and finds beside itself
// through its run path ($ORIGIN): it gives that build its gain.

extern "C" __attribute__((visibility("default"))) float ksHostingOriginGain()
{
    return 3.0f;
}
