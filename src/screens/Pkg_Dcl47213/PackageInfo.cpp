/*
 * Hands out one constant table of unit and package names, whose counts are written by hand to
 * match the arrays.
 */
#include "PackageInfo.h"

namespace {
constexpr const char *units[] = {"Cli_Dcl47213", "Pkg_Dcl47213"};
constexpr const char *requiredPackages[] = {"redf_platform", "redf_inhouse"};
constexpr PackageInfoTable table{2, units, 2, requiredPackages};
} // namespace

const PackageInfoTable *GetPackageInfoTable()
{
    return &table;
}

void Initialize() {}

void Finalize() {}
