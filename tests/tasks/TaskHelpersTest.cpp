// The small helpers of the task list: names in the restore folder, the destination history,
// dropped addresses and the power-off fallback.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/Registry.h"
#include "core/RegistryLayout.h"
#include "tasks/DestinationHistory.h"
#include "tasks/LocalPathOfUri.h"
#include "tasks/PowerControl.h"
#include "tasks/TaskNames.h"
#include "tests/support/TestSupport.h"

namespace tarn {
namespace {

using test::TempFolderTest;

TEST_F(TempFolderTest, TaskNamesAreEightUpperHexDigitsAndNeverTaken)
{
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        const std::string name = NewTaskName(temp.Path(), [&](const std::string& n) { return names.count(n) > 0; });
        EXPECT_EQ(name.size(), 8u);
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second);
    }
    // A single stray file of an earlier task, or a task, takes a name.
    std::mt19937 first(42);
    const std::string name = DrawTaskName(temp.Path(), nullptr, first);
    for (const char* extension : {".log", ".var", ".con", ""}) {
        if (*extension) test::WriteFile(temp / (name + extension), "");
        std::mt19937 same(42);
        EXPECT_NE(DrawTaskName(temp.Path(), [&](const std::string& n) { return !*extension && n == name; }, same), name)
            << extension;
        std::filesystem::remove(temp / (name + extension));
    }
}

TEST_F(TempFolderTest, TheDestinationHistoryPutsTheNewestFirstOnceWithoutLetterCase)
{
    const auto key = [&] { return OpenRegistryKey({temp / "user.ini", ""}, regkey::FormNewTask); };
    const struct {
        const char* name;
        std::string destination;
        std::vector<std::string> history, written;  // written: Path0 on, then one value that must be absent
        int32_t count, maxCount = -1;
    } cases[] = {
        {"other case", "/mnt/D/x", {"/mnt/d/X", "/mnt/E/y"}, {"/mnt/D/x", "/mnt/E/y", "<absent>"}, 2},
        {"beyond ASCII", "/media/Übertragung", {"/media/übertragung"}, {"/media/Übertragung", "<absent>"}, 1},
        {"used before", "/srv/b", {"/srv/a", "/srv/b", "/srv/c"}, {"/srv/b", "/srv/a", "/srv/c", "<absent>"}, 3},
        {"a prefix", "/srv/a", {"/srv/a/b", "/srv/ab"}, {"/srv/a", "/srv/a/b", "/srv/ab", "<absent>"}, 3},
        // Every entry is written, but the count stops at the most paths kept.
        {"full", "/new", {"/a", "/b", "/c", "/d", "/e"}, {"/new", "/a", "/b", "/c", "/d", "/e", "<absent>"}, 5},
        {"kept fewer", "/b", {"/a", "/b", "/c"}, {"/b", "/a", "/c", "<absent>"}, 2, 2},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(temp / "user.ini");
        if (c.maxCount >= 0) WriteRegInteger(*key(), regvalue::MaxPathsCount, c.maxCount);
        WriteDestinationHistory(*key(), c.destination, c.history);
        std::vector<std::string> written;
        for (int i = 0; i < static_cast<int>(c.written.size()); ++i)
            written.push_back(ReadRegString(*key(), PathValueName(i), "<absent>"));
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(ReadRegInteger(*key(), regvalue::PathsCount, -1), c.count) << c.name;
    }
    // The stored count is taken within bounds; an absent entry reads empty.
    for (const auto& [stored, read] : {std::pair{2, 2u}, {-4, 0u}, {2000000000, 1000u}}) {
        std::filesystem::remove(temp / "user.ini");
        WriteRegInteger(*key(), regvalue::PathsCount, stored);
        WriteRegString(*key(), PathValueName(0), "/x");
        const auto history = ReadDestinationHistory(*key());
        ASSERT_EQ(history.size(), read) << stored;
        EXPECT_EQ(read > 1 ? history[1] : "", "") << stored;
    }
}

TEST(LocalPathOfUriTest, GivesLocalPathsAndRefusesWhatIsNotMounted)
{
    setenv("GIO_USE_VFS", "local", 1);  // GIO without GVFS, as where the file manager mounted nothing
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ann/a%20b.txt", "/home/ann/a%20b.txt"},  // a path is taken as written
        {"file:///home/ann/a%20b%C3%A4.txt", "/home/ann/a b\xC3\xA4.txt"},
        {"FILE://localhost/etc/fstab", "/etc/fstab"},
        {"smb://anna:secret@fs1/photos/a.jpg",
         "!smb://anna@fs1/photos/a.jpg is not mounted: open it in the file manager first, then drop it again"},
        {"sftp://[fe80::1]/home/ann",
         "!sftp://[fe80::1]/home/ann is not mounted: open it in the file manager first, then drop it again"},
        {"file:relative/a.txt", "!file:relative/a.txt is not a valid file address"},
        {"docs/a.txt", "!docs/a.txt is neither a path nor an address"},
    };
    for (const auto& [uri, expected] : cases) {
        std::string whyNot;
        const auto path = LocalPathOfUri(uri, whyNot);
        EXPECT_EQ(path ? *path + whyNot : "!" + whyNot, expected) << uri;
    }
}

// PowerOff itself would turn a machine off that allows it: its fallback runs harmless commands.
TEST(PowerControlTest, TheFallbackSucceedsOnStatusZeroAndOtherwiseSaysWhy)
{
    std::string error = "untouched";
    EXPECT_TRUE(LogindPowerControl::RunCommand("true", {}, error));
    EXPECT_EQ(error, "untouched");
    // A command that did not start or did not end by itself: the command, then the system's text.
    const std::pair<QStringList, std::string> cases[] = {
        {{"sh", "-c", "exit 3"}, "sh -c exit 3: exit status 3"},
        {{"sh", "-c", "echo 'Failed to power off: Access denied' >&2; exit 1"}, "Failed to power off: Access denied"},
        {{"/nonexistent/systemctl", "poweroff"}, "/nonexistent/systemctl poweroff: "},
        {{"sh", "-c", "kill -9 $$"}, "sh -c kill -9 $$: "},
    };
    for (const auto& [command, expected] : cases) {
        EXPECT_FALSE(LogindPowerControl::RunCommand(command.front(), command.mid(1), error));
        EXPECT_TRUE(error.starts_with(expected) && (error.size() > expected.size()) == expected.ends_with(": ")) << error;
    }
}

}  // namespace
}  // namespace tarn
