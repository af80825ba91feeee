/*
 * Keeps the table of filter texts and one shared list that is filled from it on request. The list
 * stores its own copy of each text, so what Get returns belongs to the list.
 */
#include "plugin/dialogs/filetypefilters.h"

#include "plugin/text/widetext.h"
#include "support/base/strbuf.h"

namespace {

// Each text is a label with its patterns in parentheses, split by semicolons. FillOnce adds them
// in this order, so "All Files" comes last.
const WCHAR* const kFileTypeFilters[] = {
    WIDE("Photoshop files (*.PSD;*.PDD)"),
    WIDE("BMP (*.BMP;*.RLE;*.DIB)"),
    WIDE("Camera Raw (*.TIF;*.CRW;*.NEF;*.RAF;*.ORF;*.DCR;*.MOS)"),
    WIDE("Cineon (*.CIN;*.SDPX;*.DPX;*.FIDO)"),
    WIDE("CompuServe GIF (*.GIF)"),
    WIDE("Photoshop EPS (*.EPS)"),
    WIDE("Photoshop DCS 1.0 (*.EPS)"),
    WIDE("Photoshop DCS 2.0 (*.EPS)"),
    WIDE("EPS TIFF Preview (*.EPS)"),
    WIDE("Filmstrip (*.FLM)"),
    WIDE("JPEG (*.JPG;*.JPEG;*.JPE)"),
    WIDE("Large Document Format (*.PSB)"),
    WIDE("Generic PDF (*.PDF;*.PDP;*.AI)"),
    WIDE("Generic EPS (*.AI3;*.AI4;*.AI5;*.AI6;*.AI7;*.AI8;*.PS;*.EPS;*.AI;*.EPSF;*.EPSP)"),
    WIDE("PCX (*.PCX)"),
    WIDE("Photoshop PDF (*.PDF;*.PDP)"),
    WIDE("Acrobat TouchUp Image (*.PDF;*.AI;*.PDP)"),
    WIDE("Photo CD (*.PCD)"),
    WIDE("Photoshop Raw (*.RAW)"),
    WIDE("PICT File (*.PCT;*.PICT)"),
    WIDE("Pixar (*.PXR)"),
    WIDE("PNG (*.PNG)"),
    WIDE("Scitex CT (*.SCT)"),
    WIDE("Targa (*.TGA;*.VDA;*.ICB;*.VST)"),
    WIDE("TIFF (*.TIF;*.TIFF)"),
    WIDE("Wireless Bitmap (*.WBMP;*.WBM)"),
    WIDE("All Files (*.*)"),
};

}  // namespace

FileTypeFilterList::~FileTypeFilterList()
{
    // The array holds untyped pointers and does not know their type, so each copy is cast back
    // before it is deleted.
    for (int i = 0; i < Count(); ++i)
        delete static_cast<StrBuf*>(entries.Get(i));
}

void FileTypeFilterList::Add(const WCHAR* text)
{
    StrBuf* copy = new StrBuf;
    SetWide(*copy, text);
    entries.Put(copy);
}

const WCHAR* FileTypeFilterList::Get(int index) const
{
    const StrBuf* entry = static_cast<const StrBuf*>(entries.Get(index));
    return entry ? WideText(*entry) : nullptr;
}

void FileTypeFilterList::FillOnce()
{
    // The count is the only sign of an earlier fill: a list that already holds even one added
    // filter is left as it is.
    if (Count())
        return;
    for (const WCHAR* filter : kFileTypeFilters)
        Add(filter);
}

FileTypeFilterList& FileTypeFilters()
{
    static FileTypeFilterList list;
    return list;
}
