// The small helpers of the task list: names in the restore folder, the destination history,
// dropped addresses, the power-off fallback, the server of a path, and what the windows show as
// plain logic (the feedback of finished tasks and the speed graph).
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

#include "core/Registry.h"
#include "core/RegistryLayout.h"
#include "engine/TaskTypes.h"
#include "tasks/DestinationHistory.h"
#include "tasks/LocalPathOfUri.h"
#include "tasks/PowerControl.h"
#include "tasks/ServerOfPath.h"
#include "tasks/SpeedGraphModel.h"
#include "tasks/TaskFeedback.h"
#include "tasks/TaskNames.h"
#include "tests/support/TestSupport.h"

namespace tarn {
namespace {

using test::TempFolderTest;

TEST_F(TempFolderTest, TaskNamesAreNeverTakenAndTheDestinationHistoryPutsTheNewestFirstOnce)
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

    // The destination history puts the newest first, once without letter case.
    const auto key = [&] { return OpenRegistryKey({temp / "user.ini", ""}, regkey::FormNewTask); };
    const struct {
        std::string destination;
        std::vector<std::string> history, written;  // written: Path0 on, then one value that must be absent
        int32_t count;
    } cases[] = {
        {"/media/Übertragung", {"/srv/a", "/media/übertragung"}, {"/media/Übertragung", "/srv/a", "<absent>"}, 2},
        // Every entry is written, but the count stops at the most paths kept.
        {"/new", {"/a", "/b", "/c", "/d", "/e"}, {"/new", "/a", "/b", "/c", "/d", "/e", "<absent>"}, 5},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(temp / "user.ini");
        WriteDestinationHistory(*key(), c.destination, c.history);
        std::vector<std::string> written;
        for (int i = 0; i < static_cast<int>(c.written.size()); ++i)
            written.push_back(ReadRegString(*key(), PathValueName(i), "<absent>"));
        EXPECT_EQ(written, c.written) << c.destination;
        EXPECT_EQ(ReadRegInteger(*key(), regvalue::PathsCount, -1), c.count) << c.destination;
    }
    // A stored count is taken within bounds; an absent entry reads empty.
    WriteRegInteger(*key(), regvalue::PathsCount, 2000000000);
    const auto history = ReadDestinationHistory(*key());
    ASSERT_EQ(history.size(), 1000u);
    EXPECT_EQ(std::pair(history[0], history[6]), std::pair(std::string("/new"), std::string()));
}

TEST(LocalPathOfUriTest, GivesLocalPathsAndRefusesWhatIsNotMounted)
{
    setenv("GIO_USE_VFS", "local", 1);  // GIO without GVFS, as where the file manager mounted nothing
    const std::pair<const char*, const char*> cases[] = {
        {"file:///home/ann/a%20b%C3%A4.txt", "/home/ann/a b\xC3\xA4.txt"},
        {"smb://anna:secret@fs1/photos/a.jpg",
         "!smb://anna@fs1/photos/a.jpg is not mounted: open it in the file manager first, then drop it again"},
        {"file:relative/a.txt", "!file:relative/a.txt is not a valid file address"},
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
    EXPECT_FALSE(LogindPowerControl::RunCommand("sh", {"-c", "exit 3"}, error));
    EXPECT_EQ(error, "sh -c exit 3: exit status 3");
}

// A mountinfo line for a mount point, type and source (no blanks in them).
std::string Line(const std::string& mountPoint, const std::string& type, const std::string& source)
{
    return "40 22 0:45 / " + mountPoint + " rw,relatime shared:7 - " + type + " " + source + " rw\n";
}

// Whole mountinfo lines with optional fields and escapes, among lines that are no mount.
const MountTable Mounts = MountTable::Parse(
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n\ngarbage\n" +
    Line("/home", "btrfs", "/dev/sda3") +
    "41 22 0:45 / /net/cifs rw,relatime shared:31 master:2 - cifs //Srv1/share rw,vers=3.1.1\n" +
    Line("/net/smb3", "smb3", "//srv2/media") + Line("/net/nfs", "nfs", "SRV1:/export/home") +
    "42 22 0:46 / /net/nfs4 rw,relatime - nfs4 files.example.org:/ rw,vers=4.2\n" +
    Line("/net/nfs6", "nfs4", "[fe80::1]:/export") + Line("/net/ssh", "fuse.sshfs", "ann@build-box:/var/www") +
    Line("/net/ssh-nouser", "fuse.sshfs", "build-box:") +
    Line("/net/ssh-at", "fuse.sshfs", "ann@corp.example@gateway:/src") +
    Line("/net/ssh6", "fuse.sshfs", "ann@[2001:db8::7]:/home/ann") + Line("/net/bad-nfs", "nfs", "no-colon") +
    Line("/net/bad-cifs", "cifs", "srv3/share") + Line("/net/no-host", "nfs", ":/export") +
    Line("/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse") + Line("/smb", "fuse.smbnetfs", "smbnetfs") +
    Line("/net/rclone", "fuse.rclone", "Photos:2024/raw") + Line("/net/rclone-adhoc", "fuse.rclone", ":s3:bucket") +
    Line("/mnt/a/inner", "tmpfs", "x") + Line("/mnt/a", "ext4", "x") + Line("/mnt/ab", "ext4", "x") +
    "43 40 0:47 / /home/ann/My\\040Files rw shared:40 - fuse.sshfs ann@box:/srv/tab\\011and\\012line\\134end rw\n"
    "24 22 0:5 / /dev rw - devtmpfs\n"               // no source after the type
    "25 22 0:6 / /run rw shared:5 tmpfs tmpfs rw\n"  // no separator
    "26 22 0:7 / relative rw - tmpfs tmpfs rw\n" +   // not an absolute mount point
    Line("/media/disk", "ext4", "x") + Line("/media/disk", "nfs", "nas:/x") +
    "27 22 0:8 / /x\\09y\\7 rw - tmpfs a\\400b rw\n"  // not escapes: kept as written
    "28  22 0:9 / /last rw - tmpfs tmpfs rw");        // doubled blank, no final newline

TEST(ServerOfPathTest, GivesTheServerOfAPathOrOfTheMountThatHoldsIt)
{
    const std::pair<const char*, const char*> cases[] = {
        // Short paths stand for themselves.
        {"", ""}, {"/", "/"}, {"ab", "ab"}, {"//", "//"},
        // Network paths name their server, letter case kept: the queue compares without it.
        {"//Srv1/share/x", "Srv1"}, {"//srv2", "srv2"}, {"///x", ""},
        // Mounted shares give the host of their source, the same key as "//host/...".
        {"/net/cifs/docs/a.txt", "Srv1"}, {"/net/smb3/film.mkv", "srv2"}, {"/net/nfs/ann/.profile", "SRV1"},
        {"/net/nfs4/pub", "files.example.org"}, {"/net/nfs6/x", "fe80::1"}, {"/net/ssh/index.html", "build-box"},
        {"/net/ssh-nouser/x", "build-box"}, {"/net/ssh-at/main.cpp", "gateway"}, {"/net/ssh6/notes", "2001:db8::7"},
        {"/net/rclone/a.jpg", "Photos"},
        // Mounts of many servers give the host that the first folders name, lower-cased.
        {"/gvfs/smb-share:server=FS1.example.org,share=photos,user=anna/2024/a.jpg", "fs1.example.org"},
        {"/gvfs/smb-share:domain=CORP,server=fs1.example.org,share=video", "fs1.example.org"},
        {"/gvfs/sftp:host=Build-Box,user=ann/x", "build-box"}, {"/gvfs/nfs:host=nas,prefix=%2Fexport/x", "nas"},
        {"/gvfs/dav:host=%5Bfe80%3A%3A1%5D,port=8080,ssl=false/x", "fe80::1"},
        {"/gvfs//afp-volume:host=Mac,volume=Data/x", "mac"}, {"/smb/FS1/photos/a.jpg", "fs1"},
        // A network source without a host falls back to the mount point.
        {"/net/bad-nfs/x", "/net/bad-nfs"}, {"/net/bad-cifs/x", "/net/bad-cifs"}, {"/net/no-host/x", "/net/no-host"},
        {"/net/rclone-adhoc/x", "/net/rclone-adhoc"},
        // So does a path in a mount of many servers that names none.
        {"/gvfs", "/gvfs"}, {"/gvfs/mtp:host=Phone/DCIM", "/gvfs"}, {"/gvfs/smb-share:share=x,servers=y/z", "/gvfs"},
        {"/gvfs/sftp:host=/x", "/gvfs"}, {"/gvfs/sftp", "/gvfs"}, {"/smb/", "/smb"},
        // Local mounts give their mount point: the longest that holds the path on folder boundaries,
        // the later of two on the same point. One key per disk.
        {"/home/ann/Video/a.mkv", "/home"}, {"/home/", "/home"}, {"/homework/x", "/"}, {"/mnt/a/file", "/mnt/a"},
        {"/mnt/ab/file", "/mnt/ab"}, {"/mnt/abc", "/"}, {"/mnt/a/inner/x", "/mnt/a/inner"}, {"/mnt/a/innerx", "/mnt/a"},
        {"/home/ann/My Files/doc.txt", "box"}, {"/home/ann/My", "/home"}, {"/media/disk/x", "nas"},
        {"docs/a.txt", "/"}, {"relative/x", "/"},  // relative paths are not resolved and lie under no mount
        {"/dev/x", "/"}, {"/run/x", "/"}, {"/x\\09y\\7/f", "/x\\09y\\7"}, {"/last/x", "/last"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(ServerOfPath(path, Mounts), key) << path;
    EXPECT_EQ(Mounts.Find("/home/ann/My Files/x")->MountSource, "ann@box:/srv/tab\tand\nline\\end");
    EXPECT_EQ(ServerOfPath("/home/ann/a", MountTable()), "/");
    EXPECT_EQ(ServerOfPath("//srv/share", MountTable()), "srv");
    EXPECT_NE(MountTable::Current().Find("/etc/hostname"), nullptr);
    // Without a table the process mounts decide; the second round is served from the cache.
    const MountTable current = MountTable::Current();
    for (int round = 0; round < 2; ++round)
        for (const char* path : {"//Srv1/share", "/etc/hostname", "/proc/self/status", "/tmp/x", "ab"})
            EXPECT_EQ(ServerOfPath(path), ServerOfPath(path, current)) << path;

    // smbnetfs shows each workgroup as a folder of links HOST -> ../HOST.
    const test::TempFolder smb;
    test::MakeFolders(smb / "WORKGROUP/FS1/");
    std::filesystem::create_directory_symlink("../FS2", smb / "WORKGROUP/FS2");
    const MountTable mounts = MountTable::Parse(Line(smb.Path().substr(0, smb.Path().size() - 1), "fuse.smbnetfs", "x"));
    EXPECT_EQ(ServerOfPath(smb / "WORKGROUP/FS2/photos/a.jpg", mounts), "fs2");
    EXPECT_EQ(ServerOfPath(smb / "WORKGROUP/FS1/photos", mounts), "workgroup");  // a folder, not a link
    EXPECT_EQ(ServerOfPath(smb / "WORKGROUP", mounts), "workgroup");
}

// Each tick: its tasks as "1C 2F" (an id, then the letter of its state in "SCEPZF"), a leading '!'
// when the queue paused task 1 for its errors before it; then the events it raises.
TEST(TaskFeedbackTest, EventsFollowTheStatesFromTickToTick)
{
    using Ticks = std::vector<std::pair<std::string, std::vector<std::string>>>;
    const std::pair<const char*, Ticks> rows[] = {
        {"one finishes: its own notification, no second one for all; restarted after it, again",
         {{"1C", {}}, {"1F", {"finished:t1"}}, {"1F", {}}, {"1S", {}}, {"1F", {"finished:t1"}}}},
        {"restored finished, or added and finished within a tick: nothing", {{"1F", {}}, {"1F 2F", {}}}},
        {"two finish in turn, the first removed before the second: each, then all done once",
         {{"1C 2C", {}}, {"1F 2C", {"finished:t1"}}, {"2C", {}}, {"2F", {"finished:t2", "all done"}}, {"2F", {}}}},
        {"paused for errors by the queue, reported at the next tick; a pause by the user is not",
         {{"1E 2P", {}}, {"!1P 2C", {"paused:t1"}}, {"1P 2P", {}}}},
    };
    const char* const kinds[] = {"finished:", "paused:", "all done"};
    for (const auto& [name, ticks] : rows) {
        TaskFeedback feedback;
        for (const auto& [states, expected] : ticks) {
            if (states[0] == '!') feedback.PausedForErrors("/srv/share/t1/");
            std::vector<FeedbackTask> tasks;
            for (size_t at = states.find_first_of("12"); at < states.size(); at += 3)
                tasks.push_back({static_cast<uint64_t>(states[at] - '0'),
                                 static_cast<uint8_t>(std::string("SCEPZF").find(states[at + 1])),
                                 "/srv/share/t" + states.substr(at, 1) + "/", 0, 0});
            std::vector<std::string> events;
            for (const FeedbackEvent& event : feedback.Update(tasks))
                events.push_back(kinds[static_cast<int>(event.What)] + event.Name);
            EXPECT_EQ(events, expected) << name << ": " << states;
        }
    }

    // Finished tasks leave the figures; a paused one keeps its bytes but is not active.
    const LauncherState launcher = TaskFeedback::Launcher(
        {{1, StateFinished, "a", 900, 900}, {2, StateCopying, "b", 25, 100}, {3, StatePaused, "c", 0, 100}});
    EXPECT_EQ(std::tuple(launcher.Progress, launcher.ProgressVisible, launcher.Active), std::tuple(0.125, true, 1));
}

TEST(SpeedGraphModelTest, TheScaleFollowsTheLargestSpeedAndBarsFollowTheScale)
{
    SpeedGraphModel graph;
    EXPECT_TRUE(graph.AddValue(1000));
    EXPECT_FALSE(graph.AddValue(1000));  // equal is no growth: the strip stays
    EXPECT_FALSE(graph.AddValue(10));
    EXPECT_EQ(graph.BarHeight(-5, 100), 0);  // a negative speed draws no bar
    graph.AddValue(2097152);
    EXPECT_EQ(graph.Scale(100).Unit, SpeedUnit::MBps);
    graph.AddValue(2147483647);
    EXPECT_EQ(graph.BarHeight(2147483647, 2147483647), 2147483647);  // no overflow on the way
}

}  // namespace
}  // namespace tarn
