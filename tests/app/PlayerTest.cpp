/*
 * Tests how Player drives playback, steps through the playlist and reports to its window, using a
 * scripted host and a view that only records. The fixture plays generated WAV files into a capture
 * file, and the tests compare the playlist's current row, the engine state and the view's records.
 * Player asks the view for a delayed start and later reads back whether one is pending, so that
 * flag links one step to the next. Stop, ForceStop and a step only request the end of a playing
 * track, so those tests pump the host until the engine is idle. The table tests build a new Player
 * per case on the same host and view.
 */
#include "app/Player.h"

#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::PatternBytes;
using test::ScriptedHost;
using test::WavBytes;

// Records what the player tells its window; the pending start is the window's timer.
class RecordingView : public PlayerView {
public:
    void Log(const std::string& line) override { log.push_back(line); }
    // Reads the row through the pointer at the moment of the call, so a row shown before the move
    // would be recorded with its old number; -1 marks a call made while no playlist is attached.
    void ShowCurrentRow() override { shown.push_back(current ? *current : -1); }
    bool StartPending() const override { return pending; }
    void StartWhenIdle() override {
        ++starts;
        // Nothing here clears the flag or starts playback: the start stays pending until a test
        // replaces the view or sets the flag.
        pending = true;
    }
    void CloseConnection() override { ++closes; }

    const int* current = nullptr;
    std::vector<std::string> log;
    std::vector<int> shown; // the current row each time a row was to be shown
    bool pending = false;
    int starts = 0;
    int closes = 0;
};

// The player is declared last because it is built from the host and the view, and is therefore
// destroyed before them and before the directory its files are in.
class PlayerTest : public testing::Test {
protected:
    void SetUp() override {
        view.current = &player.playlist().nPlaylistCurrent;
        player.engine().SetOutputDevice(
            {"capture:" + (dir.path() / "capture.wav").string(), false, {}});
    }

    void AddSongs(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string path = (dir.path() / ("song" + std::to_string(i) + ".wav")).string();
            // 2 channels of 16 bits make 4 bytes a frame.
            WavBytes().Header(2, 44100, 16).Data(PatternBytes(4 * PLAYBACK_BUFFER_SIZE)).Save(path);
            // A failed assertion leaves only this helper; the calling test goes on.
            ASSERT_TRUE(player.playlist().Append({path, "wav"}));
        }
    }

    // Runs the host until the engine is inactive and returns whether that happened, so the caller
    // can assert on it.
    bool StopsInTheEnd() {
        return host.Pump([this] { return !player.engine().State().Active(); });
    }

    test::TempDir dir;
    ScriptedHost host;
    RecordingView view;
    Player player{host, view};
};

