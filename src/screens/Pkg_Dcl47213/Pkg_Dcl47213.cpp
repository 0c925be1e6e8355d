// The plug-in's exported entry. Loading and unloading run no code of the screen's.
#include "Cli_Dcl47213.h"
#include "PackageInfo.h"

extern "C" SCREEN_EXPORT void IniProc()
{
    Cli_Dcl47213::CriaRedf();
}
