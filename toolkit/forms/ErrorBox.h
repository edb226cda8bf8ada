#pragma once

#include <QString>

#include <exception>
#include <functional>

// The application's error display: a stop-icon box captioned with the
// application title and one OK button.
namespace ErrorBox {

// The text the box shows for a message: a full stop is appended when the
// message is not empty and its last character's code is above '.'.
QString text(const QString &message);

// The message of an exception as the user should read it.
QString messageOf(const std::exception_ptr &error);

// Shows the box for a message and returns when the user has dismissed it.
void show(const QString &message);

// Replaces the box with another presenter (tests use it to see what would be
// shown without a modal box); an empty function restores the real box.
using Presenter = std::function<void(const QString &caption, const QString &text)>;
void setPresenter(Presenter presenter);

} // namespace ErrorBox
