#pragma once

#include <QString>

class QMimeData;

// The local path of the file:// URL that a drop or a paste carries: the first URL of a URI
// list, or else text that is one such URL with nothing around it but white space, its escapes
// decoded. Null when data carries no such URL (plain text, a URL of another scheme or one naming
// another host), so that such text is taken as it is.
QString droppedLocalPath(const QMimeData *data);
