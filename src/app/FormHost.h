/*
 * Joins the engine's interface and the two view interfaces in one adapter over TForm1, so that
 * code using them needs neither the form's class nor its widgets.
 */
#pragma once
// The main window as the playback engine and the player see it.

#include "PlayerView.h"
#include "StreamView.h"
#include "engine/EngineHost.h"

namespace korvel {

// Declared, not included: a reference is all this header stores, and FormHost.cpp includes the
// full class.
class TForm1;

class FormHost : public EngineHost, public PlayerView, public StreamView {
public:
    explicit FormHost(TForm1& form) : form_(form) {}

    void Log(const std::string& line) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    void Post(std::function<void()> task) override;
    void EndOfTrack() override;
    void SetPositionText(const std::string& text) override;
    void SampleRateChanged(int rate) override;
    void ClipCountChanged(const ClipCount& clips) override;
    void PlaybackStopped() override;
    void TransportChanged() override;

    void ShowCurrentRow() override;
    bool StartPending() const override;
    void StartWhenIdle() override;
    void CloseConnection() override;

    void SetStatus(const std::string& text) override;
    std::string StatusText() const override;
    void ShowPlaylist() override;
    void ShowTitle(const std::string& title) override;
    std::string EnteredAddress() const override;

private:
    // Not owned. The form must outlive this object, since the methods use the reference without
    // any check.
    TForm1& form_;
};

} // namespace korvel
