#pragma once

#include "ScreenExport.h"

// The package entries the host's loader may look for: the table of this library's units and of the
// packages it requires. Initialize and Finalize have no work: nothing is created at load.
struct PackageInfoTable
{
    int unitCount;
    const char *const *units;
    int requiresCount;
    const char *const *requiredPackages;
};

extern "C" SCREEN_EXPORT const PackageInfoTable *GetPackageInfoTable();
extern "C" SCREEN_EXPORT void Initialize();
extern "C" SCREEN_EXPORT void Finalize();
