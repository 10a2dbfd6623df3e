// What the shell-open helper hands to the desktop: known schemes as they are, "www." as https, anything
// else as a local file, so a vault text can never pick another handler.
#include "common/uPlatform.h"

#include <gtest/gtest.h>

#include "support/UrlRecorder.h"

TEST(PlatShellOpen, HandsOnOnlyKnownSchemes)
{
    const struct
    {
        const char* target;
        const char* url;
    } cases[] = {
        {"https://example.org/a?b=1", "https://example.org/a?b=1"},
        {"  http://example.org  ", "http://example.org"},
        {"www.example.org/x", "https://www.example.org/x"},
        {"mailto:anna@example.org", "mailto:anna@example.org"},
        {"/home/anna/Buch.pdf", "file:///home/anna/Buch.pdf"},
        {"javascript:alert(1)", ""}, // becomes a file name, never a script address
        {"data:text/html,<b>x</b>", ""},
    };
    for (const auto& c : cases) {
        TUrlRecorder recorder;
        EXPECT_TRUE(PlatShellOpen(QString::fromUtf8(c.target))) << c.target;
        ASSERT_EQ(recorder.lUrls.size(), 1) << c.target;
        const QUrl& url = recorder.lUrls[0];
        if (*c.url) {
            EXPECT_EQ(url.toString(), QString::fromUtf8(c.url)) << c.target;
        } else {
            EXPECT_EQ(url.scheme(), "file") << c.target;
        }
    }
}

TEST(PlatShellOpen, BlankOpensNothing)
{
    TUrlRecorder recorder;
    EXPECT_FALSE(PlatShellOpen("   "));
    EXPECT_TRUE(recorder.lUrls.isEmpty());
}
