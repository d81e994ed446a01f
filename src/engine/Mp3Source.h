#pragma once
// An MP3 file: the first frame gives the format, the decoder starts after any leading ID3v2
// tag and stops before an ID3v1 tag; each fill carries its overflowing frame to the next.

#include "Source.h"
#include "SourceFile.h"
#include "engine/mp3/Mp3Fill.h"

namespace korvel {

class Mp3Source : public Source {
public:
    Mp3Source(std::string name, SourceServices services);
    ~Mp3Source() override { mp3Fill_.Release(); }

    SourceKind Kind() const override { return SourceMp3; }
    bool Open(SourceFormatSink& format) override;
    int FirstFill(FillContext& fill, FillPurpose purpose) override;
    int Refill(FillContext& fill) override;
    void ReleaseDecoder() override { mp3Fill_.Release(); }
    void EndTrack() override;

private:
    int ReadInput(uint8_t* buffer, int maxBytes);

    std::string name_;
    SourceServices services_;
    SourceFile file_;
    Mp3Fill mp3Fill_;
    int64_t audioEnd_ = 0;
};

// The fill buffers of a fill context, as the MP3 fill takes them.
Mp3FillBuffers Mp3Buffers(const FillContext& fill);

} // namespace korvel
