// The two rules that show a feature operation's answer.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"

namespace
{
struct Case
{
    const char* text;
    bool line;            // reportLine instead of reportStatus
    const char* status;   // the status line afterwards
    const char* error;    // the error box's text, nullptr when it stays shut
};

const Case kCases[] = {
    {"error: the subtool has no polygons", false, "The subtool has no polygons.", "The subtool has no polygons."},
    {"error: the subtool has no polygons", true, "The subtool has no polygons.", "The subtool has no polygons."},
    {"error: ", false, ".", "."},
    {"error:x", false, "Error:x", nullptr},  // no blank after the colon: no refusal
    {"a texture map of 2048 pixels", false, "A texture map of 2048 pixels", nullptr},
    {"a texture map of 2048 pixels", true, "a texture map of 2048 pixels", nullptr},
    {"", false, "", nullptr},
    {"", true, "", nullptr},
    {"3 balls", false, "3 balls", nullptr},
    {"\"quoted\" name", false, "\"quoted\" name", nullptr},
    {"error: 2 layers left", false, "2 layers left.", "2 layers left."},
    {"\xc3\xa9t\xc3\xa9", false, "\xc3\xa9t\xc3\xa9", nullptr},  // only a to z change
};
}  // namespace

TEST(FeatureReport, StatusAndErrorBoxPerRule)
{
    for (const Case& c : kCases) {
        App app;
        app.setStatus("before");
        app.errorText = "untouched";
        if (c.line)
            app.reportLine(c.text);
        else
            app.reportStatus(c.text);
        SCOPED_TRACE(std::string(c.line ? "reportLine: " : "reportStatus: ") + c.text);
        EXPECT_EQ(app.status(), c.status);
        EXPECT_EQ(app.openError, c.error != nullptr);
        EXPECT_EQ(app.errorText, c.error ? c.error : "untouched");
    }
}
