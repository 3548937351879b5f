#include "tasks/LocalPathOfUri.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarn {
namespace {

TEST(LocalPathOfUriTest, GivesLocalPathsAndRefusesWhatIsNotMounted)
{
    // GIO without GVFS, as on a machine whose file manager mounted nothing.
    setenv("GIO_USE_VFS", "local", 1);
    const std::pair<const char*, const char*> paths[] = {
        {"/home/ann/a%20b.txt", "/home/ann/a%20b.txt"},  // a path is taken as written
        {"file:///home/ann/a%20b%C3%A4.txt", "/home/ann/a b\xC3\xA4.txt"},
        {"FILE://localhost/etc/fstab", "/etc/fstab"},
    };
    for (const auto& [uri, path] : paths) {
        std::string whyNot;
        EXPECT_EQ(LocalPathOfUri(uri, whyNot), path) << uri;
        EXPECT_EQ(whyNot, "") << uri;
    }
    const std::pair<const char*, const char*> refused[] = {
        {"smb://anna:secret@fs1/photos/a.jpg",
         "smb://anna@fs1/photos/a.jpg is not mounted: open it in the file manager first, then drop it again"},
        {"sftp://[fe80::1]/home/ann", "sftp://[fe80::1]/home/ann is not mounted: open it in the file manager first, "
                                      "then drop it again"},
        {"file:relative/a.txt", "file:relative/a.txt is not a valid file address"},
        {"docs/a.txt", "docs/a.txt is neither a path nor an address"},
        {"", " is neither a path nor an address"},
    };
    for (const auto& [uri, why] : refused) {
        std::string whyNot;
        EXPECT_EQ(LocalPathOfUri(uri, whyNot), std::nullopt) << uri;
        EXPECT_EQ(whyNot, why) << uri;
    }
}

}  // namespace
}  // namespace tarn
