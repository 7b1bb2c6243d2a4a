// The library the KS_HOSTING_ORIGIN build of the hosting test plug-in links and finds beside itself
// through its run path ($ORIGIN): it gives that build its gain (3; another build of it, 4).

#ifndef KS_HOSTING_ORIGIN_LEVEL
#define KS_HOSTING_ORIGIN_LEVEL 3
#endif

extern "C" __attribute__((visibility("default"))) float ksHostingOriginGain()
{
    return float(KS_HOSTING_ORIGIN_LEVEL);
}
