#include "Source.h"

#include "Mp3Source.h"
#include "WavSource.h"
#include "WmaSource.h"
#include "playlist/Playlist.h"

#include <algorithm>

namespace korvel {

namespace {

std::string LowerExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

SourceKind SourceKindOf(const std::string& name) {
    if (IsStreamAddress(name)) {
        return SourceStream;
    }
    const std::string ext = LowerExtension(name);
    if (ext == ".mp3") {
        return SourceMp3;
    }
    if (ext == ".wma") {
        return SourceWma;
    }
    return SourceWav;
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
