// korvel started from a terminal with no display to open (a console, ssh, a cron job): what it
// answers from the command line alone, before the application object would need the display.
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(CommandLineStart, AnsweredWithoutADisplay) {
    struct Case {
        QStringList args;
        const char* platform; // nullptr: none set, as in a plain console
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--bogus"}, nullptr, 2, "", "korvel: unknown option --bogus\nusage: korvel"},
        // Without the early reading, Qt aborts here for want of an X display.
        {{"--bogus"}, "xcb", 2, "", "korvel: unknown option --bogus\nusage: korvel"},
        {{"-style", "fusion", "a.wav", "-x"}, "xcb", 2, "", "korvel: unknown option -x\n"},
        {{"-style"}, "xcb", 2, "", "korvel: option -style needs a value\n"},
        {{"--bogus", "--help"}, "xcb", 0, "usage: korvel", ""},
        {{"--version"}, "xcb", 0, "korvel ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QLatin1String(name));
        }
        if (c.platform != nullptr) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(c.platform));
        }
        QProcess korvel;
        korvel.setProcessEnvironment(env);
        korvel.start(QStringLiteral(KORVEL_BINARY_DIR "/src/app/korvel"), c.args);
        ASSERT_TRUE(korvel.waitForFinished(20000));
        EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(korvel.exitCode(), c.exitCode);
        const std::string out = korvel.readAllStandardOutput().toStdString();
        const std::string err = korvel.readAllStandardError().toStdString();
        EXPECT_EQ(out.substr(0, std::strlen(c.out)), c.out);
        EXPECT_EQ(err.substr(0, std::strlen(c.err)), c.err);
        EXPECT_EQ(out.empty(), *c.out == '\0') << out;
        EXPECT_EQ(err.empty(), *c.err == '\0') << err;
    }
}

} // namespace
} // namespace korvel
