/*
 * Moves the current row of a playlist about and checks where it stops. Rows count from 1, and
 * nPlaylistCurrent may name a row that has no entry, so HasCurrent tells whether there is
 * something to play.
 */
#include "playlist/Playlist.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

Playlist Three() {
    Playlist p;
    p.Replace({{"a.wav", "wav"}, {"b.mp3", "mp3"}, {"http://radio.example.com/", "url"}});
    return p;
}

TEST(Playlist, TheCurrentRowMovesWithinTheEntriesAndStaysAtTheEnds) {
    Playlist p = Three();
    EXPECT_EQ(p.nPlaylistCurrent, 1);
    p.Previous();
    EXPECT_EQ(p.nPlaylistCurrent, 1);
    p.Next();
    p.Next();
    p.Next();
    EXPECT_EQ(p.nPlaylistCurrent, 3);
    // On the last row Advance reports false and stays, where Next stays without a word.
    EXPECT_FALSE(p.Advance());
    EXPECT_FALSE(p.Select(4));
    EXPECT_FALSE(p.Select(0));
    EXPECT_EQ(p.nPlaylistCurrent, 3);
    EXPECT_TRUE(p.Select(2));
    EXPECT_TRUE(p.Advance());
    EXPECT_EQ(p.CurrentRow().path, "http://radio.example.com/");
    // A row past the end reads as a blank entry.
    EXPECT_TRUE(p.Row(4).path.empty());
}

TEST(Playlist, WithoutACurrentRowPreviousAndNextDoNothing) {
    Playlist p = Three();
    p.nPlaylistCurrent = 0;
    p.Next();
    p.Previous();
    EXPECT_EQ(p.nPlaylistCurrent, 0);
    EXPECT_FALSE(p.HasCurrent());

    Playlist empty;
    empty.Replace({});
    EXPECT_EQ(empty.nPlaylistCurrent, 1) << "a cancelled read leaves row 1 current";
    EXPECT_FALSE(empty.HasCurrent());
    empty.Next();
    EXPECT_EQ(empty.nPlaylistCurrent, 1);
}

TEST(Playlist, AFullListTakesNoMoreAndItsLastEntryBecomesCurrent) {
    Playlist p;
    for (int i = 0; i < PLAYLIST_MAX_ENTRIES; ++i) {
        ASSERT_TRUE(p.Append({std::to_string(i) + ".wav", "wav"}));
    }
    // Moves away from the last row, so that the check below shows the refused Append itself
    // selecting it.
    p.nPlaylistCurrent = 1;
    EXPECT_FALSE(p.Append({"one-more.wav", "wav"}));
    EXPECT_EQ(p.Count(), PLAYLIST_MAX_ENTRIES);
    EXPECT_EQ(p.nPlaylistCurrent, PLAYLIST_MAX_ENTRIES);
}

} // namespace
} // namespace korvel
