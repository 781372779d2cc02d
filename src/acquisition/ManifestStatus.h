#pragma once

#include <QString>

// How one request of a session ended: the Status column of manifest.csv.
enum class ManifestStatus {
    None, // no row (yet): the request was not reached
    Ok,
    Duplicate,
    RejectedTime,
    CorruptImage,
    DownloadError,
    LookupError,
    Unknown, // a word this program does not know
};

// "OK", "DUPLICATE", "REJECTED_TIME", "CORRUPT_IMAGE", "DOWNLOAD_ERROR" or "LOOKUP_ERROR";
// empty for None and Unknown.
QString manifestStatusText(ManifestStatus status);
// The status a word of the manifest names: None for an empty word, Unknown for one it does not know.
ManifestStatus manifestStatusFromText(const QString &text);
// The request failed (its lookup, its download, or a corrupt image): a resume may make it again.
bool isFailedStatus(ManifestStatus status);
