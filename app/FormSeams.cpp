#include "app/FormSeams.h"

#include "hostaddr/BenchSnapshot.h"
#include "hostaddr/FirewallVerdict.h"
#include "hostaddr/NeighbourTable.h"
#include "hostaddr/PlayersNetwork.h"
#include "hostaddr/ProgramLauncher.h"
#include "hostaddr/StaticAddressCommand.h"
#include "journal/JournalFolder.h"
#include "platform/ExecutablePath.h"
#include "platform/Stream.h"

namespace quarnel {

TFormSeams ProductionSeams()
{
    TFormSeams seams;
    seams.ExecutablePath = RunningExecutablePath;
    seams.ServerPort = 69;
    seams.WatchBench = WatchThisBench;
    seams.MakeLauncher = MakeSystemLauncher;
    seams.MakeAddressPlan = BenchAddressChangePlan;
    seams.LookUpHardwareAddress = HardwareAddressOf;
    seams.JournalFolder = [] { return JournalFolder(); };
    return seams;
}

std::unique_ptr<TStream> OpenImageFileToCheck(const std::string& utf8Path)
{
    return std::make_unique<TFileStream>(Utf8ToPath(utf8Path), fmOpenRead | fmShareDenyWrite);
}

} // namespace quarnel
