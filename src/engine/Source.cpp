/*
 * Works out which kind of source plays an entry and builds that source. A stream address is tested
 * for first, so such a name is not examined as a file; any other name goes through its FileKind,
 * and whatever is neither MP3 nor WMA falls back to WAV. MakeSource only constructs: the caller
 * still has to open what it gets and must expect null for a stream.
 */
#include "Source.h"

#include "Mp3Source.h"
#include "WavSource.h"
#include "WmaSource.h"
#include "filekind/FileKind.h"

namespace korvel {

namespace {

SourceKind SourceKindFor(FileKind kind) {
    switch (kind) {
    case FileKind::Mp3:
        return SourceMp3;
    case FileKind::Wma:
        return SourceWma;
    default:
        return SourceWav;
    }
}

} // namespace

SourceKind SourceKindOf(const std::string& name) {
    if (IsStreamAddress(name)) {
        return SourceStream;
    }
    return SourceKindFor(KindOfFile(name));
}

std::optional<SourceKind> KindTheNameContradicts(const std::string& name, SourceKind kind) {
    const FileKind byName = KindByName(name);
    // Unknown and list extensions have to drop out before SourceKindFor, which would turn them
    // into WAV and report a false contradiction. An Mp3 name playing as SourceWav returns
    // SourceMp3.
    if (kind == SourceStream || byName == FileKind::Unknown || IsListKind(byName) ||
        SourceKindFor(byName) == kind) {
        return std::nullopt;
    }
    return SourceKindFor(byName);
}

const char* InputFormatName(SourceKind kind) {
    switch (kind) {
    case SourceWav:
        return "wav";
    case SourceMp3:
        return "mp3";
    case SourceWma:
        return "wma";
    case SourceStream:
        break;
    }
    return "";
}

std::unique_ptr<Source> MakeSource(SourceKind kind, const std::string& name,
                                   const SourceServices& services) {
    switch (kind) {
    case SourceStream:
        services.log("file ext is URL(mp3)");
        if (services.streams) {
            return services.streams(name);
        }
        services.log("error: internet radio is not available in this build");
        return nullptr;
    case SourceMp3:
        return std::make_unique<Mp3Source>(name, services);
    case SourceWma:
        return std::make_unique<WmaSource>(name, services);
    case SourceWav:
        break;
    }
    return std::make_unique<WavSource>(name, services);
}

} // namespace korvel
