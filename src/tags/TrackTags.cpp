/*
 * Reads title, artist, album, track number and cover picture from an audio file through TagLib.
 * ReadTrackTags opens the file as the given format and hands its tags, best source first, to
 * helpers that fill one TrackTags. The text helper fills only gaps, so the order of the calls sets
 * the priority. Everything is copied out before the file object, which owns the tags, goes away.
 */
#include "tags/TrackTags.h"

#include <memory>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/wavfile.h>

namespace korvel {

namespace {

// TagLib reports what it makes of a damaged file on standard error; a player reads files as
// they come.
class Silent : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// TagLib keeps the pointer it is given, so the listener is static and outlives the call. The
// second static makes the registration happen once, on the first call; the comma expression is
// there to give it a value.
void SilenceTagLib() {
    static Silent silent;
    static const bool set = (TagLib::setDebugListener(&silent), true);
    (void)set;
}

std::string OneLine(const TagLib::String& text) {
    std::string s = text.to8Bit(true);
    for (char& c : s) {
        // Bytes of multi-byte UTF-8 characters are 0x80 or higher and pass unchanged; without the
        // cast a signed char would make them negative and blank them.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return s;
}

// Each field is taken from the first tag that has it: a title from ID3v2 stays, while an artist
// missing there can still come from ID3v1.
void Take(TrackTags& tags, const TagLib::Tag* tag) {
    if (tag == nullptr) {
        return;
    }
    if (tags.title.empty()) {
        tags.title = OneLine(tag->title());
    }
    if (tags.artist.empty()) {
        tags.artist = OneLine(tag->artist());
    }
    if (tags.album.empty()) {
        tags.album = OneLine(tag->album());
    }
    if (tags.trackNumber == 0) {
        tags.trackNumber = int(tag->track());
    }
}

void TakeCover(TrackTags& tags, const TagLib::ByteVector& data, const TagLib::String& mime) {
    // A rejected picture leaves a cover taken earlier in place.
    if (data.isEmpty() || data.size() > kMaxCoverBytes) {
        return;
    }
    tags.cover.assign(data.begin(), data.end());
    tags.coverMime = mime.to8Bit(true);
}

void TakeId3Cover(TrackTags& tags, const TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) {
        return;
    }
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (const TagLib::ID3v2::Frame* frame : frames) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr) {
            continue;
        }
        // The first picture is a provisional choice; the first front cover replaces it and ends
        // the search.
        if (chosen == nullptr ||
            picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            chosen = picture;
        }
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            break;
        }
    }
    if (chosen != nullptr) {
        TakeCover(tags, chosen->picture(), chosen->mimeType());
    }
}

void TakeAsfCover(TrackTags& tags, TagLib::ASF::Tag* tag) {
    // Checked before indexing, because operator[] on a non-const map would add the missing key.
    if (tag == nullptr || !tag->attributeListMap().contains("WM/Picture")) {
        return;
    }
    const TagLib::ASF::AttributeList& pictures = tag->attributeListMap()["WM/Picture"];
    for (const TagLib::ASF::Attribute& attribute : pictures) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        // The first usable picture fills the empty cover, and a later front cover overwrites it.
        if (picture.isValid() &&
            (tags.cover.empty() || picture.type() == TagLib::ASF::Picture::FrontCover)) {
            TakeCover(tags, picture.picture(), picture.mimeType());
        }
    }
}

} // namespace

TrackTags ReadTrackTags(const std::string& path, TagFormat format) {
    // Has to come before the file objects, whose constructors already parse the tags.
    SilenceTagLib();
    TrackTags tags;
    switch (format) {
    case TagFormat::Mpeg: {
        // The false skips reading the audio properties, which are not used here.
        TagLib::MPEG::File file(path.c_str(), false);
        if (file.isValid()) {
            // ID3v2 goes first because ID3v1 cuts its text fields at 30 bytes.
            Take(tags, file.ID3v2Tag());
            Take(tags, file.ID3v1Tag());
            TakeId3Cover(tags, file.ID3v2Tag());
        }
        break;
    }
    case TagFormat::Asf: {
        TagLib::ASF::File file(path.c_str(), false);
        if (file.isValid()) {
            Take(tags, file.tag());
            TakeAsfCover(tags, file.tag());
        }
        break;
    }
    case TagFormat::Wav: {
        TagLib::RIFF::WAV::File file(path.c_str(), false);
        if (file.isValid()) {
            // A chunk the file does not have is passed as null, which the helpers skip.
            Take(tags, file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
            Take(tags, file.hasInfoTag() ? file.InfoTag() : nullptr);
            TakeId3Cover(tags, file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
        }
        break;
    }
    }
    return tags;
}

} // namespace korvel
