// Date and time values between the windows and the statements they build.
#pragma once

#include <QDateTime>
#include <QString>

struct TVDBDateTime;

// The value as a statement writes it: a quoted text in the engine's short date and long time format,
// which the engine converts on assignment; NULL for an invalid value.
[[nodiscard]] QString SQLDateTime(const QDateTime& value);
// A value read from a DateTime column as local time; invalid for NULL (the zero date).
[[nodiscard]] QDateTime QDateTimeOf(const TVDBDateTime& value);
