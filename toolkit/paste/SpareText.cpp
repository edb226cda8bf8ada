#include "SpareText.h"

#include <mutex>
#include <utility>

namespace paste {

namespace {

constexpr qsizetype kSmallest = qsizetype(1) << 20;
constexpr qsizetype kLargest = qsizetype(16) << 20;

std::mutex &guard()
{
    static std::mutex mutex;
    return mutex;
}

QString &spare()
{
    static QString text;
    return text;
}

} // namespace

void keepSpare(QString &&buffer)
{
    // A buffer still shared would be copied on the first write.
    if (!buffer.isDetached() || buffer.capacity() < kSmallest || buffer.capacity() > kLargest)
        return;
    QString old; // freed outside the lock
    {
        const std::lock_guard lock(guard());
        old = std::exchange(spare(), std::move(buffer));
    }
}

QString takeSpare()
{
    const std::lock_guard lock(guard());
    return std::exchange(spare(), QString());
}

} // namespace paste
