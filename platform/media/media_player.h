#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/errors/error.h"
#include "platform/media/media_device.h"

class QToolButton;

// The buttons of the player's bar, in the bar's order.
enum TMPBtnType : uint8_t {
    btPlay,
    btPause,
    btStop,
    btNext,
    btPrev,
    btStep,
    btBack,
    btRecord,
    btEject,
};
inline constexpr int kMPButtonCount = 9;

// A set of the bar's buttons.
class TButtonSet {
  public:
    constexpr TButtonSet() = default;
    constexpr TButtonSet(std::initializer_list<TMPBtnType> buttons) {
        for (TMPBtnType b : buttons)
            bits_ |= bit(b);
    }
    constexpr bool Contains(TMPBtnType b) const { return (bits_ & bit(b)) != 0; }
    constexpr bool operator==(const TButtonSet&) const = default;
    // The names of the buttons, e.g. "[btPlay, btStop]".
    std::string Text() const;

  private:
    static constexpr uint16_t bit(TMPBtnType b) { return static_cast<uint16_t>(1u << b); }
    uint16_t bits_ = 0;
};

enum TMPTimeFormats : uint8_t { tfMilliseconds, tfFrames };

// The media player control: a bar of buttons and the commands of one open movie.
//
// FileName names the movie; Open opens it with the device its extension chooses
// (media_device.h) and shows it in the Display window. Positions and lengths count
// milliseconds until TimeFormat is tfFrames, then frames from 0; after playing to the end
// the position equals the length. Every command returns when it is done, except Play,
// which returns as playing starts.
//
// Errors: an open that fails throws EMCIDeviceError with the media layer's text
// ("原因不明のエラー" where it has none); Play, Pause, Resume, Stop, Step, Back,
// SetPosition, Length, DisplayRect, SetDisplayRect and UpdateDisplay with no movie open
// throw EMCIDeviceError "MCI デバイスがありません", while Position gives 0 and Mode
// mpNotReady then.
//
// A click on a button calls OnClick first; unless it clears DoDefault, the button's own
// command follows: btPlay Play, btPause Pause (Resume when paused), btStop Stop, btStep
// Step, btBack Back. An error of either is shown in the standard error box.
class TMediaPlayer : public QWidget {
  public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    std::string FileName;
    // The window the movie is drawn in, given before Open.
    QWidget* Display = nullptr;
    // Play rewinds to the start, and Step does, when the position is at the end.
    bool AutoRewind = true;
    // The number of frames Step and Back move.
    int64_t Frames = 1;
    TMPTimeFormats TimeFormat = tfMilliseconds;
    // Called on a click before the button's own command.
    std::function<void(TMPBtnType Button, bool& DoDefault)> OnClick;

    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    TButtonSet EnabledButtons() const { return enabled_; }
    void SetEnabledButtons(TButtonSet buttons);
    // True: the bar enables the buttons that fit the mode after each command (none while no
    // movie is open) and EnabledButtons has no effect; false: EnabledButtons rules.
    bool AutoEnable() const { return autoEnable_; }
    void SetAutoEnable(bool on);
    // The button widget (object name "btPlay" and so on).
    QToolButton* Button(TMPBtnType b) const { return buttons_[b]; }

    void Open();
    // Releases the movie; nothing when none is open.
    void Close();
    bool DeviceOpen() const { return device_ != nullptr; }

    void Play();
    void Pause();
    void Resume();
    void Stop();
    void Step();
    void Back();
    // Moves to the position (in TimeFormat) as the device's Seek does; the mode is then
    // mpStopped.
    void SetPosition(int64_t position);
    int64_t Position() const;
    int64_t Length() const;
    TMPModes Mode() const;

    // The picture's place in Display.
    QRect DisplayRect() const;
    void SetDisplayRect(const QRect& rect);
    // Draws the current frame again.
    void UpdateDisplay();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void click(TMPBtnType b);
    void doDefault(TMPBtnType b);
    MediaDevice& device() const;
    int64_t toFrames(int64_t position) const;
    int64_t fromFrames(int64_t frames) const;
    void layoutButtons();
    void showEnabled();

    std::array<QToolButton*, kMPButtonCount> buttons_{};
    TButtonSet visible_;
    TButtonSet enabled_;
    bool autoEnable_ = true;
    std::unique_ptr<MediaDevice> device_;
};

// The player's device error.
class EMCIDeviceError : public Error {
  public:
    using Error::Error;
};
