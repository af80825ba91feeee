// What the user-interface stand-in records of what it showed: message boxes,
// modal dialogs and shell calls, for the test hooks (uitest.h) to read.
#pragma once

#include <string>

#include "platform/ui/uibase.h"

namespace platform::ui {

struct MessageBoxRecord {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    int answer;
};

struct DialogRecord {
    int templateId;
    std::u16string caption;
    INT_PTR result;
    std::string description;  // DescribeWindow just before the dialog ended
};

struct ShellExecuteRecord {
    HWND owner;
    std::u16string operation;
    std::u16string file;
    std::u16string parameters;
    std::u16string directory;
    int show;
};

}  // namespace platform::ui
