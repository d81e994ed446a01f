#pragma once
// A WMA file in its ASF container: the header gives the format, each track makes its own
// decoder, and the feed decodes the data packets into the play buffer.

#include "Source.h"
#include "SourceFile.h"
#include "wma/WmaFeed.h"

#include <memory>

namespace korvel {

class WmaSource : public Source {
public:
    WmaSource(std::string name, SourceServices services);

    SourceKind Kind() const override { return SourceWma; }
    bool Open(SourceFormatSink& format) override;
    int FirstFill(FillContext& fill, FillPurpose purpose) override;
    int Refill(FillContext& fill) override;
    void ReleaseDecoder() override;
    void EndTrack() override;

private:
    int Feed(FillContext& fill);

    std::string name_;
    SourceServices services_;
    SourceFile file_;
    WmaFeed wmaFeed_;
    std::unique_ptr<TWMADEC_class> WMADEC_class1;
    bool bWmaDecoder = false;
};

} // namespace korvel
