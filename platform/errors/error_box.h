#pragma once

#include <functional>
#include <string>

// Shows an error the way the program reports every uncaught error: a modal message box
// with the stop icon and one OK button, titled with ApplicationTitle(), showing
// ErrorBoxText(message) as plain text (never read as rich text).
void ShowErrorBox(const std::string& message);

// The application's title: the executable's file name up to its first ".", every
// character after the first in lower case ("PIKROVA.bin" gives "Pikrova").
std::string ApplicationTitle();
std::string ApplicationTitleFor(const std::string& executableFileName);

// The message as shown: "." is added unless the message is empty or its last character
// is "." or sorts before it.
std::string ErrorBoxText(const std::string& message);

// Replaces how the box is shown (title, text); tests record instead of opening a modal
// box. An empty function restores the real box.
using ErrorBoxPresenter = std::function<void(const std::string& title, const std::string& text)>;
void SetErrorBoxPresenter(ErrorBoxPresenter presenter);
