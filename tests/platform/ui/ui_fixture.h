// Shared by the user-interface stand-in tests: a fixture that starts and
// ends with a clean interface, and dialog procedures that run a lambda.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/uitest.h"

namespace uitest {

using Handler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

// A dialog procedure that keeps the Handler given as the creation parameter
// and hands it every message.
inline INT_PTR CALLBACK HandlerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return handler ? (*handler)(dialog, message, wParam, lParam) : FALSE;
}

// Ends the dialog with the id of the button pressed, as most dialogs do.
inline INT_PTR EndOnCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

inline HINSTANCE TestInstance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000)); }

inline INT_PTR RunDialog(int id, Handler& handler, HWND owner = nullptr) {
    return DialogBoxParamW(TestInstance(), MAKEINTRESOURCEW(id), owner, HandlerProc, reinterpret_cast<LPARAM>(&handler));
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ui::ResetUi(); }
    void TearDown() override { platform::ui::ResetUi(); }
};

}  // namespace uitest
