#pragma once

#include "client/RequestError.h"

#include <QString>

#include <optional>

// What the window says when the catalog could not be fetched: the error once, and one line that tells
// what to check and that Refresh catalog tries again.

// One sentence of advice for this kind of failure; empty when the user stopped the request. Without a
// saved catalog it begins "No catalog yet."; with one it says that the saved catalog stays in use. An
// unknown kind gives advice only when there is no catalog.
QString catalogFailureAdvice(
    std::optional<RequestError::Kind> kind, bool haveCatalog, const QString &apiBase, const QString &curlPath);

// The last line of a curl error text: curl's "Will retry" warnings before it only announce the same error.
QString lastErrorLine(const QString &message);
