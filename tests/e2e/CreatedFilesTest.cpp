// Files the player creates (the simultaneous-write file, the capture device's file, an export and
// a saved playlist) get 0666 filtered by the umask, as other programs' files do.
#include "app/Marlevo.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Drives the real window through a short playback, an export and a playlist save under a given
// umask, then reads the permission bits of the four resulting files. The umask belongs to the
// whole process, so it is set after the input files are written and put back once the window is
// gone. The mode checks follow that, with the files' writer already destroyed.
fs::perms ModeOf(const fs::path& path) {
    return fs::status(path).permissions();
}

TEST(CreatedFiles, FollowTheUmask) {
    // The expected mode is 0666 with the umask's bits cleared: 0666 & ~027 = 0640 and 0666 & ~002
    // = 0664.
    const struct {
        mode_t umask;
        unsigned mode;
    } cases[] = {{027, 0640}, {002, 0664}};
    for (const auto& c : cases) {
        // The umask prints in decimal here and in the folder name, so 027 shows as 23.
        SCOPED_TRACE(c.umask);
        const fs::path dir =
            fs::temp_directory_path() /
            ("korvel-modes-" + std::to_string(::getpid()) + "-" + std::to_string(c.umask));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path capture = dir / "capture.wav";
        std::ofstream(dir / "korvel.INI") << "[AUDIO]\ndevice=capture:" << capture.string()
                                          << "\n[OUTPUT]\nfolder=" << dir.string() << "\n";
        const fs::path song = dir / "a.wav";
        test::WavBytes w;
        w.Header(2, 44100, 16).Data(test::PatternBytes(OUTPUT_BLOCK_SIZE * 2));
        w.Save(song.string());

        const mode_t previous = ::umask(c.umask);
        {
            TForm1 form(nullptr, dir / "korvel.INI");
            form.messageBox = [](const QString&, const QString&) {};
            form.openSongDialog = [&] { return QString::fromStdString(song.string()); };
            form.Button5->click();
            form.CheckBox3->setChecked(true);
            form.Button6->click();
            // An ASSERT would return from the test at once and leave the changed umask in force
            // for later tests; EXPECT records the timeout and goes on to the restore.
            EXPECT_TRUE(test::RunUntil([&] {
                return form.LogEntries().contains(QStringLiteral("StopPlayBackTest complete"));
            }));
            form.saveExportDialog = [&](const QString&) {
                return QString::fromStdString((dir / "export.wav").string());
            };
            form.Button32->click();
            form.savePlaylistDialog = [&] {
                return QString::fromStdString((dir / "list.m3u").string());
            };
            form.Button30->click();
        }
        ::umask(previous);

        for (const char* name : {"outtest.wav", "capture.wav", "export.wav", "list.m3u"}) {
            ASSERT_TRUE(fs::exists(dir / name)) << name;
            EXPECT_EQ(ModeOf(dir / name), fs::perms(c.mode)) << name;
        }
        fs::remove_all(dir);
    }
}

} // namespace
} // namespace korvel
