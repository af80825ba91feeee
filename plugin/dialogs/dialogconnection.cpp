/*
 * Turns a failed command's UTF-8 text into UTF-16 and shows it in an error box.
 */
#include "plugin/dialogs/dialogconnection.h"

#include "plugin/text/widetext.h"

void ShowCommandFailure(HWND dialog, const std::exception& failure)
{
    StrBuf text;
    Utf8ToWide(failure.what(), text);
    MessageBoxW(dialog, WideText(text), WIDE("Tarnlink - Tarn Error"), MB_OK | MB_ICONERROR);
}
