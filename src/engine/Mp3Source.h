#pragma once
// An MP3 file: the first frame gives the format, the decoder starts after any leading ID3v2
// tag and stops before an ID3v1 tag; each fill carries its overflowing frame to the next.

#include "Mp3FillSource.h"
#include "SourceFile.h"

namespace korvel {

class Mp3Source : public Mp3FillSource {
public:
    Mp3Source(std::string name, SourceServices services);

    SourceKind Kind() const override { return SourceMp3; }
    bool Open(SourceFormatSink& format) override;

private:
    int ReadInput(uint8_t* buffer, int maxBytes) override;

    std::string name_;
    SourceServices services_;
    SourceFile file_;
    int64_t audioEnd_ = 0;
};

} // namespace korvel
