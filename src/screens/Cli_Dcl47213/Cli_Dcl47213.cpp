/*
 * Creates the screen on the first call and shows the same instance on later ones, until closing it
 * clears boIdCriado.
 */
#include "Cli_Dcl47213.h"

#include "TApplication.h"
#include "TfrmRedf.h"

TfrmRedf *frmRedf = nullptr;
bool boIdCriado = false;

namespace Cli_Dcl47213 {

void CriaRedf()
{
    Application->SetCursor(crHourGlass);
    if (!boIdCriado) {
        try {
            Application->CreateForm(frmRedf);
        } catch (...) {
            // An idle application must not keep the busy cursor.
            Application->SetCursor(crDefault);
            throw;
        }
        // Set only after creation succeeded, so a failed attempt is repeated on the next call.
        boIdCriado = true;
    }
    frmRedf->SetWindowState(TWindowState::wsNormal);
    frmRedf->Show();
    Application->SetCursor(crDefault);
}

} // namespace Cli_Dcl47213
