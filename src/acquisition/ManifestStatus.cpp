/*
 * Converts a request's status to its word in the manifest and back through a single table, so both
 * directions stay in step.
 */
#include "acquisition/ManifestStatus.h"

namespace {

struct StatusWord {
    ManifestStatus status;
    const char *text;
};

// None and Unknown have no entry here. Both are written as empty text, so an Unknown status
// written out reads back as None.
constexpr StatusWord statusWords[] = {
    { ManifestStatus::Ok, "OK" },
    { ManifestStatus::Duplicate, "DUPLICATE" },
    { ManifestStatus::RejectedTime, "REJECTED_TIME" },
    { ManifestStatus::CorruptImage, "CORRUPT_IMAGE" },
    { ManifestStatus::DownloadError, "DOWNLOAD_ERROR" },
    { ManifestStatus::LookupError, "LOOKUP_ERROR" },
};

} // namespace

QString manifestStatusText(ManifestStatus status)
{
    for (const StatusWord &word : statusWords) {
        if (word.status == status)
            return QLatin1String(word.text);
    }
    return QString();
}

ManifestStatus manifestStatusFromText(const QString &text)
{
    if (text.isEmpty())
        return ManifestStatus::None;
    for (const StatusWord &word : statusWords) {
        if (text == QLatin1String(word.text))
            return word.status;
    }
    return ManifestStatus::Unknown;
}

bool isFailedStatus(ManifestStatus status)
{
    // Duplicate and RejectedTime do not count: those requests got an answer that was judged, so
    // making them again is not a retry of a failure.
    return status == ManifestStatus::LookupError || status == ManifestStatus::DownloadError
        || status == ManifestStatus::CorruptImage;
}
