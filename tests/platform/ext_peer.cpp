// A process that runs the platform and the task extension with its telnet shell, for
// the extension's shell tests: application 202 ("PeerApp") with three extended
// instances; instance 1 holds three tasks. Prints "TASKS n1 n2 n3" and "READY port",
// then runs until standard input closes.
//
// usage: hux_ext_peer PORT
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "hux.h"

namespace
{

class PeerTask : public CTask
{
public:
    explicit PeerTask(CInstExt* pInst) : CTask(pInst) {}
    const char* GetTaskType() override { return "PeerTask"; }
    const char* GetStateName(u32) override { return "IDLE"; }
    u32 ReservedProc(void*) override { return 0; }
};

class PeerInst : public CInstExt
{
};

typedef CHuxApp<PeerInst, 3> PeerApp;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    const u16 port = static_cast<u16>(std::atoi(argv[1]));
    if (HuxInit(0, port, "hux_ext_peer", 16, 256) == 0)
    {
        return 1;
    }
    THuxExtParam param;
    param.strModuleName = "hux_ext_peer";
    param.byRunLogLev = 5;
    if (!HuxExtInit(param))
    {
        return 1;
    }
    static PeerApp app;
    // Made before the application task starts, so no other thread sees them yet.
    PeerInst* inst = static_cast<PeerInst*>(app.InstanceAt(1));
    u32 numbers[3];
    for (u32& n : numbers)
    {
        n = (new PeerTask(inst))->GetTaskNO();
    }
    if (!CreateHuxApp(&app, "PeerApp", 202, 100, 200, 0))
    {
        return 1;
    }
    printf("TASKS %u %u %u\n", numbers[0], numbers[1], numbers[2]);
    printf("READY %u\n", port);
    fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0)
    {
    }
    HuxExtQuit();
    return 0;
}
