// Draws a dialog as SVG into a folder and checks that the picture shows
// the given texts (captions, labels, entries).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/ui/uitest.h"
#include "testlib/testlib.h"

namespace plugintest {

inline std::string DrawDialog(HWND dialog, const testlib::TempDir& dir, const std::string& name,
                              std::initializer_list<const char*> shown)
{
    std::string path = dir.HostPath(name + ".svg");
    EXPECT_TRUE(platform::ui::WriteSvg(dialog, path));
    std::string svg = testlib::ReadHostFile(path);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u) << name;
    for (const char* text : shown)
        EXPECT_NE(svg.find(text), std::string::npos) << name << " shows no \"" << text << "\"";
    return svg;
}

}  // namespace plugintest
