/*
 * Implements the host adaptor's members on top of the calls in hostactions, converting between the
 * host's UTF-8 and the wide text the callers use.
 */
#include "plugin/app/hostactions.h"
#include "plugin/host/pluginhost.h"
#include "plugin/text/widetext.h"

const WCHAR* PhotoshopHost::GetApplicationName()
{
    return WIDE("Tarnlink-Photoshop");
}

const WCHAR* PhotoshopHost::GetPluginVersion()
{
    return WIDE("2026.1.304.3412.;");
}

const WCHAR* PhotoshopHost::GetTitle()
{
    return WIDE("Tarnlink - Photoshop.");
}

const WCHAR* PhotoshopHost::GetHostVersion()
{
    // Static, so that the returned text outlives the call; the next call overwrites it.
    static StrBuf shared;
    char text[kHostVersionBytes];
    GetHostVersionText(text);
    Utf8ToWide(text, shared);
    return WideText(shared);
}

int PhotoshopHost::HasOpenDocument()
{
    int count = 0;
    GetOpenDocumentCount(&count);
    // The count itself, or 0 when the query fails.
    return count;
}

bool PhotoshopHost::GetCurrentDocumentPath(StrBuf& wide)
{
    if (!currentDocumentPath.Length())
        return false;
    Utf8ToWide(currentDocumentPath.Text(), wide);
    return true;
}

bool PhotoshopHost::IsDocumentDirty()
{
    SPBoolean dirty = 0;
    IsActiveDocumentDirty(&dirty);
    return dirty != 0;
}

int PhotoshopHost::SaveDocument()
{
    return SaveActiveDocument();
}

int PhotoshopHost::ReloadDocument()
{
    // A copy, because reopening records the current path again while this argument is still in
    // use.
    StrBuf path(currentDocumentPath);
    return ReloadDocumentPath(path.Text());
}

void PhotoshopHost::OpenDocument(const StrBuf& wide)
{
    StrBuf utf8;
    WideToUtf8(WideText(wide), utf8);
    OpenDocumentPath(utf8.Text());
}
