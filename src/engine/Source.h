#pragma once
// One source of PCM for the play buffer. The engine holds one per open track, chosen from the
// entry's name (MakeSource), and asks it for the format once and then for fills. A source is
// fed by whatever it reads from: a file, or bytes pushed into it (a stream's hand-over
// buffers). A new kind is one more implementation and one more line in MakeSource.

#include "EngineTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class TASF_READ;
class TFFT2_class;

using MessageBoxFn = std::function<void(const std::string& text, const std::string& caption)>;

// What a source tells the engine while it opens, in the order it learns it. The engine logs
// each value; a new rate goes on to the equalizer.
class SourceFormatSink {
public:
    // The format record a WAV file's fmt chunk is read into and an MP3 frame header builds: it
    // persists between opens, so that what a source does not find stays as it was.
    virtual WaveFormatEx& FormatRecord() = 0;
    virtual void AdoptSampleRate(int rate) = 0;
    virtual void AdoptFormat(int channels, int avgBytesPerSec, int blockAlign) = 0;
    // A block align the source decodes to whatever the container states.
    virtual void ForceBlockAlign(int blockAlign) = 0;
    // The fills' expected length; also the track's length unless AdoptTrackLength follows.
    virtual void AdoptPlaybackFileLen(int64_t bytes) = 0;
    // The PCM bytes the whole track plays for, where the fills' expectation is not it.
    virtual void AdoptTrackLength(int64_t bytes) = 0;

protected:
    ~SourceFormatSink() = default;
};

// The buffers of one track and the counters a fill reads or moves.
struct FillContext {
    uint8_t* pInputBuffer = nullptr; // INPUT_BUFFER_SIZE bytes
    uint8_t* pPlayBuffer = nullptr;  // PLAY_BUFFER_ALLOCATION bytes
    uint8_t* pCarryBuffer = nullptr; // CARRY_BUFFER_SIZE bytes
    int64_t nPlaybackPos = 0;        // before this fill
    int64_t* nPlaybackFileLen = nullptr;
    // An MP3 refill reports itself here: the engine counts them for the playlist's wait.
    std::function<void()> refilled;
    TFFT2_class* lowPass = nullptr; // WAV fills pass through it when set
};

enum class FillPurpose {
    Play,       // carries on whatever happens
    Conversion, // the export: stops at a decoder that does not start or an early decode error
};

class Source {
public:
    // First-fill results of a conversion that has to stop.
    static constexpr int kConversionInitFailed = -1;
    static constexpr int kConversionDecodeError = -2;

    virtual ~Source() = default;

    virtual SourceKind Kind() const = 0;
    // Learns the format, telling it to `format`; false when the input cannot be played (the
    // source has logged or shown why).
    virtual bool Open(SourceFormatSink& format) = 0;
    // The first fill of a track or an export: the PCM bytes now in the play buffer, or for a
    // conversion one of the results above.
    virtual int FirstFill(FillContext& fill, FillPurpose purpose) = 0;
    // The next fill; fewer bytes than a full play buffer at the end, then 0.
    virtual int Refill(FillContext& fill) = 0;
    // Frees the track's decoder state, if any, without a word.
    virtual void ReleaseDecoder() = 0;
    // The end of a track or an export: the decoder state goes, logged as the kind logs it.
    virtual void EndTrack() = 0;
};

// What sources borrow from the engine.
struct SourceServices {
    LogSink log;
    LogSink warn; // a log line the user needs to see, see EngineHost::Warn
    MessageBoxFn messageBox;
    uint8_t* pInputBuffer = nullptr; // INPUT_BUFFER_SIZE bytes, shared by every source
    TASF_READ* asfReader = nullptr;  // the one ASF reader
    // Makes the source of a stream address; without it streams cannot be opened.
    std::function<std::unique_ptr<Source>(const std::string& address)> streams;
};

// The kind an entry is played as: a stream address a stream; a file what its content is where
// that tells, else ".mp3" (and the other MPEG audio extensions) and ".wma" by extension (any
// case), anything else WAV.
SourceKind SourceKindOf(const std::string& name);

// The kind the name's extension claims where it is not the kind the file plays as.
std::optional<SourceKind> KindTheNameContradicts(const std::string& name, SourceKind kind);

// The settings file's name of a file kind: "wav", "mp3" or "wma"; empty for a stream (which
// leaves the last file kind in place).
const char* InputFormatName(SourceKind kind);

// The source for an entry of that kind, not yet open; null when the kind cannot be played here.
std::unique_ptr<Source> MakeSource(SourceKind kind, const std::string& name,
                                   const SourceServices& services);

} // namespace korvel
