#pragma once

#include "ScreenExport.h"

class TfrmRedf;

// The screen instance: assigned by each creation, kept after the screen closes.
extern "C" SCREEN_EXPORT TfrmRedf *frmRedf;
// True from a successful creation until the screen's close step.
extern "C" SCREEN_EXPORT bool boIdCriado;

namespace Cli_Dcl47213 {
// Creates the screen when there is none, else brings it back to normal state and to the front.
SCREEN_EXPORT void CriaRedf();
} // namespace Cli_Dcl47213
