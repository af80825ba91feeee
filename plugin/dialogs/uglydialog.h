// UglyDialog: the modeless dialog object that owns the plug-in's floating window.
#pragma once

#include "plugin/host/pluginui.h"

class UglyDialog {
public:
    explicit UglyDialog(HWND parent) : parent(parent) {}
    virtual ~UglyDialog() = default;
    UglyDialog(const UglyDialog&) = delete;
    UglyDialog& operator=(const UglyDialog&) = delete;

    // Creates the window from the template, modeless.
    HWND Create(HINSTANCE instance, int templateId);
    // The default dialog procedure: handles nothing.
    virtual DLGPROC Procedure() const;
    // Called after the window's last message; nothing to do.
    virtual void OnFinalMessage(HWND) {}

    HWND Window() const { return window; }
    HWND Parent() const { return parent; }

private:
    HWND parent;
    HWND window = nullptr;
};
