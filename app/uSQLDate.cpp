// Date and time values between the windows and the statements they build.
#include "app/uSQLDate.h"

#include "common/commonFunc.h"
#include "engine/sql/VDBMain.h"

QString SQLDateTime(const QDateTime& value)
{
    if (!value.isValid()) {
        return QStringLiteral("NULL");
    }
    const QDate date = value.date();
    // The engine's time is counted in milliseconds since midnight: 09:30 becomes 34200000.
    const TVDBDateTime engine{VDBEncodeDate(date.year(), date.month(), date.day()),
                              value.time().msecsSinceStartOfDay()};
    return cf_QuotedStr(QString::fromStdString(VDBFormatDateTime(engine)));
}

QDateTime QDateTimeOf(const TVDBDateTime& value)
{
    // Checked before decoding, which needs a day number within the engine's range; the zero date
    // of a NULL column ends here.
    if (value.Date < kVDBMinDayNumber || value.Date > kVDBMaxDayNumber) {
        return {};
    }
    int year = 0;
    int month = 0;
    int day = 0;
    VDBDecodeDate(value.Date, year, month, day);
    // A value without a time part becomes midnight.
    const QTime time = value.Time == kVDBNoTime ? QTime(0, 0) : QTime::fromMSecsSinceStartOfDay(value.Time);
    return QDateTime(QDate(year, month, day), time);
}