TEST_F(PlayerTest, PlayAndTheExportWithoutAnEntryWarnAndLoadNothing) {
    player.Play();
    EXPECT_FALSE(player.LoadForExport());
    // One warning comes from Play and an equal one from LoadForExport.
    EXPECT_EQ(view.log, std::vector<std::string>(2, "warning: there is no music list"));
    EXPECT_EQ(player.transport(), Transport::Stopped);
    EXPECT_FALSE(player.engine().State().fileOpen);
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(PlayerTest, TheExportStopsPlaybackAtOnceAndLoadsTheCurrentEntry) {
    AddSongs(2);
    player.playlist().Select(1);
    player.Play();
    player.playlist().Select(2);
    ASSERT_TRUE(player.LoadForExport());
    EXPECT_EQ(player.transport(), Transport::Stopped) << "no wait for the device";
    EXPECT_TRUE(player.engine().State().fileOpen);
    // Play shows row 1 and the load shows row 2; the Select between them shows nothing. The outer
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(view.shown, (std::vector<int>{1, 2}));
}

TEST_F(PlayerTest, AForcedStopIsLoggedOnlyWhenSomethingPlayed) {
    player.ForceStop();
    EXPECT_TRUE(view.log.empty());
    // Unlike Stop, a forced stop with nothing playing does not touch the connection either.
    EXPECT_EQ(view.closes, 0);

    AddSongs(1);
    player.Play();
    player.ForceStop();
    EXPECT_TRUE(player.engine().State().stopRequested);
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(view.log.back(), "force to stop");
    ASSERT_TRUE(StopsInTheEnd());
}

TEST_F(PlayerTest, PlayLoadsTheCurrentEntryOncePauseAndPlayResumeIt) {
    AddSongs(2);
    player.playlist().Select(1);
    player.Play();
    EXPECT_EQ(player.transport(), Transport::Playing);
    EXPECT_EQ(view.shown, std::vector<int>{1});
    player.Pause();
    EXPECT_EQ(player.transport(), Transport::Paused);
    player.Play();
    EXPECT_EQ(player.transport(), Transport::Playing);
    EXPECT_EQ(view.shown, std::vector<int>{1}) << "a resume loads nothing";

    player.Stop();
    EXPECT_EQ(view.closes, 1) << "STOP closes the stream connection at once";
    ASSERT_TRUE(StopsInTheEnd());
    // The request flag outlives the playback it ended.
    EXPECT_TRUE(player.engine().State().stopRequested);
}

TEST_F(PlayerTest, StopClosesTheConnectionEvenWhenNothingPlays) {
    player.Stop();
    EXPECT_EQ(view.closes, 1);
}

TEST_F(PlayerTest, StepsWhileStoppedMoveTheRowAndStartNothing) {
    struct Case {
        int rows;
        int current;
        bool next;
        int expected;  // the current row after the step
        bool rowShown; // whether the window was told to show it
    };
    // Row 0 means no current row, and a step from it does nothing even with 3 rows. At either end
    // the row stays but is shown again: next from 3 of 3 gives 3, previous from 1 gives 1.
    const Case cases[] = {
        {0, 0, true, 0, false},  {3, 0, true, 0, false}, {3, 1, true, 2, true},
        {3, 3, true, 3, true},   {3, 2, false, 1, true}, {3, 1, false, 1, true},
        {0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        // Clears the records in place, since the players hold this same view object. It also
        // resets the row pointer, which must then be aimed at the new player's playlist before
        // anything is shown.
        view = RecordingView{};
        Player fresh{host, view};
        view.current = &fresh.playlist().nPlaylistCurrent;
        for (int i = 0; i < c.rows; ++i) {
            fresh.playlist().Append({"song" + std::to_string(i) + ".wav", "wav"});
        }
        fresh.playlist().nPlaylistCurrent = c.current;
        c.next ? fresh.Next() : fresh.Previous();
        SCOPED_TRACE(testing::Message()
                     << c.rows << " rows, row " << c.current << (c.next ? ", next" : ", previous"));
        EXPECT_EQ(fresh.playlist().nPlaylistCurrent, c.expected);
        EXPECT_EQ(view.shown, c.rowShown ? std::vector<int>{c.expected} : std::vector<int>{});
        EXPECT_EQ(view.starts, 0);
        EXPECT_EQ(view.closes, 0);
    }
}

TEST_F(PlayerTest, TheEndOfATrackStartsTheNextRowUnlessAStartWaitsOrTheListEnds) {
    struct Case {
        int current;
        bool pending; // a start already waits for the engine
        int expected; // the current row after the end
        int starts;
    };
    // From row 1 of 3 the end moves to row 2 and asks for one start. From row 3 there is no next
    // row, so none is asked for. With a start already pending, row 1 stays, as that start is to
    // play it. The row is shown in all three cases.
    const Case cases[] = {{1, false, 2, 1}, {3, false, 3, 0}, {1, true, 1, 0}};
    for (const Case& c : cases) {
        view = RecordingView{};
        Player fresh{host, view};
        view.current = &fresh.playlist().nPlaylistCurrent;
        view.pending = c.pending;
        for (int i = 0; i < 3; ++i) {
            fresh.playlist().Append({"song" + std::to_string(i) + ".wav", "wav"});
        }
        fresh.playlist().Select(c.current);
        fresh.EndOfTrack();
        SCOPED_TRACE(testing::Message() << "row " << c.current << (c.pending ? ", pending" : ""));
        EXPECT_EQ(fresh.playlist().nPlaylistCurrent, c.expected);
        EXPECT_EQ(view.starts, c.starts);
        EXPECT_EQ(view.shown, std::vector<int>{c.expected});
    }
}

TEST_F(PlayerTest, AStepWhilePlayingStopsOnceAndLeavesTheStartToTheWindow) {
    AddSongs(3);
    player.playlist().Select(1);
    player.Play();
    player.Next();
    // The step requests the stop and asks the view for a start; the new track cannot begin until
    // the engine is idle.
    EXPECT_TRUE(player.engine().State().stopRequested);
    EXPECT_EQ(view.starts, 1);
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(player.playlist().nPlaylistCurrent, 2);

    // The start already waits: a second step only moves the row.
    player.Next();
    EXPECT_EQ(view.starts, 1);
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(player.playlist().nPlaylistCurrent, 3);
    // Row 1 comes from Play, rows 2 and 3 from the two steps: the second step is shown although it
    // asks for no further start.
    EXPECT_EQ(view.shown, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(StopsInTheEnd());
}

TEST_F(PlayerTest, TheStartOfTheCurrentEntryPlaysAFileAndLeavesAStreamToTheView) {
    AddSongs(1);
    ASSERT_TRUE(player.playlist().Append({"http://radio.example/", "url"}));
    // Without a Select the entry appended last, here the stream in row 2, is the current one.
    EXPECT_EQ(player.StartCurrent(), Player::Start::Connect);
    EXPECT_EQ(player.transport(), Transport::Stopped);
    EXPECT_FALSE(player.engine().State().fileOpen);

    player.playlist().Select(1);
    EXPECT_EQ(player.StartCurrent(), Player::Start::Played);
    EXPECT_EQ(player.transport(), Transport::Playing);
    // No stop is requested here: the short file plays to its end.
    ASSERT_TRUE(StopsInTheEnd());
}

TEST_F(PlayerTest, AServerCloseStopsOnlyAStream) {
    AddSongs(1);
    player.Play();
    player.StopForServerClose();
    // The entry is a file, so the server's close must leave both the playback and the connection
    // count alone.
    EXPECT_EQ(player.transport(), Transport::Playing) << "a file plays on";
    EXPECT_EQ(view.closes, 0);
    player.Stop();
    ASSERT_TRUE(StopsInTheEnd());
}

TEST_F(PlayerTest, AStationFilePlaysItsFirstAddressAndListsTheOthersAfterTheCurrentRow) {
    EXPECT_FALSE(player.TakeStations(""));
    // An address without a line end is not taken as a station file, and nothing is logged for it.
    EXPECT_FALSE(player.TakeStations("http://no.line.end/"));
    EXPECT_TRUE(view.log.empty());

    AddSongs(2);
    player.playlist().Select(1);
    const auto one = player.TakeStations("http://a.example/\n");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->first, "http://a.example/");
    EXPECT_FALSE(one->others);
    // The first address is handed back to be played, not added to the list.
    EXPECT_EQ(player.playlist().Count(), 2);

    const auto three =
        player.TakeStations("http://a.example/\nhttp://b.example/\nhttp://c.example/\n");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->first, "http://a.example/");
    EXPECT_TRUE(three->others);
    // Of the three addresses two become rows, 2 + 2 = 4, and they follow the song in row 2. The
    // logged count of 3 includes the first.
    ASSERT_EQ(player.playlist().Count(), 4);
    EXPECT_EQ(player.playlist().Row(3).path, "http://b.example/");
    EXPECT_EQ(player.playlist().Row(4).kind, "url");
    EXPECT_EQ(player.playlist().nPlaylistCurrent, 1) << "the row playing stays current";
    EXPECT_EQ(view.log, (std::vector<std::string>{"station file: 1 stream addresses",
                                                  "station file: 3 stream addresses"}));
}

TEST_F(PlayerTest, TheEndsOfThePlaylistAreWhatTheDesktopIsToldItCanStepTo) {
    struct Case {
        int rows;
        int current;
        bool hasPrevious;
        bool hasNext;
    };
    // Row 0 has no neighbours even in a list of 3. Otherwise a previous row needs a current row
    // above 1, and a next row needs one below the count: row 2 of 3 has both.
    const Case cases[] = {{0, 0, false, false}, {1, 1, false, false}, {3, 0, false, false},
                          {3, 1, false, true},  {3, 2, true, true},   {3, 3, true, false}};
    for (const Case& c : cases) {
        Player fresh{host, view};
        for (int i = 0; i < c.rows; ++i) {
            fresh.playlist().Append({"song" + std::to_string(i) + ".wav", "wav"});
        }
        fresh.playlist().nPlaylistCurrent = c.current;
        SCOPED_TRACE(testing::Message() << c.rows << " rows, row " << c.current);
        EXPECT_EQ(fresh.HasPrevious(), c.hasPrevious);
        EXPECT_EQ(fresh.HasNext(), c.hasNext);
    }
}

} // namespace
} // namespace korvel
