#pragma once
// A WAV file: fills are read from the data chunk by the reader (converted to 16 bits where the
// file's coding needs it), stopping at its end, and pass the playback low-pass when it is
// switched on.

#include "Source.h"
#include "SourceFile.h"
#include "WavReader.h"

namespace korvel {

class WavSource : public Source {
public:
    WavSource(std::string name, SourceServices services);

    SourceKind Kind() const override { return SourceWav; }
    bool Open(SourceFormatSink& format) override;
    int FirstFill(FillContext& fill, FillPurpose purpose) override;
    int Refill(FillContext& fill) override;
    void ReleaseDecoder() override {}
    void EndTrack() override {}

private:
    // mode: the low-pass's first-block mode, -1 for the first fill and 1 after it.
    int ReadFill(FillContext& fill, int mode);

    std::string name_;
    SourceServices services_;
    SourceFile file_;
    WavReader reader_;
    bool lowPassSkipLogged_ = false;
};

} // namespace korvel
