#include "app/FormSeams.h"

#include "hostaddr/LocalAddress.h"
#include "hostaddr/ProgramLauncher.h"
#include "platform/ExecutablePath.h"

namespace quarnel {

TFormSeams ProductionSeams()
{
    TFormSeams seams;
    seams.ExecutablePath = RunningExecutablePath;
    seams.ServerPort = 69;
    seams.GetLocalIP = LookUpLocalIP;
    seams.MakeLauncher = MakeSystemLauncher;
    return seams;
}

} // namespace quarnel
