/*
 * Creates a modeless dialog and passes the object's address as the creation parameter, where a
 * procedure supplied by an overriding class can pick it up.
 */
#include "plugin/dialogs/uglydialog.h"

namespace {

INT_PTR CALLBACK DefaultProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

}  // namespace

HWND UglyDialog::Create(HINSTANCE instance, int templateId)
{
    window = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), parent, Procedure(),
                                reinterpret_cast<LPARAM>(this));
    return window;
}

DLGPROC UglyDialog::Procedure() const
{
    return DefaultProcedure;
}
