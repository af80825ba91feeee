// InitCommonControlsEx: every control class of the stand-in is there from
// the start, so asking for classes only checks the record.
#include "platform/ui/uicontrols.h"

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
